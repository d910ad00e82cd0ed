/*
 * Both overloads feed one loop that appends chunks to a string until the input ends or one byte
 * beyond the limit has arrived. The path overload opens and closes its file itself, while a stream
 * passed in is left open for its owner.
 */
#include "bounded_read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace moonvale::tools {

namespace {

constexpr std::size_t CHUNK = 65536;

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

ToolResult<std::string> read_into(std::FILE* stream, std::size_t limit, std::string bytes) {
    // With a limit of 100000 and a longer input, the loop asks for 65536 and then 34465 bytes,
    // which makes 100001, and stops.
    while (bytes.size() <= limit) {
        const std::size_t want = std::min(CHUNK, limit + 1 - bytes.size());
        const std::size_t old_size = bytes.size();
        bytes.resize(old_size + want);
        const std::size_t got = std::fread(bytes.data() + old_size, 1, want, stream);
        bytes.resize(old_size + got);
        // A short count means either end of input or a failure, and only ferror tells them apart.
        if (got < want) {
            if (std::ferror(stream)) {
                return tool_error(std::strerror(errno));
            }
            break;
        }
    }
    return bytes;
}

} // namespace

ToolResult<std::string> read_bounded(std::FILE* stream, std::size_t limit) {
    return read_into(stream, limit, {});
}

ToolResult<std::string> read_bounded(const std::filesystem::path& file, std::size_t limit) {
    std::unique_ptr<std::FILE, FileClose> stream(std::fopen(file.c_str(), "rb"));
    if (!stream) {
        return tool_error(std::strerror(errno));
    }
    // One allocation for the usual case of a file that does not grow.
    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(file, size_error);
    std::string bytes;
    if (!size_error) {
        bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit) + 1));
    }
    return read_into(stream.get(), limit, std::move(bytes));
}

} // namespace moonvale::tools
