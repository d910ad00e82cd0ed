/*
 * Converts hexadecimal text to bytes, two digits at a time, and gives up at the first pair with a
 * bad character; empty text gives an empty vector, not nullopt.
 */
#include "hex_text.hpp"

#include "base/hex_text.hpp"

namespace moonvale::tools {

std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = moonvale::hex_digit_value(text[i]);
        const int low = moonvale::hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

} // namespace moonvale::tools
