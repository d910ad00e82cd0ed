#pragma once

#include "launcher/screen/canvas.hpp"

#include <optional>

struct GLFWwindow;

namespace moonvale::platform::testing {

// What the window shows, as the X server has it once it handled everything
// the window's connection sent: 8-bit RGBA, rows top first, opaque, as a
// frame's capture. nullopt when it cannot be read.
[[nodiscard]] std::optional<Image> window_picture(GLFWwindow* window);

} // namespace moonvale::platform::testing
