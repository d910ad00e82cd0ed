#pragma once

#include "raster.hpp"

#include <filesystem>

namespace artwork {

// The colour of the launcher's window background; the picture's left and
// bottom edges are exactly this colour so that letterbox margins continue it.
inline constexpr Rgb BACKGROUND = rgb(8, 27, 42);

// The 2000 x 1200 night landscape behind every launcher screen.
[[nodiscard]] Raster draw_background(const std::filesystem::path& font_file);

// A window icon of size x size pixels with straight alpha.
[[nodiscard]] Raster draw_icon(int size);

} // namespace artwork
