#pragma once

#include "platform/gl/gl_canvas.hpp"

#include <memory>
#include <span>

struct GLFWwindow;

namespace moonvale::platform {

// Shows boxes of the window's back buffer on the screen without a swap, so
// that a frame in which only a caret or a sparkle changed costs the copy of
// those pixels, not of the whole window. The back buffer keeps its
// contents. Main thread, with the window's context current.
class BoxedPresent {
  public:
    virtual ~BoxedPresent() = default;
    virtual void show(std::span<const GlCanvas::WindowBox> boxes) = 0;
};

// Null where the window system offers no such copy: each frame is then
// swapped whole.
[[nodiscard]] std::unique_ptr<BoxedPresent> open_boxed_present(GLFWwindow* window);

} // namespace moonvale::platform
