#include "platform/gl/gl_canvas.hpp"

#include <algorithm>
#include <cmath>

namespace moonvale::platform {

namespace {

void clear_errors() {
    for (int i = 0; i < 16 && gl::api.GetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

bool GlCanvas::make_render_target(RenderTarget& target, GLint samples) {
    if (target.framebuffer.get() != 0 && target.width == m_framebuffer_width &&
        target.height == m_framebuffer_height) {
        return true;
    }
    target = RenderTarget{};
    clear_errors();
    target.colour = gl::make<gl::Renderbuffer>(gl::api.GenRenderbuffers);
    gl::api.BindRenderbuffer(GL_RENDERBUFFER, target.colour.get());
    if (samples > 0) {
        gl::api.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, m_framebuffer_width,
                                               m_framebuffer_height);
    } else {
        gl::api.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_framebuffer_width, m_framebuffer_height);
    }
    target.framebuffer = gl::make<gl::Framebuffer>(gl::api.GenFramebuffers);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.get());
    gl::api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    target.colour.get());
    const bool complete = gl::api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, frame_target());
    if (!complete || gl::api.GetError() != GL_NO_ERROR) {
        target = RenderTarget{};
        return false;
    }
    target.width = m_framebuffer_width;
    target.height = m_framebuffer_height;
    return true;
}

// A driver that cannot make the two framebuffers gets frames drawn on the
// window itself.
bool GlCanvas::make_frame_targets() {
    if (!m_frame_usable) {
        return false;
    }
    if (make_render_target(m_frame, m_samples) && make_render_target(m_resolved, 0)) {
        return true;
    }
    m_frame = RenderTarget{};
    m_resolved = RenderTarget{};
    m_frame_usable = false;
    return false;
}

void GlCanvas::PixelBox::add(const PixelBox& other) {
    if (other.empty()) {
        return;
    }
    if (empty()) {
        *this = other;
        return;
    }
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
}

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
    m_moving->add(m_triangle);
    m_unresolved.add(m_triangle);
    m_triangle = PixelBox{};
    m_triangle_corners = 0;
}

void GlCanvas::note_drawn_whole() {
    if (m_over_still && m_moving) {
        m_moving->set(whole_frame());
    } else {
        m_moving.reset();
    }
    m_unresolved.set(whole_frame());
    m_triangle = PixelBox{};
    m_triangle_corners = 0;
}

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

// Resolves only what changed since the last resolve: the rest of the
// resolved picture is already that of the frame.
GLuint GlCanvas::resolve_frame() {
    flush();
    if (frame_target() == 0) {
        return 0;
    }
    copy_boxes(frame_target(), m_resolved.framebuffer.get(), m_unresolved);
    m_unresolved.boxes.clear();
    return m_resolved.framebuffer.get();
}

void GlCanvas::present() {
    const GLuint resolved = resolve_frame();
    if (resolved == 0 || m_framebuffer_width == 0 || m_framebuffer_height == 0) {
        return;
    }
    gl::api.BindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
    gl::api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl::api.BlitFramebuffer(0, 0, m_framebuffer_width, m_framebuffer_height, 0, m_framebuffer_height,
                            m_framebuffer_width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, frame_target());
}

} // namespace moonvale::platform
