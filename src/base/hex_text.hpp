#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace moonvale {

// The lower-case hexadecimal text of a byte buffer, two digits a byte.
[[nodiscard]] std::string to_lower_hex(std::span<const std::uint8_t> bytes);

// The value of one hexadecimal digit (either case), or -1 for any other
// character.
[[nodiscard]] int hex_digit_value(char c);

} // namespace moonvale
