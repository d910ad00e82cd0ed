#pragma once

#include "launcher/screen/resources.hpp"

#include <memory>
#include <vector>

namespace moonvale::platform {

// The built-in artwork and the system's font files.
[[nodiscard]] std::unique_ptr<ResourceSource> make_system_resources();

// The window icons, 16, 32 and 64 pixels square, 8-bit RGBA.
[[nodiscard]] std::vector<Image> window_icons();

} // namespace moonvale::platform
