#pragma once

#include "launcher/screen/canvas.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moonvale {

enum class CommandKind {
    Clear,
    SetCamera,
    ResetCamera,
    Texture,
    FillRect,
    OutlineRect,
    FillCircle,
    Line,
    Triangle,
    Text,
};

// The camera in effect when a command was recorded.
struct Camera {
    Vec2 centre;
    Vec2 half_extents;
    friend bool operator==(const Camera&, const Camera&) = default;
};

// One recorded drawing call. Fields that a kind does not use keep their
// defaults.
struct DrawCommand {
    CommandKind kind = CommandKind::Clear;
    Color color;
    Rect rect;                    // Texture destination, FillRect, OutlineRect
    Vec2 a, b, c;                 // Line from a to b; Triangle a, b, c; FillCircle and Text at a;
                                  // SetCamera: a centre, b half extents
    float radius = 0;             // FillCircle
    float thickness = 0;          // OutlineRect, Line
    float size = 0;               // Text
    FontRef font;                 // Text
    std::string text;             // Text
    TextureId texture;            // Texture
    std::optional<Camera> camera; // nullopt: the default camera (window pixels)
};

// A Canvas that draws nothing and keeps every call as a command, for tests and
// benchmarks. Text is measured as 0.5 * size per byte in every font unless
// set_width_per_byte gives a font another share of its size. A font parses when its bytes start with a
// TrueType version tag (00 01 00 00, "true" or "OTTO"); textures and fonts get ids counting up from 1.
class RecordingCanvas final : public Canvas {
  public:
    void clear(Color color) override;
    void set_camera(Vec2 centre, Vec2 half_extents) override;
    void reset_camera() override;
    void draw_texture(TextureId texture, Rect destination, Color tint) override;
    void fill_rect(Rect rect, Color color) override;
    void outline_rect(Rect rect, float thickness, Color color) override;
    void fill_circle(Vec2 centre, float radius, Color color) override;
    void line(Vec2 from, Vec2 to, float thickness, Color color) override;
    void fill_triangle(Vec2 a, Vec2 b, Vec2 c, Color color) override;
    void draw_text(FontRef font, std::string_view text, Vec2 baseline, float size, Color color) override;
    [[nodiscard]] float measure_text(FontRef font, std::string_view text, float size) override;

    [[nodiscard]] TextureId create_texture(const Image& image) override;
    [[nodiscard]] std::optional<FontId> load_font(std::vector<std::uint8_t> bytes) override;
    void warm_glyphs(FontRef font, std::span<const char32_t> code_points, std::uint16_t raster_size) override;

    // From now on, text in this font (nullopt: the built-in font) measures
    // `share` * size per byte, so that tests can tell which font measured a text.
    void set_width_per_byte(FontRef font, float share) { m_width_per_byte[font_key(font)] = share; }

    [[nodiscard]] const std::vector<DrawCommand>& commands() const { return m_commands; }
    // The recorded commands of one kind, in drawing order.
    [[nodiscard]] std::vector<DrawCommand> of_kind(CommandKind kind) const;
    // The first text command drawing exactly this text, or nullopt.
    [[nodiscard]] std::optional<DrawCommand> find_text(std::string_view text) const;
    // Forgets the recorded commands (not the resources), e.g. between frames.
    void clear_commands() { m_commands.clear(); }

    [[nodiscard]] std::size_t measure_calls() const { return m_measure_calls; }
    // How many glyphs were warmed for the font at the raster size.
    [[nodiscard]] std::size_t warmed_glyphs(FontRef font, std::uint16_t raster_size) const;
    // The raster sizes the font was warmed at, smallest first.
    [[nodiscard]] std::vector<std::uint16_t> warmed_sizes(FontRef font) const;
    // The width and height of every texture created, in creation order.
    [[nodiscard]] const std::vector<std::pair<std::uint32_t, std::uint32_t>>& texture_sizes() const {
        return m_texture_sizes;
    }
    [[nodiscard]] std::size_t fonts_loaded() const { return m_fonts_loaded; }

  private:
    static std::uint32_t font_key(FontRef font) { return font ? font->value : 0; }
    void record(DrawCommand command);

    std::vector<DrawCommand> m_commands;
    std::optional<Camera> m_camera;
    std::size_t m_measure_calls = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_texture_sizes;
    std::size_t m_fonts_loaded = 0;
    // Key: font id (0 for the built-in font); fonts not in it measure 0.5 per byte.
    std::map<std::uint32_t, float> m_width_per_byte;
    // Key: font id (0 for the built-in font) and raster size.
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::size_t> m_warmed;
};

} // namespace moonvale
