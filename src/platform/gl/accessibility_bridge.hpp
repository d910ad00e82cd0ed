#pragma once

#include "launcher/screen/accessible_screen.hpp"

#include <memory>
#include <vector>

struct GLFWwindow;

namespace moonvale::platform {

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
};

// Connects the launcher's window to the system's accessibility interface
// (accessibility_bridge_windows.cpp, accessibility_bridge_linux.cpp). Null
// when the system offers none to serve. Frame loop's thread.
[[nodiscard]] std::unique_ptr<AccessibilityBridge> open_accessibility_bridge(GLFWwindow* window);

} // namespace moonvale::platform
