#pragma once

#include "launcher/screen/canvas.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace moonvale {

// What every launcher screen draws with. Created once and read-only afterwards.
struct ScreenResources {
    TextureId background; // 2000 x 1200 artwork, drawn onto (0, 0, 1000, 600)
    FontRef regular_font; // "arial.ttf", or nullopt: the built-in font
    FontRef bold_font;    // "arialbd.ttf", or nullopt: the built-in font
};

// Where the resources come from: the artwork built into the program and the
// system's font files. Implemented by the platform layer.
class ResourceSource {
  public:
    virtual ~ResourceSource() = default;
    // The decoded background artwork (RGB, rows top first). Always succeeds.
    [[nodiscard]] virtual Image background_artwork() = 0;
    // The whole content of a system font file ("arial.ttf", "arialbd.ttf"),
    // or nullopt when it is missing or unreadable.
    [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>>
    read_system_font(std::string_view file_name) = 0;
};

// Raster size for a design size at a DPI scale: ceil(size * dpi), clamped to 0..65535.
[[nodiscard]] std::uint16_t raster_size(float design_size, float dpi_scale);

// Fills the built-in font's glyph cache for U+0000..U+00FE at the sizes the
// frame loop warms before it loads the resources.
void warm_builtin_font(Canvas& canvas, float dpi_scale);

// Decodes and uploads the artwork, loads and warms the two fonts (a font that
// is missing or broken becomes nullopt, silently). No failure result.
[[nodiscard]] ScreenResources load_screen_resources(Canvas& canvas, ResourceSource& source, float dpi_scale);

} // namespace moonvale
