#pragma once

#include <cstdint>
#include <vector>

struct GLFWwindow;

namespace moonvale::platform::testing {

// A window as the X server shows it: RGB, rows top first.
struct WindowPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Reads the window back once the server has handled everything its
// connection sent; empty when it cannot be read.
[[nodiscard]] WindowPicture window_picture(GLFWwindow* window);

} // namespace moonvale::platform::testing
