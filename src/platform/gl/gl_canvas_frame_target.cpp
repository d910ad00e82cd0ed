/*
 * Holds the frame in a multisampled framebuffer of its own, keeps track of which of its pixels
 * changed, and averages their samples onto the window. The noting methods turn vertices into boxes
 * in frame pixels, rows from the top, in two lists: m_unpresented, what the window still lacks,
 * and m_moving, what was drawn over a still picture. present() flushes, passes the first list to
 * resolve_boxes() and empties it. Where the framebuffer or the resolve program cannot be made,
 * frame_target() is 0 and drawing lands on the window directly.
 */
#include "platform/gl/gl_canvas.hpp"

#include <algorithm>
#include <cmath>

namespace moonvale::platform {

namespace {

// GetError hands back one recorded error per call, so it is read until none is left. The bound of
// 16 keeps a context that reports errors without end from hanging the loop.
void clear_errors() {
    for (int i = 0; i < 16 && gl::api.GetError() != GL_NO_ERROR; ++i) {
    }
}

// Quads in the target's pixels, rows from the bottom.
constexpr const char* RESOLVE_VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec2 a_position;
uniform vec2 u_size;
void main() {
    gl_Position = vec4(a_position / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each pixel the mean of its samples, summed in order and scaled by the
// reciprocal of their count, as a driver's own resolve computes it. u_rows
// maps the target's row onto the frame's: row = u_rows.x + u_rows.y * y.
constexpr const char* RESOLVE_FRAGMENT_SHADER = R"(#version 330 core
uniform sampler2DMS u_frame;
uniform int u_samples;
uniform ivec2 u_rows;
out vec4 o_color;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    at.y = u_rows.x + u_rows.y * at.y;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < u_samples; ++i) {
        sum += texelFetch(u_frame, at, i);
    }
    o_color = sum * (1.0 / float(u_samples));
}
)";

} // namespace

// An existing target is reused when its size matches; the sample count and the texture choice are
// not compared, so each target has to be asked for with the same ones every time. On return from a
// fresh build the frame's framebuffer is bound, not necessarily the one bound before.
bool GlCanvas::make_render_target(RenderTarget& target, GLint samples, bool texture) {
    if (target.framebuffer.get() != 0 && target.width == m_framebuffer_width &&
        target.height == m_framebuffer_height) {
        return true;
    }
    // Starting from an empty target also resets `kept`, so a still layer made anew does not count
    // as holding a picture.
    target = RenderTarget{};
    // Errors left by earlier calls would otherwise be taken for a failure of this target in the
    // GetError check below.
    clear_errors();
    target.framebuffer = gl::make<gl::Framebuffer>(gl::api.GenFramebuffers);
    if (texture) {
        target.texture = gl::make<gl::Texture>(gl::api.GenTextures);
        gl::api.BindTexture(GL_TEXTURE_2D_MULTISAMPLE, target.texture.get());
        gl::api.TexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, m_framebuffer_width,
                                      m_framebuffer_height, GL_TRUE);
        gl::api.BindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
        gl::api.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.get());
        gl::api.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE,
                                     target.texture.get(), 0);
    } else {
        target.colour = gl::make<gl::Renderbuffer>(gl::api.GenRenderbuffers);
        gl::api.BindRenderbuffer(GL_RENDERBUFFER, target.colour.get());
        // A sample count of 0 gets plain single-sample storage.
        if (samples > 0) {
            gl::api.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, m_framebuffer_width,
                                                   m_framebuffer_height);
        } else {
            gl::api.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_framebuffer_width, m_framebuffer_height);
        }
        gl::api.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.get());
        gl::api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                        target.colour.get());
    }
    const bool complete = gl::api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // When `target` is m_frame, its framebuffer is already set, so this binds the new one.
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, frame_target());
    if (!complete || gl::api.GetError() != GL_NO_ERROR) {
        target = RenderTarget{};
        return false;
    }
    // The size is recorded only after success, because the reuse test at the top relies on it.
    target.width = m_framebuffer_width;
    target.height = m_framebuffer_height;
    return true;
}

// A driver that cannot make the multisampled framebuffer, or build the
// program that resolves it, gets frames drawn on the window itself.
bool GlCanvas::make_frame_target() {
    // One failure is final for this canvas: the flag is cleared below and later calls return here
    // without trying the driver again.
    if (!m_frame_usable) {
        return false;
    }
    // The order matters: with one sample or none, neither the program nor the texture is made, and
    // a program that fails to build spares the texture.
    if (m_samples > 1 && make_resolve_program() && make_render_target(m_frame, m_samples, /*texture=*/true)) {
        return true;
    }
    // Emptying m_frame makes frame_target() return 0, the window's framebuffer.
    m_frame = RenderTarget{};
    m_frame_usable = false;
    return false;
}

// Builds the program, vertex array and buffer once, and later calls return at the first test. They
// do not depend on the frame's size, so a resize leaves them alone. The first call leaves all
// three bound.
bool GlCanvas::make_resolve_program() {
    if (m_resolve_program.get() != 0) {
        return true;
    }
    gl::Program program = gl::build_program(RESOLVE_VERTEX_SHADER, RESOLVE_FRAGMENT_SHADER);
    if (program.get() == 0) {
        return false;
    }
    m_resolve_size_uniform = gl::api.GetUniformLocation(program.get(), "u_size");
    m_resolve_samples_uniform = gl::api.GetUniformLocation(program.get(), "u_samples");
    m_resolve_rows_uniform = gl::api.GetUniformLocation(program.get(), "u_rows");
    gl::api.UseProgram(program.get());
    // Texture unit 0, the unit resolve_boxes() binds the frame's texture to.
    gl::api.Uniform1i(gl::api.GetUniformLocation(program.get(), "u_frame"), 0);
    m_resolve_array = gl::make<gl::VertexArray>(gl::api.GenVertexArrays);
    m_resolve_buffer = gl::make<gl::Buffer>(gl::api.GenBuffers);
    gl::api.BindVertexArray(m_resolve_array.get());
    gl::api.BindBuffer(GL_ARRAY_BUFFER, m_resolve_buffer.get());
    gl::api.EnableVertexAttribArray(0);
    // The vertex array records the buffer bound at this moment, so the buffer has to be bound
    // before this call. A vertex is two floats, x and y.
    gl::api.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    // Assigned last, since a non-zero m_resolve_program is what marks the whole set as ready.
    m_resolve_program = std::move(program);
    return true;
}

void GlCanvas::PixelBox::add(const PixelBox& other) {
    if (other.empty()) {
        return;
    }
    // Without this, an empty box at the origin would stretch the union: {} plus {40, 40, 43, 43}
    // has to give that box and not {0, 0, 43, 43}.
    if (empty()) {
        *this = other;
        return;
    }
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
}

// A box joins the first kept box within 16 pixels on both axes. With a kept box ending at x1 = 20,
// one starting at x0 = 36 can join and one at 37 cannot. Kept boxes that grow into each other are
// not merged, so they may overlap.
void GlCanvas::PixelBoxes::add(const PixelBox& box) {
    // Shapes closer than this share a box; more boxes than the most are
    // folded into the first.
    constexpr int JOIN_DISTANCE = 16;
    constexpr std::size_t MOST_BOXES = 8;
    if (box.empty()) {
        return;
    }
    for (PixelBox& kept : boxes) {
        if (box.x0 <= kept.x1 + JOIN_DISTANCE && kept.x0 <= box.x1 + JOIN_DISTANCE &&
            box.y0 <= kept.y1 + JOIN_DISTANCE && kept.y0 <= box.y1 + JOIN_DISTANCE) {
            kept.add(box);
            return;
        }
    }
    if (boxes.size() < MOST_BOXES) {
        boxes.push_back(box);
    } else {
        boxes.front().add(box);
    }
}

// Vertices come three by three, one triangle after another.
void GlCanvas::note_drawn(Vec2 position) {
    // Without a still picture beneath there is nothing to restore box by box, so the whole frame
    // counts as changed. A coordinate that is not finite takes the same way, as it cannot be
    // converted to a pixel.
    if (!m_over_still || !m_moving || !std::isfinite(position.x) || !std::isfinite(position.y)) {
        note_drawn_whole();
        return;
    }
    // A pixel beyond the corner on every side: the samples that a triangle
    // covers lie within the bounds of its corners.
    const auto floor_of = [](float v) { return static_cast<int>(std::floor(std::clamp(v, -1e6f, 1e6f))); };
    const int x = floor_of(position.x), y = floor_of(position.y);
    const PixelBox whole = whole_frame();
    m_triangle.add(PixelBox{std::clamp(x - 1, 0, whole.x1), std::clamp(y - 1, 0, whole.y1),
                            std::clamp(x + 2, 0, whole.x1), std::clamp(y + 2, 0, whole.y1)});
    if (++m_triangle_corners < 3) {
        return;
    }
    // The same bounds go into both lists because these are emptied at different times: present()
    // clears m_unpresented but leaves m_moving as it is.
    m_moving->add(m_triangle);
    m_unpresented.add(m_triangle);
    m_triangle = PixelBox{};
    m_triangle_corners = 0;
}

void GlCanvas::note_drawn_whole() {
    // Over a still picture the picture can still be restored, only now over the whole frame.
    // Otherwise m_moving is emptied, which says that the framebuffer holds no still picture.
    if (m_over_still && m_moving) {
        m_moving->set(whole_frame());
    } else {
        m_moving.reset();
    }
    m_unpresented.set(whole_frame());
    m_triangle = PixelBox{};
    m_triangle_corners = 0;
}

// Source and destination rectangles are identical, as OpenGL demands when a blit involves
// multisampled framebuffers. No rows are flipped, since both sides keep the frame's first row at
// row 0.
void GlCanvas::copy_boxes(GLuint from, GLuint to, const PixelBoxes& boxes) const {
    gl::api.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
    gl::api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    for (const PixelBox& box : boxes.boxes) {
        if (!box.empty()) {
            gl::api.BlitFramebuffer(box.x0, box.y0, box.x1, box.y1, box.x0, box.y0, box.x1, box.y1,
                                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, frame_target());
}

// All boxes in one draw: each draw into another framebuffer costs a
// software renderer a round over all its threads, whatever its size.
void GlCanvas::resolve_boxes(const std::vector<PixelBox>& boxes, bool rows_up) {
    const int height = m_framebuffer_height;
    m_resolve_vertices.clear();
    for (const PixelBox& box : boxes) {
        if (box.empty()) {
            continue;
        }
        // The box's rows in the target, counted from the bottom.
        const auto x0 = static_cast<float>(box.x0), x1 = static_cast<float>(box.x1);
        // With a height of 600, a box with rows 10 to 30 covers target rows 570 to 590 when
        // rows_up is set, and stays at 10 to 30 otherwise.
        const auto y0 = static_cast<float>(rows_up ? height - box.y1 : box.y0);
        const auto y1 = static_cast<float>(rows_up ? height - box.y0 : box.y1);
        m_resolve_vertices.insert(m_resolve_vertices.end(), {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1});
    }
    if (m_resolve_vertices.empty()) {
        return;
    }
    // The vertex shader puts row 0 at the bottom of clip space, which needs the lower-left origin.
    // The canvas's upper-left origin is put back after the draw. The entry point can be null,
    // hence the test.
    if (gl::api.ClipControl) {
        gl::api.ClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    }
    gl::api.Viewport(0, 0, m_framebuffer_width, height);
    // The mean has to replace the target's pixels, not mix with them; overlapping boxes then
    // simply write the same value twice. Blending stays off on return.
    gl::api.Disable(GL_BLEND);
    gl::api.UseProgram(m_resolve_program.get());
    gl::api.Uniform2f(m_resolve_size_uniform, static_cast<float>(m_framebuffer_width),
                      static_cast<float>(height));
    gl::api.Uniform1i(m_resolve_samples_uniform, m_samples);
    // The shader's row mapping undoes the flip above: at height 600, target row 570 reads frame
    // row 599 - 570 = 29, and row 589 reads row 10.
    gl::api.Uniform2i(m_resolve_rows_uniform, rows_up ? height - 1 : 0, rows_up ? -1 : 1);
    gl::api.ActiveTexture(GL_TEXTURE0);
    gl::api.BindTexture(GL_TEXTURE_2D_MULTISAMPLE, m_frame.texture.get());
    gl::api.BindVertexArray(m_resolve_array.get());
    gl::api.BindBuffer(GL_ARRAY_BUFFER, m_resolve_buffer.get());
    gl::api.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_resolve_vertices.size() * sizeof(float)),
                       m_resolve_vertices.data(), GL_STREAM_DRAW);
    gl::api.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m_resolve_vertices.size() / 2));
    gl::api.BindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    if (gl::api.ClipControl) {
        gl::api.ClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    }
}

GlCanvas::PresentedArea GlCanvas::present(bool boxes_allowed) {
    // Boxes that together cover more than this share of the frame are put
    // as one whole frame: a swap then costs about as much and keeps the
    // display's pacing.
    constexpr double MOST_BOXED_SHARE = 0.5;
    // Triangles still gathered are not in the framebuffer yet, so they have to be issued before it
    // is resolved.
    flush();
    const int width = m_framebuffer_width, height = m_framebuffer_height;
    // Frames drawn straight onto the window need no resolve, and a zero-sized one has no pixels.
    // Both are reported as whole.
    if (frame_target() == 0 || width == 0 || height == 0) {
        m_unpresented.boxes.clear();
        return PresentedArea{};
    }
    // Overlapping boxes count twice, so the sum can only err towards presenting the whole frame.
    double boxed = 0;
    for (const PixelBox& box : m_unpresented.boxes) {
        boxed += static_cast<double>(box.x1 - box.x0) * static_cast<double>(box.y1 - box.y0);
    }
    // A size other than the last one presented rules boxes out. At 1000 by 800, boxes adding up to
    // more than 400000 pixels also give a whole frame, while exactly that many are still put box
    // by box.
    const bool whole = !boxes_allowed || width != m_presented_width || height != m_presented_height ||
                       boxed > MOST_BOXED_SHARE * static_cast<double>(width) * static_cast<double>(height);
    PresentedArea area;
    area.whole = whole;
    if (whole) {
        m_unpresented.set(whole_frame());
    } else {
        // If nothing changed, the list stays empty with `whole` false, and resolve_boxes() draws
        // nothing.
        for (const PixelBox& box : m_unpresented.boxes) {
            area.boxes.push_back(WindowBox{box.x0, height - box.y1, box.x1 - box.x0, box.y1 - box.y0});
        }
    }
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    resolve_boxes(m_unpresented.boxes, /*rows_up=*/true);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, frame_target());
    // Cleared only after the resolve has read the list; from here it gathers what changes after
    // this present.
    m_unpresented.boxes.clear();
    m_presented_width = width;
    m_presented_height = height;
    return area;
}

} // namespace moonvale::platform
