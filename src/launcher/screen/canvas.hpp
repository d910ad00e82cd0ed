#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace moonvale {

// Colour components as fractions 0..1; alpha 1 is opaque.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

[[nodiscard]] constexpr Color rgb(int red, int green, int blue, float alpha = 1.0f) {
    return Color{static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                 static_cast<float>(blue) / 255.0f, alpha};
}

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// x, y of the top left corner, width and height.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A texture or font made by the canvas that draws with it.
struct TextureId {
    std::uint32_t value = 0;
    friend bool operator==(const TextureId&, const TextureId&) = default;
};
struct FontId {
    std::uint32_t value = 0;
    friend bool operator==(const FontId&, const FontId&) = default;
};

// A font to draw with: a loaded font, or nullopt for the canvas's built-in font.
using FontRef = std::optional<FontId>;

// An 8-bit image, rows top first, `channels` bytes per pixel (3 RGB or 4 RGBA).
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 4;
    std::vector<std::uint8_t> pixels;
};

// The 2D drawing layer. Coordinates are in the current camera's units: design
// units after set_camera, window pixels after reset_camera (the default).
// Text is placed at the left end of its baseline, size in units per em; text
// metrics are in the same units and do not depend on the window size. Main
// thread only.
class Canvas {
  public:
    virtual ~Canvas() = default;

    virtual void clear(Color color) = 0;
    // Shows the rectangle centre +- half_extents across the whole window, y downwards.
    virtual void set_camera(Vec2 centre, Vec2 half_extents) = 0;
    virtual void reset_camera() = 0;

    virtual void draw_texture(TextureId texture, Rect destination, Color tint) = 0;
    virtual void fill_rect(Rect rect, Color color) = 0;
    virtual void outline_rect(Rect rect, float thickness, Color color) = 0;
    virtual void fill_circle(Vec2 centre, float radius, Color color) = 0;
    virtual void line(Vec2 from, Vec2 to, float thickness, Color color) = 0;
    virtual void fill_triangle(Vec2 a, Vec2 b, Vec2 c, Color color) = 0;
    virtual void draw_text(FontRef font, std::string_view text, Vec2 baseline, float size, Color color) = 0;
    [[nodiscard]] virtual float measure_text(FontRef font, std::string_view text, float size) = 0;

    // Resources. A font that fails to parse gives nullopt.
    [[nodiscard]] virtual TextureId create_texture(const Image& image) = 0;
    [[nodiscard]] virtual std::optional<FontId> load_font(std::vector<std::uint8_t> bytes) = 0;
    // Fills the font's glyph cache for the code points at a raster size in pixels.
    virtual void warm_glyphs(FontRef font, std::span<const char32_t> code_points,
                             std::uint16_t raster_size) = 0;

    // The still layer: a picture the canvas keeps for later frames, so that
    // a frame in which only small things move draws only those over it.
    // True when this canvas can keep one; a canvas that cannot draws
    // everything straight onto the frame and the calls below do nothing.
    [[nodiscard]] virtual bool keeps_still_layer() const { return false; }
    // Everything drawn from begin_still_layer to end_still_layer (which
    // starts with a clear) becomes the kept layer, and end_still_layer puts
    // it onto the frame as the frame's beginning.
    virtual void begin_still_layer() {}
    virtual void end_still_layer() {}
    // Puts the kept layer onto the frame as the frame's beginning. False,
    // with nothing drawn, when there is none for the frame's current size.
    [[nodiscard]] virtual bool draw_kept_still_layer() { return false; }
};

} // namespace moonvale
