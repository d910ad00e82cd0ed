#pragma once

#include "launcher/screen/canvas.hpp"
#include "launcher/screen/resources.hpp"
#include "platform/frame_input.hpp"
#include "platform/gl/accessibility_bridge.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace moonvale::platform {

// What a frame asks of the shell once it has been handled.
struct FramePlan {
    // A new picture was drawn: show it. Otherwise the window keeps the
    // picture it shows and nothing is swapped.
    bool drawn = true;
    // The clock time (FrameInput::time) at which the picture next changes by
    // itself. A time not after the frame's asks for the next displayed frame.
    double next_change = 0;
};

// The launcher's window: title, 1000 x 600 logical units, resizable, 4x
// multisampling, the three built-in icons, DPI aware. Main thread only.
class WindowShell {
  public:
    virtual ~WindowShell() = default;

    // False once the system asked the window to close (its close control).
    [[nodiscard]] virtual bool is_open() const = 0;

    // Polls the system's events and returns this frame's input.
    [[nodiscard]] virtual FrameInput begin_frame() = 0;

    // The drawing layer of this window (valid for the window's life).
    [[nodiscard]] virtual Canvas& canvas() = 0;

    // The built-in artwork and the system fonts.
    [[nodiscard]] virtual ResourceSource& resources() = 0;

    // The window's link to assistive technology; null where the system
    // offers none.
    [[nodiscard]] virtual AccessibilityBridge* accessibility() { return nullptr; }

    // Reads the whole current frame (after drawing, before end_frame), the
    // multisample resolve included, at physical pixel size, 8-bit RGBA rows
    // top first.
    [[nodiscard]] virtual Image capture_frame() = 0;

    // Shows the frame when the plan says it was drawn and the window can be
    // seen, then waits for the next frame: until the plan's next change, or
    // until input of any kind, a repaint the system asks for or a wake-up
    // (waker) comes first. A shown frame is followed by the next one no
    // sooner than one display period later (the display's pacing, or 60
    // frames a second where the display does not pace).
    virtual void end_frame(const FramePlan& plan) = 0;
    // A frame drawn, and the next one at the display's rate.
    void end_frame() { end_frame(FramePlan{}); }

    // A function that ends the current or next wait of end_frame, callable
    // from any thread for the life of the program (once the window has
    // closed it does nothing).
    [[nodiscard]] virtual std::function<void()> waker() = 0;
};

// Opens the window. nullopt-like failure when no window can be opened.
[[nodiscard]] std::unique_ptr<WindowShell> open_launcher_window();

// Encodes an image as an 8-bit RGBA PNG file. False on any error.
[[nodiscard]] bool write_png(const std::filesystem::path& path, const Image& image);

} // namespace moonvale::platform
