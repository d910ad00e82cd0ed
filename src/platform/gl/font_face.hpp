#pragma once

#include <cstdint>
#include <ft2build.h>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>
#include FT_FREETYPE_H

namespace moonvale::platform {

// One FreeType instance; outlives every FontFace made with it.
class FreeTypeLibrary {
  public:
    FreeTypeLibrary();
    ~FreeTypeLibrary();
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
    [[nodiscard]] FT_Library handle() const { return m_library; }

  private:
    FT_Library m_library = nullptr;
};

// A glyph's coverage bitmap in physical pixels, rows top first, one byte a pixel.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int left = 0; // from the pen position to the bitmap's left edge
    int top = 0;  // from the baseline up to the bitmap's top row
    std::vector<std::uint8_t> coverage;
};

// A scalable font parsed from bytes it keeps. Layout uses the font's unscaled
// advances, so a text's width is the same at every raster size.
class FontFace {
  public:
    // nullopt-like null when the bytes are no scalable font with a Unicode map.
    [[nodiscard]] static std::unique_ptr<FontFace> load(const FreeTypeLibrary& library,
                                                        std::vector<std::uint8_t> bytes);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // The advance of a code point in ems (font units / units per em).
    [[nodiscard]] float advance(char32_t code_point);
    // The glyph that shows a code point; 0, the missing glyph, when the font lacks it.
    [[nodiscard]] std::uint32_t glyph_index(char32_t code_point) const;
    // Renders a glyph at a raster size in pixels per em; nullopt on a FreeType failure.
    [[nodiscard]] std::optional<GlyphBitmap> rasterise(std::uint32_t glyph_index, std::uint16_t raster_size);

  private:
    FontFace(std::vector<std::uint8_t> bytes, FT_Face face);

    std::vector<std::uint8_t> m_bytes;
    FT_Face m_face = nullptr;
    std::uint16_t m_current_size = 0;
    std::unordered_map<char32_t, float> m_advances;
};

} // namespace moonvale::platform
