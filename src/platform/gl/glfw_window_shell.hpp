#pragma once

#include "platform/gl/gl_canvas.hpp"
#include "platform/gl/window_shell.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace moonvale::platform {

// The launcher window with its GL-level parts in reach, for tests and
// benchmarks that count draw calls or query the window itself.
class GlfwShellAccess : public WindowShell {
  public:
    [[nodiscard]] virtual GlCanvas& gl_canvas() = 0;
    [[nodiscard]] virtual GLFWwindow* glfw_window() = 0;
    // How many frames were swapped onto the screen since the window opened.
    [[nodiscard]] virtual std::uint64_t frames_shown() const = 0;
    // How many of those were shown box by box, without a swap.
    [[nodiscard]] virtual std::uint64_t frames_shown_in_boxes() const = 0;
    // How many pastes still wait for their clipboard reads.
    [[nodiscard]] virtual std::size_t pastes_waiting() const = 0;
};

// The same window as open_launcher_window(); null when none can be opened.
// Each window initialises GLFW and ends it when it closes, so only one may
// be open at a time.
[[nodiscard]] std::unique_ptr<GlfwShellAccess> open_glfw_window();

} // namespace moonvale::platform
