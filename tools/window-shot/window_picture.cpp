/*
 * Reads a window's size and pixels from the X server and repacks them as RGBA bytes, row by row
 * from the top.
 */
#include "window_picture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace moonvale::tools {

std::optional<Image> read_window_picture(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width <= 0 ||
        attributes.height <= 0) {
        return std::nullopt;
    }
    // The whole window is fetched in one request, so the loops below read from local memory.
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    Image picture{
        static_cast<std::uint32_t>(attributes.width), static_cast<std::uint32_t>(attributes.height), 4, {}};
    picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height * 4);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long value = XGetPixel(image, x, y);
            // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0x336699
            // gives 51, 102, 153, then alpha 255.
            picture.pixels.push_back(static_cast<std::uint8_t>((value >> 16) & 0xff));
            picture.pixels.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
            picture.pixels.push_back(static_cast<std::uint8_t>(value & 0xff));
            picture.pixels.push_back(255);
        }
    }
    // This frees the pixel data along with the image structure.
    XDestroyImage(image);
    return picture;
}

} // namespace moonvale::tools
