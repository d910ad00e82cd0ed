#include "platform/gl/gl_canvas.hpp"

namespace moonvale::platform {

// The still layer is drawn into the frame's framebuffer, exactly as a whole
// frame is, and then copied sample for sample into a framebuffer of its own;
// a later frame copies it back. Drawing into that framebuffer instead would
// not give the same picture where frames are drawn on the window: a driver
// may lay out the window's samples upside down against a framebuffer's, and
// edges then cover other samples.
//
// Makes the layer's framebuffer for the current size and tries one copy: a
// driver that refuses it (another sample count or format) gets no still
// layer at all, and every frame is drawn whole.
bool GlCanvas::make_still_target() {
    if (m_still.framebuffer.get() != 0 && m_still.width == m_framebuffer_width &&
        m_still.height == m_framebuffer_height) {
        return true;
    }
    const GLint samples = frame_target() != 0 ? m_samples : m_window_samples;
    if (make_render_target(m_still, samples)) {
        copy_still_layer(Direction::FromFrame);
        if (gl::api.GetError() == GL_NO_ERROR) {
            return true;
        }
    }
    m_still = RenderTarget{};
    m_still_usable = false;
    return false;
}

void GlCanvas::copy_still_layer(Direction direction) {
    const GLuint layer = m_still.framebuffer.get();
    const GLuint frame = frame_target();
    gl::api.BindFramebuffer(GL_READ_FRAMEBUFFER, direction == Direction::FromFrame ? frame : layer);
    gl::api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, direction == Direction::FromFrame ? layer : frame);
    gl::api.BlitFramebuffer(0, 0, m_framebuffer_width, m_framebuffer_height, 0, 0, m_framebuffer_width,
                            m_framebuffer_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, frame);
}

void GlCanvas::begin_still_layer() {
    flush();
    if (!m_still_usable || m_framebuffer_width == 0 || m_framebuffer_height == 0 || !make_still_target()) {
        return;
    }
    m_still.kept = false;
    m_over_still = false;
    m_drawing_still = true;
}

void GlCanvas::end_still_layer() {
    if (!m_drawing_still) {
        return;
    }
    flush();
    m_drawing_still = false;
    copy_still_layer(Direction::FromFrame);
    m_still.kept = true;
    m_moving.emplace();
    m_over_still = true;
}

bool GlCanvas::draw_kept_still_layer() {
    if (!m_still_usable || !m_still.kept || m_still.width != m_framebuffer_width ||
        m_still.height != m_framebuffer_height) {
        return false;
    }
    flush();
    // Where the frame's framebuffer still holds the last frame drawn over
    // the same layer, only what was drawn over it is put back.
    if (frame_target() != 0 && m_moving) {
        copy_boxes(m_still.framebuffer.get(), frame_target(), *m_moving);
        for (const PixelBox& box : m_moving->boxes) {
            m_unpresented.add(box);
        }
    } else {
        copy_still_layer(Direction::ToFrame);
        m_unpresented.set(whole_frame());
    }
    m_moving.emplace();
    m_over_still = true;
    return true;
}

} // namespace moonvale::platform
