#pragma once

#include "raster.hpp"

#include <filesystem>
#include <functional>
#include <string_view>

namespace artwork {

// Lays text from a TrueType file over the raster, the baseline starting at
// (x, y); `tracking` adds pixels between letters, `embolden` thickens the
// outlines by that many pixels. The colour may vary over the picture. False
// when the font cannot be read.
struct TextStyle {
    float pixel_size = 32;
    float tracking = 0;
    float embolden = 0;
    std::function<Rgb(int x, int y)> color;
    float opacity = 1;
};

[[nodiscard]] bool draw_text(Raster& raster, const std::filesystem::path& font_file, std::string_view text,
                             float x, float y, const TextStyle& style);

// The width in pixels that draw_text would cover.
[[nodiscard]] float text_width(const std::filesystem::path& font_file, std::string_view text,
                               const TextStyle& style);

} // namespace artwork
