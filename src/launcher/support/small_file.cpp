/*
 * Loads a whole file into a string under a size cap, testing the length reported at opening first
 * and then the count of bytes actually read.
 */
#include "launcher/support/small_file.hpp"

#include "platform/file_system.hpp"

#include <cstdint>
#include <span>

namespace moonvale {

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit) {
    auto file = platform::RegularFile::open(path);
    if (!file || file->size() > limit) {
        return std::nullopt;
    }
    // One byte beyond the limit tells a file that has grown since it was
    // opened.
    std::string content(limit + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        auto count = file->read(
            std::span(reinterpret_cast<std::uint8_t*>(content.data()) + got, content.size() - got));
        if (!count) {
            return std::nullopt;
        }
        // A short read is not the end; only a zero count is.
        if (*count == 0) {
            break;
        }
        got += *count;
    }
    // With limit 10, got 11 fails and got 10 passes.
    if (got > limit) {
        return std::nullopt;
    }
    content.resize(got);
    return content;
}

} // namespace moonvale
