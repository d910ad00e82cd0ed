/*
 * Converts between UTF-8 bytes and code points, one at a time. Both decoders share one strict
 * routine, which moves the caller's offset only on success; the lenient one adds a replacement and
 * a one-byte step on failure. Appending goes through the encoder and a small stack array.
 */
#include "base/utf8.hpp"

namespace moonvale {

std::optional<char32_t> decode_code_point(std::string_view text, std::size_t& offset) {
    const auto lead = static_cast<unsigned char>(text[offset]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++offset;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // With offset inside the text the subtraction cannot wrap, and the loop below stays within
    // bounds.
    if (text.size() - offset < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[offset + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Six bits join per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // The bit patterns alone would admit C0 80 as 0 and ED A0 80 as the surrogate 0xD800.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    offset += length;
    return value;
}

char32_t next_code_point(std::string_view text, std::size_t& offset) {
    if (const std::optional<char32_t> c = decode_code_point(text, offset)) {
        return *c;
    }
    // The failed decode left offset alone, so this step guarantees progress; a cut-off E2 82 gives
    // two replacements.
    ++offset;
    return 0xFFFD;
}

std::size_t encode_code_point(char32_t c, char (&bytes)[4]) {
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    // For example, 0x1F600 becomes F0 9F 98 80.
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

void append_code_point(std::string& text, char32_t code_point) {
    char bytes[4];
    // Evaluating the arguments fills the array before append reads it.
    text.append(bytes, encode_code_point(code_point, bytes));
}

} // namespace moonvale
