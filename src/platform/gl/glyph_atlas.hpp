#pragma once

#include "platform/gl/font_face.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace moonvale::platform {

// Where a glyph lies in the atlas: its page, its texel rectangle and its
// placement relative to the pen at the raster size it was made for.
struct AtlasGlyph {
    std::uint32_t page = 0;
    int x = 0, y = 0;
    int width = 0, height = 0; // zero for a glyph without ink (space)
    int left = 0, top = 0;
};

// The glyph cache of one font, by glyph index (code points that share a
// glyph, such as the control codes' missing-glyph box, share its texels): coverage pages of PAGE_SIZE squared
// texels, filled shelf by shelf, with a white block at each page's corner that solid shapes sample so they
// can share a draw call with the text. CPU only: the drawing layer uploads pages marked dirty.
class GlyphAtlas {
  public:
    static constexpr int PAGE_SIZE = 1024;
    // Texel rectangle (0, 0)..(WHITE_SIZE, WHITE_SIZE) of every page is full coverage.
    static constexpr int WHITE_SIZE = 4;

    struct Page {
        std::vector<std::uint8_t> coverage; // PAGE_SIZE * PAGE_SIZE, rows top first
        bool dirty = true;
        int shelf_x = 0, shelf_y = 0, shelf_height = 0;
    };

    [[nodiscard]] const AtlasGlyph* find(std::uint32_t glyph_index, std::uint16_t raster_size) const;
    // Copies a bitmap into the atlas (a new page when the last one is full).
    // Bitmaps larger than a page are stored without ink.
    const AtlasGlyph& insert(std::uint32_t glyph_index, std::uint16_t raster_size, const GlyphBitmap& bitmap);

    [[nodiscard]] std::vector<Page>& pages() { return m_pages; }

  private:
    [[nodiscard]] static std::uint64_t key(std::uint32_t glyph_index, std::uint16_t raster_size) {
        return (std::uint64_t{raster_size} << 32) | glyph_index;
    }
    Page& new_page();

    std::vector<Page> m_pages;
    std::unordered_map<std::uint64_t, AtlasGlyph> m_glyphs;
};

} // namespace moonvale::platform
