/*
 * Builds one text line per request and writes it to standard error, with client text passed
 * through a single escaping and cutting step. A separate line marks each client address and port
 * when first seen, from a set that is shared by all threads under a mutex.
 */
#include "request_log.hpp"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace moonvale::tools {

namespace {

constexpr std::size_t LOGGED_PATH_LIMIT = 200;
constexpr std::size_t RANGE_LIMIT = 64;

// The limit counts input bytes, not output: an escaped byte takes four characters, so 200 bytes
// can become 800 and "...". The backslash is escaped too, so a client sending the text "\x0a"
// cannot pass it off as an escaped line feed.
void append_printable(std::string& line, std::string_view text, std::size_t limit) {
    constexpr std::string_view DIGITS = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == limit) {
            line += "...";
            return;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte > 0x7e || byte == '\\') {
            line += "\\x";
            // The high four bits come first: byte 0x0a gives "0" and then "a".
            line += DIGITS[byte >> 4];
            line += DIGITS[byte & 0xf];
        } else {
            line += static_cast<char>(byte);
        }
    }
}

} // namespace

std::string request_log_line(std::string_view method, std::string_view path, int status,
                             std::string_view range) {
    std::string line;
    append_printable(line, method, 16);
    line += ' ';
    append_printable(line, path, LOGGED_PATH_LIMIT);
    line += ' ';
    line += std::to_string(status);
    if (!range.empty()) {
        line += ' ';
        append_printable(line, range, RANGE_LIMIT);
    }
    return line;
}

void log_request(std::string_view method, std::string_view path, int status, std::string_view range) {
    // The newline is joined on beforehand so that the whole line goes out in one fwrite call.
    const std::string line = request_log_line(method, path, status, range) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void log_connection_once(std::string_view address, int port) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, int>> seen;
    const std::lock_guard lock(mutex);
    // emplace reports false for a pair already in the set. Pairs are kept until the program ends.
    if (!seen.emplace(std::string(address), port).second) {
        return;
    }
    std::string line = "connection ";
    append_printable(line, address, 64);
    line += ':' + std::to_string(port) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace moonvale::tools
