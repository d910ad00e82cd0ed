/*
 * Strict UTF-8 decoding with a lossy wrapper around it. The offset is written only on success,
 * which lets next_code_point step over exactly one byte after a failure.
 */
#include "platform/utf8.hpp"

namespace moonvale::platform {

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
        // The mask keeps the payload bits of the lead byte; smallest is the lowest value that
        // needs this length, so C0 80 gives 0 and fails the check against 0x80.
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - offset < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[offset + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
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
    ++offset;
    return 0xFFFD;
}

} // namespace moonvale::platform
