#pragma once

#include "launcher/screen/canvas.hpp"
#include "platform/gl/accessibility_bridge.hpp"
#include "launcher/screen/resources.hpp"
#include "platform/frame_input.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace moonvale::platform {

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

    // Shows the frame and waits for the next one (display pacing, or 60
    // frames a second where the display does not pace). After a frame whose
    // input was not shown (minimised, or no area) it shows and swaps
    // nothing and instead waits for window events, at most 100 ms.
    virtual void end_frame() = 0;
};

// Opens the window. nullopt-like failure when no window can be opened.
[[nodiscard]] std::unique_ptr<WindowShell> open_launcher_window();

// Encodes an image as an 8-bit RGBA PNG file. False on any error.
[[nodiscard]] bool write_png(const std::filesystem::path& path, const Image& image);

} // namespace moonvale::platform
