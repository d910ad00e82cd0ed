#pragma once

// A window as the X server shows it: pixels read back, polled until they
// show a colour.

#include "launcher/screen/canvas.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Xlib's macros (None, Bool, Status) must come after every other header,
// GoogleTest's included.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace moonvale::testing {

using namespace std::chrono_literals;

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A window on the display, read back through the X server.
class XWindow {
  public:
    explicit XWindow(std::string id) : m_display(XOpenDisplay(nullptr)), m_window(std::stoul(id)) {}
    ~XWindow() {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    std::optional<Rgb> pixel_at(int x, int y) {
        XWindowAttributes attributes{};
        if (!m_display || !XGetWindowAttributes(m_display, m_window, &attributes) || x >= attributes.width ||
            y >= attributes.height) {
            return std::nullopt;
        }
        XImage* image = XGetImage(m_display, m_window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            return std::nullopt;
        }
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return Rgb{static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                   static_cast<int>(value & 0xff)};
    }
    // Polls until the pixel shows the colour (frames are drawn while we wait).
    std::optional<Rgb> wait_for(int x, int y, Rgb expected, int polls = 2000) {
        std::optional<Rgb> seen;
        for (int i = 0; i < polls && seen != expected; ++i) {
            seen = pixel_at(x, y);
            if (seen != expected) {
                std::this_thread::sleep_for(10ms);
            }
        }
        return seen;
    }
    // Polls until every sample shows its colour at once (a frame drawn while
    // the window changes size may show a mix); returns what was seen last.
    std::vector<std::optional<Rgb>> wait_for_all(const std::vector<std::pair<Vec2, Rgb>>& samples) {
        std::vector<std::optional<Rgb>> seen(samples.size());
        for (int i = 0; i < 2000; ++i) {
            bool all = true;
            for (std::size_t k = 0; k < samples.size(); ++k) {
                seen[k] =
                    pixel_at(static_cast<int>(samples[k].first.x), static_cast<int>(samples[k].first.y));
                all = all && seen[k] == samples[k].second;
            }
            if (all) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return seen;
    }

    // Asks the window to close as a window manager does when its close
    // control is pressed: a WM_DELETE_WINDOW message of WM_PROTOCOLS.
    bool request_close() {
        if (!m_display) {
            return false;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        const bool sent = XSendEvent(m_display, m_window, False, NoEventMask, &event) != 0;
        XFlush(m_display);
        return sent;
    }

  private:
    Display* m_display;
    Window m_window;
};

} // namespace moonvale::testing
