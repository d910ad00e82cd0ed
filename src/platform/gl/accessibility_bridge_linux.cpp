// The launcher's description served to AT-SPI. The frame loop's side: it
// hands each new description and every key to the serving thread
// (accessibility_bridge_server_linux.cpp), which answers the bus at once.
#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#include "platform/gl/accessibility_bridge.hpp"
#include "platform/gl/accessibility_bridge_keys_linux.hpp"
#include "platform/gl/accessibility_bridge_server_linux.hpp"

#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/XKBlib.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace moonvale::platform {
namespace {

// How long a key waits for the screen reader's answer before the launcher
// acts on it anyway.
constexpr std::chrono::milliseconds KEY_ANSWER_BOUND{1000};

class LinuxAccessibilityBridge final : public AccessibilityBridge {
  public:
    LinuxAccessibilityBridge(GLFWwindow* window, std::unique_ptr<AccessibleTreeServer> server)
        : m_glfw(window), m_server(std::move(server)), m_area(window_area(window)) {}

    bool active() const override { return m_server->listening(); }
    void publish(const AccessibleScreen& screen) override;
    std::vector<AccessibleRequest> take_requests() override { return m_server->take_requests(); }
    bool offer_key(const BridgeKey& key) override;
    void window_focus_changed(bool focused) override { m_server->window_focus_changed(focused); }
    void window_area_changed() override;

  private:
    [[nodiscard]] static AtkRectangle window_area(GLFWwindow* window);
    [[nodiscard]] bool password_focused() const;

    GLFWwindow* m_glfw;
    std::unique_ptr<AccessibleTreeServer> m_server;
    AccessibleScreen m_published;
    // Where the window lies on the screen, asked of the X server only when
    // it moved or changed its size; as published last.
    AtkRectangle m_area;
    AtkRectangle m_published_area{0, 0, 0, 0};
};

// Whether a session or accessibility bus is named where D-Bus looks for one,
// so that finding it starts no bus of its own (D-Bus would otherwise try
// launching a session bus for the display).
bool accessibility_bus_may_exist() {
    const char* no_bridge = std::getenv("NO_AT_BRIDGE");
    if (no_bridge != nullptr && std::string(no_bridge) == "1") {
        return false;
    }
    if (std::getenv("AT_SPI_BUS_ADDRESS") != nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status{};
    return runtime != nullptr && ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

bool same_area(const AtkRectangle& a, const AtkRectangle& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

AtkRectangle LinuxAccessibilityBridge::window_area(GLFWwindow* window) {
    AtkRectangle area{0, 0, 0, 0};
    glfwGetWindowPos(window, &area.x, &area.y);
    glfwGetWindowSize(window, &area.width, &area.height);
    return area;
}

void LinuxAccessibilityBridge::publish(const AccessibleScreen& screen) {
    if (screen == m_published && same_area(m_area, m_published_area)) {
        return;
    }
    m_published = screen;
    m_published_area = m_area;
    m_server->publish(screen, m_area);
}

// A description already published is published again at the new place.
void LinuxAccessibilityBridge::window_area_changed() {
    m_area = window_area(m_glfw);
    if (active() && !same_area(m_area, m_published_area)) {
        m_published_area = m_area;
        m_server->publish(m_published, m_area);
    }
}

bool LinuxAccessibilityBridge::password_focused() const {
    return std::any_of(
        m_published.elements.begin(), m_published.elements.end(),
        [](const AccessibleElement& e) { return e.focused && e.role == AccessibleRole::PasswordText; });
}

bool LinuxAccessibilityBridge::offer_key(const BridgeKey& key) {
    if (!m_server->has_key_listeners()) {
        return false;
    }
    Display* display = glfwGetX11Display();
    const bool shifted = (key.mods & GLFW_MOD_SHIFT) != 0;
    const KeySym keysym =
        display != nullptr && key.scancode > 0 && key.scancode < 256
            ? XkbKeycodeToKeysym(display, static_cast<KeyCode>(key.scancode), 0, shifted ? 1 : 0)
            : NoSymbol;
    const char* name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
    const AtkKey told =
        atk_key_of(key, static_cast<unsigned>(keysym), name != nullptr ? name : "", password_focused());
    return m_server->offer_key(told, KEY_ANSWER_BOUND).value_or(false);
}

} // namespace

std::unique_ptr<AccessibilityBridge> open_accessibility_bridge(GLFWwindow* window) {
    if (window == nullptr || !accessibility_bus_may_exist()) {
        return nullptr;
    }
    // A waiting frame loop wakes for a queued request or a new listener.
    const bool focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0;
    std::unique_ptr<AccessibleTreeServer> server =
        AccessibleTreeServer::start([] { glfwPostEmptyEvent(); }, focused);
    if (!server) {
        return nullptr;
    }
    // The window may have got the focus before the bridge was there to hear
    // of it; the window library's later report of the same is not told twice.
    if (focused) {
        server->window_focus_changed(true);
    }
    return std::make_unique<LinuxAccessibilityBridge>(window, std::move(server));
}

} // namespace moonvale::platform
