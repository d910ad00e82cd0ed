#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace moonvale::tools {

// The bytes written as hexadecimal text (two digits a byte, either case);
// nullopt for an odd length or any other character.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text);

} // namespace moonvale::tools
