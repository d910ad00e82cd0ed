#pragma once

#include "launcher/screen/canvas.hpp"

#include <optional>

// Xlib's types without its macros.
struct _XDisplay;

namespace moonvale::tools {

// What an X window shows, read back through the server: 8-bit RGBA, rows top
// first, opaque. nullopt when the window cannot be read.
[[nodiscard]] std::optional<Image> read_window_picture(_XDisplay* display, unsigned long window);

} // namespace moonvale::tools
