#define GLFW_INCLUDE_NONE
#include "platform/gl/window_present.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>

namespace moonvale::platform {

namespace {

// GLX_MESA_copy_sub_buffer: copies a box of the back buffer onto the front,
// which is what the X server shows, and leaves the back buffer as it was.
using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

class GlxBoxedPresent final : public BoxedPresent {
  public:
    GlxBoxedPresent(Display* display, GLXWindow window, CopySubBuffer copy)
        : m_display(display), m_window(window), m_copy(copy) {}

    void show(std::span<const GlCanvas::WindowBox> boxes) override {
        for (const GlCanvas::WindowBox& box : boxes) {
            m_copy(m_display, m_window, box.x, box.y, box.width, box.height);
        }
    }

  private:
    Display* m_display;
    GLXWindow m_window;
    CopySubBuffer m_copy;
};

} // namespace

std::unique_ptr<BoxedPresent> open_boxed_present(GLFWwindow* window) {
    // Only a GLX context on X11 has the copy; an EGL context has no GLX
    // window.
    Display* display = glfwGetX11Display();
    const GLXWindow glx_window = glfwGetGLXWindow(window);
    if (display == nullptr || glx_window == None ||
        glfwExtensionSupported("GLX_MESA_copy_sub_buffer") != GLFW_TRUE) {
        return nullptr;
    }
    auto copy = reinterpret_cast<CopySubBuffer>(glfwGetProcAddress("glXCopySubBufferMESA"));
    if (copy == nullptr) {
        return nullptr;
    }
    return std::make_unique<GlxBoxedPresent>(display, glx_window, copy);
}

} // namespace moonvale::platform
