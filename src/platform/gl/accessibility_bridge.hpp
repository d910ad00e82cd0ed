#pragma once

#include "launcher/screen/accessible_screen.hpp"

#include <memory>
#include <vector>

struct GLFWwindow;

namespace moonvale::platform {

// A key as the window got it from the system, before the launcher acts on it.
struct BridgeKey {
    bool pressed = true; // false when the key was released
    bool repeat = false; // a press the system repeats while the key is held
    int key = 0;         // the window library's key code (GLFW_KEY_*)
    int scancode = 0;    // the system's code of the physical key (the X keycode on X11)
    int mods = 0;        // the window library's modifier bits (GLFW_MOD_*)
};

// Serves the window's accessible description to the system's assistive
// technology: UI Automation on Windows, AT-SPI (through ATK and its bridge
// to the accessibility bus) on Linux. Owned by the window shell; every
// member is called on the frame loop's thread only. Calls that arrive from
// the system on other threads see the last published description and queue
// their requests; they never touch the launcher.
class AccessibilityBridge {
  public:
    virtual ~AccessibilityBridge() = default;

    // True while a client of the accessibility interface may read the
    // description; while false the frame loop need not make one.
    [[nodiscard]] virtual bool active() const = 0;

    // The description of the frame just drawn. The bridge keeps it for the
    // system's questions and sends focus-changed and text-changed events for
    // what differs from the previous one.
    virtual void publish(const AccessibleScreen& screen) = 0;

    // The requests made since the last call, oldest first.
    [[nodiscard]] virtual std::vector<AccessibleRequest> take_requests() = 0;

    // Offers a key to the system's key listeners (a screen reader's own
    // commands) before the launcher sees it. True when a listener consumed
    // it: the launcher then acts neither on the key nor on the character it
    // types.
    [[nodiscard]] virtual bool offer_key(const BridgeKey& key) {
        (void)key;
        return false;
    }

    // The window gained (true) or lost (false) the system's keyboard focus.
    virtual void window_focus_changed(bool focused) { (void)focused; }

    // The window moved or changed its size: the places of the published
    // elements on the screen moved with it.
    virtual void window_area_changed() {}
};

// Connects the launcher's window to the system's accessibility interface
// (accessibility_bridge_windows.cpp, accessibility_bridge_linux.cpp). Null
// when the system offers none to serve. Frame loop's thread.
[[nodiscard]] std::unique_ptr<AccessibilityBridge> open_accessibility_bridge(GLFWwindow* window);

} // namespace moonvale::platform
