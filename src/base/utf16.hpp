#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moonvale {

// Conversions between UTF-8 and UTF-16, strict in both directions: nullopt
// for overlong or truncated UTF-8 sequences, encoded surrogates, code points
// above U+10FFFF, lone or reversed surrogates in UTF-16, and (for the byte
// form) an odd number of bytes. Pure functions, any thread.
[[nodiscard]] std::optional<std::u16string> utf16_from_utf8(std::string_view text);
[[nodiscard]] std::optional<std::string> utf8_from_utf16(std::u16string_view text);

// The same with UTF-16 little-endian as a byte sequence, without any
// terminating zero: the form Windows keeps in a credential blob.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> utf16le_bytes_from_utf8(std::string_view text);
[[nodiscard]] std::optional<std::string> utf8_from_utf16le_bytes(std::span<const std::uint8_t> bytes);

} // namespace moonvale
