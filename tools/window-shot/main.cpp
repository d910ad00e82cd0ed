// Saves what an X window shows as an 8-bit RGBA PNG, for the demo on a
// display without a screen: window-shot WINDOW_ID OUT.png
#include "platform/gl/window_shell.hpp"
#include "window_picture.hpp"

#include <X11/Xlib.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
    const std::optional<moonvale::Image> picture = moonvale::tools::read_window_picture(display, window);
    const int status = picture && moonvale::platform::write_png(argv[2], *picture) ? 0 : 1;
    XCloseDisplay(display);
    return status;
}
