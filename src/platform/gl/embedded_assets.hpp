#pragma once

#include <cstdint>
#include <span>

// Files of assets/ compiled into the program (generated at build time).
namespace moonvale::platform::assets {

// 2000 x 1200 RGB PNG.
[[nodiscard]] std::span<const std::uint8_t> background_png();
// RGBA PNGs of 16, 32 and 64 pixels square.
[[nodiscard]] std::span<const std::uint8_t> icon_16_png();
[[nodiscard]] std::span<const std::uint8_t> icon_32_png();
[[nodiscard]] std::span<const std::uint8_t> icon_64_png();
// The built-in TrueType font (DejaVu Sans).
[[nodiscard]] std::span<const std::uint8_t> builtin_font_ttf();

} // namespace moonvale::platform::assets
