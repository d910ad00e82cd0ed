#include "launcher/support/atomic_file.hpp"

#include "platform/file_system.hpp"

#include <algorithm>
#include <string>

namespace moonvale {

namespace {

using PathChar = std::filesystem::path::value_type;
using PathText = std::basic_string_view<PathChar>;

// The most digits a process identifier written in decimal can have.
constexpr std::size_t PID_DIGITS = 20;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool is_decimal(PathText text) {
    return !text.empty() && text.size() <= PID_DIGITS &&
           std::ranges::all_of(text, [](PathChar c) { return c >= PathChar('0') && c <= PathChar('9'); });
}

// The target's stem, a dot, decimal digits, ".part".
bool is_temporary_text_of(PathText name, PathText stem) {
    static constexpr PathChar PART[] = {'.', 'p', 'a', 'r', 't'};
    const PathText part(PART, std::size(PART));
    if (name.size() <= stem.size() + 1 + part.size() || !name.starts_with(stem) ||
        name[stem.size()] != PathChar('.') || !name.ends_with(part)) {
        return false;
    }
    return is_decimal(name.substr(stem.size() + 1, name.size() - stem.size() - 1 - part.size()));
}

// Removes the temporary files of earlier writes of target whose writers
// have ended without finishing (killed, or the program closed during the
// write). A temporary file that is being written keeps its lock and stays,
// and so does every other file of the folder.
void remove_abandoned_temporaries(const std::filesystem::path& target, const std::filesystem::path& folder) {
    auto listing = platform::FolderListing::open(folder);
    if (!listing) {
        return;
    }
    const std::filesystem::path stem = target.filename().stem();
    while (auto entry = listing->next()) {
        if (*entry && is_temporary_name_of((*entry)->name, stem)) {
            (void)platform::remove_abandoned_file(folder / (*entry)->name);
        }
    }
}

} // namespace

bool is_temporary_name_of(const std::filesystem::path& name, const std::filesystem::path& stem) {
    return is_temporary_text_of(name.native(), stem.native());
}

std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint64_t pid) {
    std::filesystem::path temporary = target;
    temporary.replace_extension("." + std::to_string(pid) + ".part");
    return temporary;
}

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::span<const std::uint8_t> bytes) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    remove_abandoned_temporaries(target, folder);

    const std::filesystem::path temporary = temporary_path(target, platform::current_process_id());
    auto file = platform::NewFile::create(temporary);
    if (!file) {
        return std::unexpected(file.error());
    }
    std::error_code error = file->write_all(bytes);
    if (!error) {
        error = file->flush_to_storage();
    }
    // Renamed while still open and locked, so that no other process can take
    // it for a leftover in between.
    if (!error) {
        error = file->rename_to(target);
    }
    if (error) {
        (void)file->remove();
        return std::unexpected(error);
    }
    (void)file->close();
    // The target now holds the new bytes, and that is what the write
    // reports. Flushing the folder makes the rename durable; where that
    // fails, a crash may bring back the old target, a state every reader
    // copes with, while reporting a failure here would make callers act as
    // if the old content were still in place.
    (void)platform::flush_directory(folder);
    return {};
}

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                           std::string_view bytes) {
    return write_file_atomically(target, as_bytes(bytes));
}

} // namespace moonvale
