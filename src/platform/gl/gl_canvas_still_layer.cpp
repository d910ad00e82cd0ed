#include "platform/gl/gl_canvas.hpp"

namespace moonvale::platform {

namespace {

void clear_errors() {
    for (int i = 0; i < 16 && gl::api.GetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

// The still layer is drawn onto the window itself, exactly as a whole frame
// is, and then copied sample for sample into a framebuffer of its own; a
// later frame copies it back. Drawing into that framebuffer instead would
// not give the same picture: a driver may lay out the window's samples
// upside down against a framebuffer's, and edges then cover other samples.
//
// Makes the layer's framebuffer for the current size and tries one copy: a
// driver that refuses it (another sample count or format) gets no still
// layer at all, and every frame is drawn whole.
bool GlCanvas::make_still_target() {
    if (m_still.framebuffer.get() != 0 && m_still.width == m_framebuffer_width &&
        m_still.height == m_framebuffer_height) {
        return true;
    }
    m_still = StillLayer{};
    clear_errors();
    m_still.colour = gl::make<gl::Renderbuffer>(gl::api.GenRenderbuffers);
    gl::api.BindRenderbuffer(GL_RENDERBUFFER, m_still.colour.get());
    if (m_window_samples > 0) {
        gl::api.RenderbufferStorageMultisample(GL_RENDERBUFFER, m_window_samples, GL_RGBA8,
                                               m_framebuffer_width, m_framebuffer_height);
    } else {
        gl::api.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_framebuffer_width, m_framebuffer_height);
    }
    m_still.framebuffer = gl::make<gl::Framebuffer>(gl::api.GenFramebuffers);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, m_still.framebuffer.get());
    gl::api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    m_still.colour.get());
    const bool complete = gl::api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (complete) {
        copy_still_layer(Direction::FromWindow);
    }
    if (!complete || gl::api.GetError() != GL_NO_ERROR) {
        m_still = StillLayer{};
        m_still_usable = false;
        return false;
    }
    m_still.width = m_framebuffer_width;
    m_still.height = m_framebuffer_height;
    return true;
}

void GlCanvas::copy_still_layer(Direction direction) {
    const GLuint layer = m_still.framebuffer.get();
    gl::api.BindFramebuffer(GL_READ_FRAMEBUFFER, direction == Direction::FromWindow ? 0 : layer);
    gl::api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, direction == Direction::FromWindow ? layer : 0);
    gl::api.BlitFramebuffer(0, 0, m_framebuffer_width, m_framebuffer_height, 0, 0, m_framebuffer_width,
                            m_framebuffer_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlCanvas::begin_still_layer() {
    flush();
    if (!m_still_usable || m_framebuffer_width == 0 || m_framebuffer_height == 0 || !make_still_target()) {
        return;
    }
    m_still.kept = false;
    m_drawing_still = true;
}

void GlCanvas::end_still_layer() {
    if (!m_drawing_still) {
        return;
    }
    flush();
    m_drawing_still = false;
    copy_still_layer(Direction::FromWindow);
    m_still.kept = true;
}

bool GlCanvas::draw_kept_still_layer() {
    if (!m_still_usable || !m_still.kept || m_still.width != m_framebuffer_width ||
        m_still.height != m_framebuffer_height) {
        return false;
    }
    flush();
    copy_still_layer(Direction::ToWindow);
    return true;
}

} // namespace moonvale::platform
