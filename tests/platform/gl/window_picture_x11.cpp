#include "platform/gl/window_picture_x11.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

namespace moonvale::platform::testing {

WindowPicture window_picture(GLFWwindow* window) {
    Display* display = glfwGetX11Display();
    const Window id = glfwGetX11Window(window);
    XWindowAttributes attributes{};
    if (display == nullptr || id == None || !XSync(display, False) ||
        !XGetWindowAttributes(display, id, &attributes)) {
        return {};
    }
    XImage* image = XGetImage(display, id, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    WindowPicture picture{attributes.width, attributes.height, {}};
    picture.rgb.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) *
                        3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long value = XGetPixel(image, x, y);
            picture.rgb.push_back(static_cast<std::uint8_t>((value >> 16) & 0xff));
            picture.rgb.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
            picture.rgb.push_back(static_cast<std::uint8_t>(value & 0xff));
        }
    }
    XDestroyImage(image);
    return picture;
}

} // namespace moonvale::platform::testing
