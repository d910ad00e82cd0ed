#include "base/utf16.hpp"

#include "base/utf8.hpp"

namespace moonvale {

namespace {

// The UTF-8 length of the text, so that the output is allocated once: a
// buffer grown on the way would leave copies of its content behind.
std::size_t utf8_length(std::u16string_view text) {
    std::size_t length = 0;
    for (const char16_t unit : text) {
        length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : (unit >= 0xD800 && unit <= 0xDFFF) ? 2 : 3;
    }
    return length;
}

// Overwrites every unit of a buffer that may hold a secret (the credential
// store's blob passes through these conversions) before it is released, in a
// way the optimiser keeps.
template <typename Text> void overwrite(Text& text) noexcept {
    volatile auto* units = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        units[i] = 0;
    }
}

} // namespace

std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        auto c = decode_code_point(text, index);
        if (!c) {
            overwrite(out);
            return std::nullopt;
        }
        if (*c < 0x10000) {
            out.push_back(static_cast<char16_t>(*c));
        } else {
            const char32_t offset = *c - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
    return out;
}

std::optional<std::string> utf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(utf8_length(text));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0xD800 || unit > 0xDFFF) {
            append_code_point(out, unit);
            continue;
        }
        const bool high = unit <= 0xDBFF;
        if (!high || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
            overwrite(out);
            return std::nullopt;
        }
        const char16_t low = text[++i];
        append_code_point(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> utf16le_bytes_from_utf8(std::string_view text) {
    auto units = utf16_from_utf8(text);
    if (!units) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units->size() * 2);
    for (char16_t unit : *units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    overwrite(*units);
    return bytes;
}

std::optional<std::string> utf8_from_utf16le_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    auto text = utf8_from_utf16(units);
    overwrite(units);
    return text;
}

} // namespace moonvale
