// Saves what an X window shows as an 8-bit RGBA PNG, for the demo on a
// display without a screen: window-shot WINDOW_ID OUT.png
#include "platform/gl/window_shell.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.width > 0 && attributes.height > 0) {
        image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    }
    int status = 1;
    if (image != nullptr) {
        moonvale::Image frame{static_cast<std::uint32_t>(attributes.width),
                              static_cast<std::uint32_t>(attributes.height),
                              4,
                              {}};
        frame.pixels.reserve(static_cast<std::size_t>(frame.width) * frame.height * 4);
        for (int y = 0; y < attributes.height; ++y) {
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long value = XGetPixel(image, x, y);
                frame.pixels.push_back(static_cast<std::uint8_t>((value >> 16) & 0xff));
                frame.pixels.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
                frame.pixels.push_back(static_cast<std::uint8_t>(value & 0xff));
                frame.pixels.push_back(255);
            }
        }
        XDestroyImage(image);
        status = moonvale::platform::write_png(argv[2], frame) ? 0 : 1;
    }
    XCloseDisplay(display);
    return status;
}
