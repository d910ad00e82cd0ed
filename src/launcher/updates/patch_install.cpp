#include "launcher/updates/patch_install.hpp"

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/binary_patch.hpp"
#include "platform/file_system.hpp"
#include "platform/large_buffer.hpp"

#include <optional>
#include <system_error>

namespace moonvale {

namespace {

// The whole regular file in a buffer of its size, when it holds at most
// ARTIFACT_LIMIT bytes and its SHA-256 is `sha256`. nullopt otherwise.
std::optional<platform::LargeBuffer> read_intact(const std::filesystem::path& path,
                                                 std::string_view sha256_text) {
    auto file = platform::RegularFile::open(path);
    if (!file || file->size() == 0 || file->size() > ARTIFACT_LIMIT) {
        return std::nullopt;
    }
    auto buffer = platform::LargeBuffer::allocate(static_cast<std::size_t>(file->size()));
    if (!buffer) {
        return std::nullopt;
    }
    const std::span<std::uint8_t> bytes = buffer->bytes();
    std::size_t got = 0;
    while (got < bytes.size()) {
        const auto count = file->read(bytes.subspan(got));
        if (!count || *count == 0) {
            return std::nullopt;
        }
        got += *count;
    }
    // A file that grew since it was opened is not the file checked.
    std::uint8_t probe = 0;
    const auto beyond = file->read(std::span<std::uint8_t>(&probe, 1));
    if (!beyond || *beyond != 0 || to_lower_hex(sha256(bytes)) != sha256_text) {
        return std::nullopt;
    }
    return buffer;
}

// The first patch whose old executable lies intact in the folder, with that
// executable's bytes.
struct PatchStart {
    const Patch* patch = nullptr;
    platform::LargeBuffer old_file;
};

std::optional<PatchStart> find_patch_start(const Artifact& artifact,
                                           const std::filesystem::path& install_directory) {
    for (const Patch& patch : artifact.patches) {
        const Artifact old_artifact{.sha256 = patch.old_sha256, .size = 0};
        if (auto old_file = read_intact(executable_path(install_directory, old_artifact), patch.old_sha256)) {
            return PatchStart{&patch, std::move(*old_file)};
        }
    }
    return std::nullopt;
}

// The patch's way to the artifact's executable; false on any failure, with
// the patch file removed whenever it was there.
bool install_by_patch(const Artifact& artifact, const std::filesystem::path& install_directory,
                      const std::filesystem::path& target, ServiceConnection& connection,
                      std::string_view ticket, const ProgressReport& progress, Message label) {
    auto start = find_patch_start(artifact, install_directory);
    if (!start) {
        return false;
    }
    const Artifact patch_file{.sha256 = start->patch->sha256, .size = start->patch->size};
    const auto patch_path = install_directory / (patch_file.sha256 + ".patch");
    if (!download_release_file(patch_file, patch_path, connection, ticket, progress, label)) {
        return false;
    }
    // Read back and checked once more: another process may have put other
    // bytes under the name since.
    std::optional<platform::LargeBuffer> patch = read_intact(patch_path, patch_file.sha256);
    std::error_code ignored;
    std::filesystem::remove(patch_path, ignored);
    if (!patch || patch->bytes().size() != patch_file.size) {
        return false;
    }
    auto result = platform::LargeBuffer::allocate(static_cast<std::size_t>(artifact.size));
    if (!result) {
        return false;
    }
    const std::span<std::uint8_t> bytes = result->bytes();
    if (!apply_binary_patch(start->old_file.bytes(), patch->bytes(), bytes) ||
        to_lower_hex(sha256(bytes)) != artifact.sha256) {
        return false;
    }
    // The inputs are no longer needed while the result is written.
    start.reset();
    patch.reset();
    return write_file_atomically(target, bytes).has_value();
}

} // namespace

Result<InstalledArtifact> install_artifact(const Artifact& artifact,
                                           const std::filesystem::path& install_directory,
                                           ServiceConnection& connection, std::string_view ticket,
                                           const ProgressReport& progress, Message label) {
    auto path = executable_path(install_directory, artifact);
    if (artifact_matches(artifact, path)) {
        return InstalledArtifact{std::move(path), false};
    }
    if (install_by_patch(artifact, install_directory, path, connection, ticket, progress, label)) {
        return InstalledArtifact{std::move(path), true};
    }
    auto fetched = fetch_artifact(artifact, install_directory, connection, ticket, progress, label);
    if (!fetched) {
        return fail(fetched.error());
    }
    return InstalledArtifact{std::move(*fetched), true};
}

} // namespace moonvale
