#pragma once

#include "launcher/screen/canvas.hpp"
#include "platform/gl/font_face.hpp"
#include "platform/gl/gl_objects.hpp"
#include "platform/gl/glyph_atlas.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace moonvale::platform {

// What a frame cost, for benchmarks and tests.
struct GlCanvasCounters {
    std::uint32_t draw_calls = 0;            // issued so far in the current frame
    std::uint32_t last_frame_draw_calls = 0; // issued in the previous frame
    std::uint64_t glyphs_rasterised = 0;     // since the canvas was made
};

// The Canvas on OpenGL 3.3 core. A frame becomes one stream of textured,
// coloured triangles in physical pixels; a draw call is issued only when the
// texture changes (solid shapes sample a white block of the texture in use
// when it has one) or when the frame is cleared, captured or shown. Painter's
// order is kept. Needs the window's context current; main thread only.
class GlCanvas final : public Canvas {
  public:
    // Null when the shader does not build or the built-in font does not load.
    [[nodiscard]] static std::unique_ptr<GlCanvas> create();
    ~GlCanvas() override;
    GlCanvas(const GlCanvas&) = delete;
    GlCanvas& operator=(const GlCanvas&) = delete;

    // Starts a frame: the framebuffer size in physical pixels and the window
    // size in logical units that reset_camera() maps onto it.
    void begin_frame(int framebuffer_width, int framebuffer_height, float window_width, float window_height);
    // Issues the triangles gathered so far.
    void flush();
    // The current frame's pixels after the multisample resolve, as a
    // present puts them onto the window: 8-bit RGBA, rows top first, opaque.
    // Empty for a zero-sized framebuffer.
    [[nodiscard]] Image capture();
    // A box of the window's framebuffer, rows counted from the bottom as
    // the window system's copies count them.
    struct WindowBox {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // What present() put onto the window's back buffer: the whole frame, or
    // only these boxes, which hold everything that changed since the frame
    // put there before.
    struct PresentedArea {
        bool whole = true;
        std::vector<WindowBox> boxes;
    };
    // Puts the current frame onto the window's back buffer: the frame is
    // drawn into a multisampled framebuffer of the canvas's own and resolved
    // onto the single-sample window in one draw. With `boxes_allowed` (the
    // window shows the last frame put there, and can be shown box by box)
    // only what changed is resolved, unless that is most of the frame.
    [[nodiscard]] PresentedArea present(bool boxes_allowed);

    [[nodiscard]] const GlCanvasCounters& counters() const { return m_counters; }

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
    // The still layer is kept in a framebuffer of its own with the frame's
    // sample count, copied sample for sample from and onto the frame's.
    [[nodiscard]] bool keeps_still_layer() const override { return m_still_usable; }
    void begin_still_layer() override;
    void end_still_layer() override;
    [[nodiscard]] bool draw_kept_still_layer() override;

  private:
    struct Vertex {
        float x, y, u, v;
        std::uint8_t r, g, b, a;
    };
    struct TextureSlot {
        gl::Texture texture;
        int width = 0;
        int height = 0;
        bool opaque = false;          // every texel has full alpha
        std::optional<Vec2> white_uv; // a texel of full white (coverage) when the texture has one
    };
    struct FontSlot {
        std::unique_ptr<FontFace> face;
        GlyphAtlas atlas;
        std::vector<std::size_t> page_textures; // texture slot of each atlas page
    };
    // Pixels of the frame, x0 <= x < x1 and y0 <= y < y1, rows top first.
    struct PixelBox {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
        void add(const PixelBox& other);
    };
    // A few boxes that cover what was drawn: one box for each group of
    // shapes near each other (a sparkle, the caret), so that far apart
    // moving parts do not make one box over all that lies between them.
    struct PixelBoxes {
        std::vector<PixelBox> boxes;
        void add(const PixelBox& box);
        void set(const PixelBox& box) { boxes.assign(1, box); }
    };
    static constexpr std::size_t NO_TEXTURE = static_cast<std::size_t>(-1);
    // A framebuffer with one colour renderbuffer, or multisampled texture,
    // of the frame's size.
    struct RenderTarget {
        gl::Renderbuffer colour;
        gl::Texture texture;
        gl::Framebuffer framebuffer;
        int width = 0;
        int height = 0;
        bool kept = false; // the still layer: holds a whole still picture of this size
    };

    GlCanvas() = default;
    [[nodiscard]] bool initialise();
    void use_texture(std::size_t slot);
    // Selects a texture with a white texel and returns that texel's coordinates.
    [[nodiscard]] Vec2 solid_uv();
    [[nodiscard]] Vec2 to_pixels(Vec2 point) const;
    void push(Vec2 position, Vec2 uv, Color color);
    void push_quad(Vec2 top_left, Vec2 bottom_right, Vec2 uv_top_left, Vec2 uv_bottom_right, Color color);
    void solid_quad(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Color color);
    [[nodiscard]] FontSlot& font_slot(FontRef font);
    [[nodiscard]] std::uint16_t raster_size_for(float size) const;
    const AtlasGlyph& glyph(FontSlot& font, char32_t code_point, std::uint16_t raster_size);
    std::size_t page_texture(FontSlot& font, std::uint32_t page);
    void upload_dirty_pages();
    [[nodiscard]] bool make_still_target();
    // Makes `target` for the current size unless it has it; false when the
    // driver refuses it. `texture`: a multisampled texture, which the
    // resolve reads, instead of a renderbuffer.
    [[nodiscard]] bool make_render_target(RenderTarget& target, GLint samples, bool texture = false);
    [[nodiscard]] bool make_frame_target();
    [[nodiscard]] bool make_resolve_program();
    // Draws the resolve of these boxes of the frame into the bound draw
    // framebuffer, whose rows count from the bottom: with `rows_up`, row 0
    // of the target takes the frame's last row (the window), otherwise its
    // first (a capture).
    void resolve_boxes(const std::vector<PixelBox>& boxes, bool rows_up);
    [[nodiscard]] PixelBox whole_frame() const { return {0, 0, m_framebuffer_width, m_framebuffer_height}; }
    // Notes a vertex or a clear: over a kept still picture it widens what
    // the next frame restores; otherwise the frame's picture is unknown.
    void note_drawn(Vec2 position);
    void note_drawn_whole();
    // Copies a box of the frame's framebuffer sample for sample or resolved.
    void copy_boxes(GLuint from, GLuint to, const PixelBoxes& boxes) const;
    // The framebuffer every frame is drawn into: the canvas's own, or the
    // window's where the driver cannot make it.
    [[nodiscard]] GLuint frame_target() const { return m_frame.framebuffer.get(); }
    enum class Direction { FromFrame, ToFrame };
    void copy_still_layer(Direction direction);

    // The FreeType library outlives the fonts below it.
    FreeTypeLibrary m_freetype;
    gl::Program m_program;
    gl::VertexArray m_vertex_array;
    gl::Buffer m_vertex_buffer;
    GLint m_framebuffer_uniform = -1;
    GLint m_rows_down_uniform = -1;
    std::vector<TextureSlot> m_textures;
    std::vector<FontSlot> m_fonts; // [0] is the built-in font
    std::size_t m_white = NO_TEXTURE;
    std::size_t m_last_white_texture = NO_TEXTURE;

    std::vector<Vertex> m_vertices;
    std::size_t m_batch_texture = NO_TEXTURE;
    bool m_batch_translucent = false; // some vertex of the batch is not fully opaque
    int m_framebuffer_width = 0;
    int m_framebuffer_height = 0;
    float m_window_width = 0;
    float m_window_height = 0;
    float m_scale_x = 1, m_scale_y = 1, m_offset_x = 0, m_offset_y = 0;
    GlCanvasCounters m_counters;

    RenderTarget m_still;
    RenderTarget m_frame; // multisampled; every frame is drawn here
    // Resolves the frame's samples: quads in the target's pixels.
    gl::Program m_resolve_program;
    gl::VertexArray m_resolve_array;
    gl::Buffer m_resolve_buffer;
    GLint m_resolve_size_uniform = -1;
    GLint m_resolve_samples_uniform = -1;
    GLint m_resolve_rows_uniform = -1;
    std::vector<float> m_resolve_vertices;
    GLint m_samples = 0;        // of the frame's framebuffer
    GLint m_window_samples = 0; // of the window's, drawn on where the frame's cannot be made
    bool m_frame_usable = true;
    // What changed in the frame's framebuffer since it was last put onto
    // the window.
    PixelBoxes m_unpresented;
    int m_presented_width = 0; // the size of the frame last put onto the window
    int m_presented_height = 0;
    // What was drawn over the whole still picture the frame's framebuffer
    // holds; none when it holds something else.
    std::optional<PixelBoxes> m_moving;
    PixelBox m_triangle;        // the bounds of the triangle being pushed
    int m_triangle_corners = 0; // its corners pushed so far
    bool m_over_still = false;  // drawing over that still picture in this frame
    bool m_still_usable = true;
    bool m_drawing_still = false;
};

} // namespace moonvale::platform
