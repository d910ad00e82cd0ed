/*
 * Turns a file on disk into its bytes plus their SHA-256 and size, testing the limit once on the
 * listed size and again on what was really read.
 */
#include "artifact_input.hpp"

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "bounded_read.hpp"
#include "launcher/records/constants.hpp"

namespace moonvale::tools {

namespace {

std::string too_large(const std::filesystem::path& file) {
    return "'" + file.string() + "' is larger than " + std::to_string(ARTIFACT_LIMIT) + " bytes";
}

} // namespace

ToolResult<ArtifactFile> read_artifact_file(const std::filesystem::path& file) {
    // A file known to be too large is refused before any of it is read.
    std::error_code size_error;
    const std::uintmax_t listed_size = std::filesystem::file_size(file, size_error);
    // A failed size query is no error yet: the read below decides, and gives the reason if it
    // fails too.
    if (!size_error && listed_size > ARTIFACT_LIMIT) {
        return tool_error(too_large(file));
    }
    auto bytes = read_bounded(file, static_cast<std::size_t>(ARTIFACT_LIMIT));
    if (!bytes) {
        return tool_error("cannot read '" + file.string() + "': " + bytes.error());
    }
    // Catches a file that grew after the first check or had no listed size.
    if (bytes->size() > ARTIFACT_LIMIT) {
        return tool_error(too_large(file));
    }
    if (bytes->empty()) {
        return tool_error("'" + file.string() + "' is empty");
    }
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                             bytes->size());
    // Must come before the bytes are moved out below, because view points into that string.
    Artifact artifact{.sha256 = to_lower_hex(sha256(view)), .size = bytes->size()};
    return ArtifactFile{.artifact = std::move(artifact), .bytes = std::move(*bytes)};
}

} // namespace moonvale::tools
