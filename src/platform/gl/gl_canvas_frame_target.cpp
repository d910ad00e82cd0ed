#include "platform/gl/gl_canvas.hpp"

namespace moonvale::platform {

namespace {

void clear_errors() {
    for (int i = 0; i < 16 && gl::api.GetError() != GL_NO_ERROR; ++i) {
    }
}

void blit_whole(GLuint from, GLuint to, int width, int height) {
    gl::api.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
    gl::api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    gl::api.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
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

GLuint GlCanvas::resolve_frame() {
    flush();
    if (frame_target() == 0) {
        return 0;
    }
    blit_whole(frame_target(), m_resolved.framebuffer.get(), m_framebuffer_width, m_framebuffer_height);
    gl::api.BindFramebuffer(GL_FRAMEBUFFER, frame_target());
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
