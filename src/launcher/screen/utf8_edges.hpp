#pragma once

#include <cstddef>
#include <string_view>

namespace moonvale {

// Byte boundaries of whole UTF-8 characters at the ends of a text, so that
// trimming a text never splits a character. A stray continuation byte counts
// as a character of its own at the start.

[[nodiscard]] constexpr bool is_continuation_byte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

// The size in bytes of the text's first character (0 for an empty text).
[[nodiscard]] constexpr std::size_t first_character_size(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    std::size_t size = 1;
    while (size < text.size() && is_continuation_byte(text[size])) {
        ++size;
    }
    return size;
}

// Where the text's last character begins (0 for an empty text).
[[nodiscard]] constexpr std::size_t last_character_start(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation_byte(text[start])) {
        --start;
    }
    return start;
}

} // namespace moonvale
