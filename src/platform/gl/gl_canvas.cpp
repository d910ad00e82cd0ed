/*
 * Draws textured and plain shapes by collecting triangles and sending them to OpenGL in batches.
 * Each drawing call converts its corners through the camera into physical pixels and appends
 * vertices; a batch uses one texture, so switching to another flushes what is pending.
 * begin_frame() has to come first, as it sets the sizes, the target and the default camera. Plain
 * shapes sample a white texel, which lets them share a batch and a shader with pictures and text.
 * Clearing, creating a texture and capturing flush first, which keeps the drawing order.
 */
#include "platform/gl/gl_canvas.hpp"

#include "platform/gl/embedded_assets.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace moonvale::platform {

namespace {

// Positions arrive in physical pixels, y downwards; the shader maps them to
// clip space, so a camera change needs no new draw call.
constexpr const char* VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_framebuffer;
uniform float u_rows_down;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    gl_Position = vec4(a_position.x / u_framebuffer.x * 2.0 - 1.0, u_rows_down * (1.0 - a_position.y / u_framebuffer.y * 2.0), 0.0, 1.0);
}
)";

// The texture is multiplied by the vertex colour: a white texel leaves a plain colour as it is,
// and a picture is tinted by it.
constexpr const char* FRAGMENT_SHADER = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_texture;
out vec4 o_color;
void main() {
    o_color = v_color * texture(u_texture, v_uv);
}
)";

// The negated test also sends NaN to 0, so no undefined conversion can follow. Values between are
// rounded: 0.5 becomes 127.5 and then 128.
std::uint8_t to_byte(float component) {
    if (!(component > 0)) {
        return 0;
    }
    if (component >= 1) {
        return 255;
    }
    return static_cast<std::uint8_t>(std::lround(component * 255.0f));
}

// The samples of each pixel of a frame, as the window had them before
// frames were drawn into a framebuffer of their own.
constexpr GLint FRAME_SAMPLES = 4;

bool finite(Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

} // namespace

// Needs the context current and gl::load() done. Null when the shaders do not build or the
// built-in font does not load.
std::unique_ptr<GlCanvas> GlCanvas::create() {
    std::unique_ptr<GlCanvas> canvas(new GlCanvas());
    if (!canvas->initialise()) {
        return nullptr;
    }
    return canvas;
}

GlCanvas::~GlCanvas() = default;

bool GlCanvas::initialise() {
    m_program = gl::build_program(VERTEX_SHADER, FRAGMENT_SHADER);
    if (m_program.get() == 0) {
        return false;
    }
    m_framebuffer_uniform = gl::api.GetUniformLocation(m_program.get(), "u_framebuffer");
    m_rows_down_uniform = gl::api.GetUniformLocation(m_program.get(), "u_rows_down");
    gl::api.UseProgram(m_program.get());
    gl::api.Uniform1i(gl::api.GetUniformLocation(m_program.get(), "u_texture"), 0);

    m_vertex_array = gl::make<gl::VertexArray>(gl::api.GenVertexArrays);
    m_vertex_buffer = gl::make<gl::Buffer>(gl::api.GenBuffers);
    gl::api.BindVertexArray(m_vertex_array.get());
    // The buffer has to be bound before the attribute pointers are set, because each pointer
    // records the buffer bound at that moment. flush() later refills this same buffer, so the
    // layout is set up only once.
    gl::api.BindBuffer(GL_ARRAY_BUFFER, m_vertex_buffer.get());
    constexpr auto STRIDE = static_cast<GLsizei>(sizeof(Vertex));
    gl::api.EnableVertexAttribArray(0);
    gl::api.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, STRIDE,
                                reinterpret_cast<const void*>(offsetof(Vertex, x)));
    gl::api.EnableVertexAttribArray(1);
    gl::api.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, STRIDE,
                                reinterpret_cast<const void*>(offsetof(Vertex, u)));
    gl::api.EnableVertexAttribArray(2);
    // Normalised, so the shader sees bytes of 0 to 255 as 0.0 to 1.0.
    gl::api.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, STRIDE,
                                reinterpret_cast<const void*>(offsetof(Vertex, r)));

    Image white;
    white.width = white.height = 1;
    white.pixels = {255, 255, 255, 255};
    // Texture ids are the slot's index plus one, so subtracting one gives the slot. Its white
    // point is the centre of the single texel.
    m_white = create_texture(white).value - 1;
    m_textures[m_white].white_uv = Vec2{0.5f, 0.5f};
    m_last_white_texture = m_white;

    const auto builtin = assets::builtin_font_ttf();
    auto face = FontFace::load(m_freetype, std::vector<std::uint8_t>(builtin.begin(), builtin.end()));
    if (!face) {
        return false;
    }
    m_fonts.emplace_back().face = std::move(face);
    gl::api.GetIntegerv(GL_SAMPLES, &m_window_samples);
    GLint most_samples = 0;
    gl::api.GetIntegerv(GL_MAX_SAMPLES, &most_samples);
    GLint most_texture_samples = 0;
    gl::api.GetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &most_texture_samples);
    // The lowest limit wins: a driver that allows 8 samples in general but 1 in colour textures
    // gives 1.
    m_samples = std::min({FRAME_SAMPLES, most_samples, most_texture_samples});
    return true;
}

// Resets the state of the batch, the counters and the camera, and drops vertices that the last
// frame left unflushed. Negative sizes become 0; with a size of 0, no frame target is made and
// flush() discards what is drawn.
void GlCanvas::begin_frame(int framebuffer_width, int framebuffer_height, float window_width,
                           float window_height) {
    m_vertices.clear();
    m_batch_translucent = false;
    m_batch_texture = NO_TEXTURE;
    m_framebuffer_width = std::max(0, framebuffer_width);
    m_framebuffer_height = std::max(0, framebuffer_height);
    m_window_width = window_width;
    m_window_height = window_height;
    m_counters.last_frame_draw_calls = m_counters.draw_calls;
    m_counters.draw_calls = 0;
    m_drawing_still = false;
    m_over_still = false;
    m_triangle = PixelBox{};
    m_triangle_corners = 0;
    if (m_frame.width != m_framebuffer_width || m_frame.height != m_framebuffer_height) {
        note_drawn_whole();
    }
    if (m_framebuffer_width > 0 && m_framebuffer_height > 0) {
        (void)make_frame_target();
    }
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, frame_target());
    if (gl::api.ClipControl) {
        // Puts the top row first in memory when drawing into the frame's own framebuffer, while
        // the window keeps OpenGL's bottom row first. Without ClipControl, flush() gets the same
        // row order by negating y in the shader.
        gl::api.ClipControl(frame_target() != 0 ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    }
    gl::api.Viewport(0, 0, m_framebuffer_width, m_framebuffer_height);
    reset_camera();
}

// Draws the pending vertices with the batch's texture and empties the batch. Glyph pages are
// uploaded before the early return, so that happens even when there is nothing to draw.
void GlCanvas::flush() {
    upload_dirty_pages();
    if (m_vertices.empty() || m_batch_texture == NO_TEXTURE || m_framebuffer_width == 0 ||
        m_framebuffer_height == 0) {
        m_vertices.clear();
        m_batch_translucent = false;
        return;
    }
    gl::api.UseProgram(m_program.get());
    gl::api.Uniform2f(m_framebuffer_uniform, static_cast<float>(m_framebuffer_width),
                      static_cast<float>(m_framebuffer_height));
    gl::api.Uniform1f(m_rows_down_uniform, frame_target() != 0 && !gl::api.ClipControl ? -1.0f : 1.0f);
    // An opaque picture drawn with opaque colours (the background artwork)
    // replaces what lies below, which spares reading every sample back.
    if (m_textures[m_batch_texture].opaque && !m_batch_translucent) {
        gl::api.Disable(GL_BLEND);
    } else {
        gl::api.Enable(GL_BLEND);
        // Alpha uses a source factor of one so that an opaque target stays opaque: 0.5 drawn over
        // 1 gives 0.5 + 0.5 = 1, whereas weighting it by itself would give 0.75.
        gl::api.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    gl::api.Disable(GL_DEPTH_TEST);
    gl::api.Disable(GL_CULL_FACE);
    gl::api.ActiveTexture(GL_TEXTURE0);
    gl::api.BindTexture(GL_TEXTURE_2D, m_textures[m_batch_texture].texture.get());
    gl::api.BindVertexArray(m_vertex_array.get());
    gl::api.BindBuffer(GL_ARRAY_BUFFER, m_vertex_buffer.get());
    gl::api.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(Vertex)),
                       m_vertices.data(), GL_STREAM_DRAW);
    gl::api.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m_vertices.size()));
    ++m_counters.draw_calls;
    m_vertices.clear();
    m_batch_translucent = false;
}

void GlCanvas::clear(Color color) {
    // Shapes drawn earlier must reach the target before the clear; left pending, they would appear
    // on top of it.
    flush();
    note_drawn_whole();
    gl::api.ClearColor(color.r, color.g, color.b, color.a);
    gl::api.Clear(GL_COLOR_BUFFER_BIT);
}

// Makes the given area fill the framebuffer. With 1000 pixels across, a centre of 50 and a half
// extent of 100, the scale is 5 and the offset 250, so -50 lands on pixel 0 and 150 on pixel 1000.
// Unusable input sets everything to 0, which collapses each shape to a point. No flush is needed,
// as pending vertices are already in pixels.
void GlCanvas::set_camera(Vec2 centre, Vec2 half_extents) {
    if (!(half_extents.x > 0) || !(half_extents.y > 0) || !finite(centre) || !finite(half_extents)) {
        m_scale_x = m_scale_y = m_offset_x = m_offset_y = 0;
        return;
    }
    m_scale_x = static_cast<float>(m_framebuffer_width) / (2 * half_extents.x);
    m_scale_y = static_cast<float>(m_framebuffer_height) / (2 * half_extents.y);
    m_offset_x = (half_extents.x - centre.x) * m_scale_x;
    m_offset_y = (half_extents.y - centre.y) * m_scale_y;
}

// Drawing units become window units: a framebuffer 2000 pixels wide behind a window 1000 wide
// gives a scale of 2. A window size of 0 falls back to 1 instead of dividing by it.
void GlCanvas::reset_camera() {
    m_scale_x = m_window_width > 0 ? static_cast<float>(m_framebuffer_width) / m_window_width : 1;
    m_scale_y = m_window_height > 0 ? static_cast<float>(m_framebuffer_height) / m_window_height : 1;
    m_offset_x = m_offset_y = 0;
}

void GlCanvas::use_texture(std::size_t slot) {
    if (slot == m_batch_texture) {
        return;
    }
    // The pending vertices carry coordinates for the old texture, so they are drawn before the
    // slot changes.
    flush();
    m_batch_texture = slot;
    // Only slots with a white point are remembered here, because solid_uv() falls back to this
    // slot and reads its point without a test.
    if (m_textures[slot].white_uv) {
        m_last_white_texture = slot;
    }
}

Vec2 GlCanvas::solid_uv() {
    // Shapes between two texts join the glyph page in use rather than
    // starting a batch of their own.
    if (m_batch_texture == NO_TEXTURE || !m_textures[m_batch_texture].white_uv) {
        use_texture(m_last_white_texture);
    }
    return *m_textures[m_batch_texture].white_uv;
}

Vec2 GlCanvas::to_pixels(Vec2 point) const {
    return Vec2{point.x * m_scale_x + m_offset_x, point.y * m_scale_y + m_offset_y};
}

// Takes a position already in pixels and adds it to the current batch without looking at the
// texture, so the caller chooses that first through use_texture() or solid_uv(). An alpha below 1,
// or NaN, makes the whole batch blend.
void GlCanvas::push(Vec2 position, Vec2 uv, Color color) {
    note_drawn(position);
    m_batch_translucent = m_batch_translucent || !(color.a >= 1);
    m_vertices.push_back(Vertex{position.x, position.y, uv.x, uv.y, to_byte(color.r), to_byte(color.g),
                                to_byte(color.b), to_byte(color.a)});
}

// Two triangles that share the diagonal from top left to bottom right. The camera only scales and
// shifts, so two converted corners are enough to give the other two.
void GlCanvas::push_quad(Vec2 top_left, Vec2 bottom_right, Vec2 uv_top_left, Vec2 uv_bottom_right,
                         Color color) {
    const Vec2 top_right{bottom_right.x, top_left.y};
    const Vec2 bottom_left{top_left.x, bottom_right.y};
    const Vec2 uv_top_right{uv_bottom_right.x, uv_top_left.y};
    const Vec2 uv_bottom_left{uv_top_left.x, uv_bottom_right.y};
    push(top_left, uv_top_left, color);
    push(top_right, uv_top_right, color);
    push(bottom_right, uv_bottom_right, color);
    push(top_left, uv_top_left, color);
    push(bottom_right, uv_bottom_right, color);
    push(bottom_left, uv_bottom_left, color);
}

void GlCanvas::solid_quad(Vec2 a, Vec2 b, Vec2 c, Vec2 d, Color color) {
    // Has to come before the pushes, since it may flush and switch the texture.
    const Vec2 uv = solid_uv();
    // The corners must follow one another around the outline, because the split runs from a to c.
    for (const Vec2 corner : {a, b, c, a, c, d}) {
        push(to_pixels(corner), uv, color);
    }
}

void GlCanvas::draw_texture(TextureId texture, Rect destination, Color tint) {
    // Id 0 is what create_texture() returns on failure, so drawing a picture that failed to load
    // does nothing.
    if (texture.value == 0 || texture.value > m_textures.size()) {
        return;
    }
    use_texture(texture.value - 1);
    push_quad(to_pixels({destination.x, destination.y}),
              to_pixels({destination.x + destination.w, destination.y + destination.h}), {0, 0}, {1, 1},
              tint);
}

void GlCanvas::fill_rect(Rect rect, Color color) {
    if (!(rect.w > 0) || !(rect.h > 0)) {
        return;
    }
    solid_quad({rect.x, rect.y}, {rect.x + rect.w, rect.y}, {rect.x + rect.w, rect.y + rect.h},
               {rect.x, rect.y + rect.h}, color);
}

void GlCanvas::outline_rect(Rect rect, float thickness, Color color) {
    if (!(rect.w > 0) || !(rect.h > 0) || !(thickness > 0)) {
        return;
    }
    // Limited to half the rectangle so that opposite strips cannot cross: a 10 x 6 rectangle with
    // thickness 4 gets 3, and the side strips, then 0 high, are skipped by fill_rect(). The side
    // strips also leave out the corners, so a translucent colour is not blended twice there.
    const float t = std::min({thickness, rect.w / 2, rect.h / 2});
    fill_rect({rect.x, rect.y, rect.w, t}, color);
    fill_rect({rect.x, rect.y + rect.h - t, rect.w, t}, color);
    fill_rect({rect.x, rect.y + t, t, rect.h - 2 * t}, color);
    fill_rect({rect.x + rect.w - t, rect.y + t, t, rect.h - 2 * t}, color);
}

void GlCanvas::fill_circle(Vec2 centre, float radius, Color color) {
    if (!(radius > 0) || !finite(centre) || !std::isfinite(radius)) {
        return;
    }
    // Enough segments that no chord strays more than a quarter pixel from the arc.
    const float radius_pixels = radius * std::max(std::abs(m_scale_x), std::abs(m_scale_y));
    int segments = 12;
    if (radius_pixels > 0.25f) {
        // Half the angle of the segment whose chord lies a quarter pixel inside the arc, hence pi
        // rather than 2 pi below. A radius of 100 pixels gives about 0.0707 and so 45 segments.
        // The test above keeps the argument within the domain of acos.
        const double step = std::acos(1.0 - 0.25 / static_cast<double>(radius_pixels));
        segments = static_cast<int>(std::clamp(std::ceil(std::numbers::pi / step), 12.0, 1024.0));
    }
    const Vec2 uv = solid_uv();
    const Vec2 middle = to_pixels(centre);
    Vec2 previous = to_pixels({centre.x + radius, centre.y});
    for (int i = 1; i <= segments; ++i) {
        const double angle = 2 * std::numbers::pi * i / segments;
        const Vec2 next = to_pixels({centre.x + radius * static_cast<float>(std::cos(angle)),
                                     centre.y + radius * static_cast<float>(std::sin(angle))});
        push(middle, uv, color);
        push(previous, uv, color);
        push(next, uv, color);
        previous = next;
    }
}

// Draws a rectangle around the segment, offset by half the thickness to each side and ending flush
// at both points. From (0, 0) to (10, 0) with thickness 2, the normal is (0, 1) and the corners
// lie at y = 1 and y = -1. A zero length is refused before it would divide.
void GlCanvas::line(Vec2 from, Vec2 to, float thickness, Color color) {
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float length = std::hypot(dx, dy);
    if (!(length > 0) || !(thickness > 0) || !std::isfinite(length)) {
        return;
    }
    const float nx = -dy / length * thickness / 2;
    const float ny = dx / length * thickness / 2;
    solid_quad({from.x + nx, from.y + ny}, {to.x + nx, to.y + ny}, {to.x - nx, to.y - ny},
               {from.x - nx, from.y - ny}, color);
}

// Either winding works, because flush() turns face culling off.
void GlCanvas::fill_triangle(Vec2 a, Vec2 b, Vec2 c, Color color) {
    const Vec2 uv = solid_uv();
    push(to_pixels(a), uv, color);
    push(to_pixels(b), uv, color);
    push(to_pixels(c), uv, color);
}

TextureId GlCanvas::create_texture(const Image& image) {
    // The pixel count has to match exactly, since OpenGL is given only a pointer and reads as many
    // bytes as the sizes imply.
    if (image.width == 0 || image.height == 0 || (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != std::size_t{image.width} * image.height * image.channels) {
        return TextureId{0};
    }
    flush();
    TextureSlot slot;
    slot.texture = gl::make<gl::Texture>(gl::api.GenTextures);
    slot.width = static_cast<int>(image.width);
    slot.height = static_cast<int>(image.height);
    // Three channels carry no alpha, which lets flush() skip blending for untinted pictures.
    slot.opaque = image.channels == 3;
    gl::api.BindTexture(GL_TEXTURE_2D, slot.texture.get());
    // Rows are tightly packed: an RGB row of 5 pixels has 15 bytes, and the default alignment of 4
    // would step 16.
    gl::api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = image.channels == 4 ? GL_RGBA : GL_RGB;
    gl::api.TexImage2D(GL_TEXTURE_2D, 0, image.channels == 4 ? GL_RGBA8 : GL_RGB8, slot.width, slot.height, 0,
                       format, GL_UNSIGNED_BYTE, image.pixels.data());
    // Bilinear without mipmaps: the artwork is shown at half its size in a
    // 1000 x 600 window, where one bilinear sample is exactly the 2 x 2 average,
    // and building mipmaps would cost a software renderer a fifth of a second.
    gl::api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl::api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_textures.push_back(std::move(slot));
    // The size after the push is the new index plus one. Ids therefore depend on slots keeping
    // their places.
    return TextureId{static_cast<std::uint32_t>(m_textures.size())};
}

// Returns the frame so far as RGBA with the top row first, or an empty image when the framebuffer
// has no area or a step fails.
Image GlCanvas::capture() {
    flush();
    Image image;
    if (m_framebuffer_width == 0 || m_framebuffer_height == 0) {
        return image;
    }
    // The frame's samples are resolved into a single-sample framebuffer as
    // a present resolves them; a frame drawn on the window is copied. Making
    // the framebuffer clears earlier errors, which are not this capture's.
    const bool rows_down = frame_target() != 0;
    RenderTarget resolved;
    if (!make_render_target(resolved, 0)) {
        return image;
    }
    gl::api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved.framebuffer.get());
    if (rows_down) {
        resolve_boxes({whole_frame()}, /*rows_up=*/false);
    } else {
        gl::api.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        gl::api.BlitFramebuffer(0, 0, m_framebuffer_width, m_framebuffer_height, 0, 0, m_framebuffer_width,
                                m_framebuffer_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Pixels cannot be read straight from a multisampled framebuffer, so the resolved copy becomes
    // the source.
    gl::api.BindFramebuffer(GL_READ_FRAMEBUFFER, resolved.framebuffer.get());
    gl::api.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl::api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    const auto width = static_cast<std::size_t>(m_framebuffer_width);
    const auto height = static_cast<std::size_t>(m_framebuffer_height);
    std::vector<std::uint8_t> bottom_up(width * height * 4);
    gl::api.ReadPixels(0, 0, m_framebuffer_width, m_framebuffer_height, GL_RGBA, GL_UNSIGNED_BYTE,
                       bottom_up.data());
    // Bound again before the error check, so drawing can go on whichever way the function leaves
    // from here.
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, frame_target());
    // A driver that cannot resolve into this format reports it here; an
    // empty image then makes the capture fail instead of saving garbage.
    if (gl::api.GetError() != GL_NO_ERROR) {
        return image;
    }

    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.channels = 4;
    image.pixels.resize(bottom_up.size());
    const std::size_t row = width * 4;
    for (std::size_t y = 0; y < height; ++y) {
        // A frame with its rows downwards is copied as it is; one from the window is turned over,
        // so of 3 rows, row 2 is written first.
        const std::size_t from = rows_down ? y : height - 1 - y;
        std::copy_n(bottom_up.data() + from * row, row, image.pixels.data() + y * row);
    }
    // The window is opaque whatever alpha the drawing left behind.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 255;
    }
    return image;
}

} // namespace moonvale::platform
