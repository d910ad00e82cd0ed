/*
 * Wraps FreeType so that text can be measured and drawn from font bytes held in memory. A face
 * comes from load(), which refuses fonts without scalable outlines or a Unicode map, and then
 * serves two paths: advance() measures in font units and caches the result, while rasterise() sets
 * a pixel size and copies the rendered glyph out. Both load into the face's single glyph slot, so
 * no pointer into it may be kept across calls.
 */
#include "platform/gl/font_face.hpp"

#include <cstring>

namespace moonvale::platform {

FreeTypeLibrary::FreeTypeLibrary() {
    if (FT_Init_FreeType(&m_library) != 0) {
        m_library = nullptr;
    }
}

FreeTypeLibrary::~FreeTypeLibrary() {
    if (m_library) {
        FT_Done_FreeType(m_library);
    }
}

std::unique_ptr<FontFace> FontFace::load(const FreeTypeLibrary& library, std::vector<std::uint8_t> bytes) {
    if (!library.handle() || bytes.empty()) {
        return nullptr;
    }
    FT_Face face = nullptr;
    // FreeType reads from these bytes for as long as the face is open instead of copying them,
    // which is why the vector moves into the FontFace on success.
    if (FT_New_Memory_Face(library.handle(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) !=
        0) {
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 ||
        FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    return std::unique_ptr<FontFace>(new FontFace(std::move(bytes), face));
}

// The vector's buffer does not move when the vector is moved, so the face's
// pointer into it stays valid.
FontFace::FontFace(std::vector<std::uint8_t> bytes, FT_Face face) : m_bytes(std::move(bytes)), m_face(face) {}

FontFace::~FontFace() {
    FT_Done_Face(m_face);
}

float FontFace::advance(char32_t code_point) {
    if (const auto found = m_advances.find(code_point); found != m_advances.end()) {
        return found->second;
    }
    float em = 0;
    const FT_UInt index = FT_Get_Char_Index(m_face, code_point);
    // Unscaled loading leaves the advance in font units: 1229 units in a font of 2048 per em give
    // about 0.6. A glyph that fails to load is cached as 0 and not tried again.
    if (FT_Load_Glyph(m_face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) == 0) {
        em = static_cast<float>(m_face->glyph->advance.x) / static_cast<float>(m_face->units_per_EM);
    }
    m_advances.emplace(code_point, em);
    return em;
}

std::uint32_t FontFace::glyph_index(char32_t code_point) const {
    return FT_Get_Char_Index(m_face, code_point);
}

std::optional<GlyphBitmap> FontFace::rasterise(std::uint32_t glyph_index, std::uint16_t raster_size) {
    if (raster_size != m_current_size) {
        if (FT_Set_Pixel_Sizes(m_face, 0, raster_size) != 0) {
            return std::nullopt;
        }
        m_current_size = raster_size;
    }
    if (FT_Load_Glyph(m_face, glyph_index, FT_LOAD_TARGET_LIGHT) != 0 ||
        FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return std::nullopt;
    }
    const FT_GlyphSlot slot = m_face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    GlyphBitmap glyph;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height));
    for (int row = 0; row < glyph.height; ++row) {
        // A negative pitch means the bottom row comes first in memory: with 3 rows and a pitch of
        // -8, row 0 starts at byte 16.
        const std::uint8_t* source = bitmap.pitch >= 0
                                         ? bitmap.buffer + row * bitmap.pitch
                                         : bitmap.buffer + (glyph.height - 1 - row) * -bitmap.pitch;
        std::memcpy(glyph.coverage.data() + static_cast<std::size_t>(row * glyph.width), source,
                    static_cast<std::size_t>(glyph.width));
    }
    return glyph;
}

} // namespace moonvale::platform
