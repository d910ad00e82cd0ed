// The launcher's description served to AT-SPI: an ATK object tree (the
// application, its window, one object per element) that atk-bridge puts on
// the accessibility bus. ATK is single-threaded: the bridge's D-Bus traffic
// is dispatched by GLib's default main context, which only take_requests
// iterates, without blocking, once a frame on the frame loop's thread. A
// screen reader's questions are answered from the description last
// published; what it asks the launcher to do is queued as requests.
#define GLFW_INCLUDE_NONE
#include "platform/gl/accessibility_bridge.hpp"
#include "platform/gl/accessibility_bridge_changes_linux.hpp"
#include "platform/gl/accessibility_bridge_objects_linux.hpp"
#include "platform/gl/accessibility_bridge_utility_linux.hpp"

#include <GLFW/glfw3.h>
#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace moonvale::platform {
namespace {

class LinuxAccessibilityBridge final : public AccessibilityBridge, private AccessibleObjectOwner {
  public:
    explicit LinuxAccessibilityBridge(GLFWwindow* window) : m_glfw(window) {}
    ~LinuxAccessibilityBridge() override;
    LinuxAccessibilityBridge(const LinuxAccessibilityBridge&) = delete;
    LinuxAccessibilityBridge& operator=(const LinuxAccessibilityBridge&) = delete;

    [[nodiscard]] bool start();

    bool active() const override { return m_started; }
    void publish(const AccessibleScreen& screen) override;
    std::vector<AccessibleRequest> take_requests() override;

  private:
    void request(AccessibleRequest::Kind kind, const std::string& id, std::string value) override {
        m_requests.push_back(AccessibleRequest{kind, id, std::move(value)});
    }
    AtkRectangle window_area() const override;
    int child_count() const override { return static_cast<int>(m_children.size()); }
    AtkObject* child(int index) const override {
        return index >= 0 && index < child_count() ? m_children[static_cast<std::size_t>(index)] : nullptr;
    }

    void send(AtkObject* object, const ElementEvent& event);

    GLFWwindow* m_glfw;
    AtkObject* m_app = nullptr;
    AtkObject* m_window = nullptr;
    std::vector<AtkObject*> m_children; // references held, in description order
    ToldTree m_told;
    std::vector<AccessibleRequest> m_requests;
    bool m_started = false;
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
    struct stat status {};
    return runtime != nullptr && ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

AtkStateType atk_state(ElementState state) {
    switch (state) {
    case ElementState::Enabled:
        return ATK_STATE_ENABLED;
    case ElementState::Checked:
        return ATK_STATE_CHECKED;
    case ElementState::Indeterminate:
        return ATK_STATE_INDETERMINATE;
    case ElementState::Focused:
        return ATK_STATE_FOCUSED;
    }
    return ATK_STATE_INVALID;
}

bool LinuxAccessibilityBridge::start() {
    install_atk_utility();
    // The bridge finds the same bus through the same call, which keeps it.
    if (atspi_get_a11y_bus() == nullptr) {
        return false;
    }
    m_app = new_application_object();
    m_window = new_window_object(*this, m_app);
    set_atk_root(m_app);
    m_started = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    return m_started;
}

LinuxAccessibilityBridge::~LinuxAccessibilityBridge() {
    if (m_started) {
        atk_bridge_adaptor_cleanup();
    }
    set_atk_root(nullptr);
    for (AtkObject* child : m_children) {
        g_object_unref(child);
    }
    if (m_app != nullptr) {
        detach_window(m_app);
        g_object_unref(m_app);
    }
    if (m_window != nullptr) {
        g_object_unref(m_window);
    }
}

AtkRectangle LinuxAccessibilityBridge::window_area() const {
    AtkRectangle area{0, 0, 0, 0};
    glfwGetWindowPos(m_glfw, &area.x, &area.y);
    glfwGetWindowSize(m_glfw, &area.width, &area.height);
    return area;
}

void LinuxAccessibilityBridge::publish(const AccessibleScreen& screen) {
    if (screen == m_told.screen) {
        return;
    }
    TreeChanges changes = changes_between(m_told, screen);
    if (changes.window_renamed) {
        atk_object_set_name(m_window, screen.window_name.c_str());
    }
    // Elements keep their objects from frame to frame by id, so a change of
    // state or text is an event of the object a screen reader already has.
    std::vector<AtkObject*> children;
    for (std::size_t index = 0; index < screen.elements.size(); ++index) {
        const std::size_t from = changes.kept[index];
        const int position = static_cast<int>(index);
        AtkObject* object = nullptr;
        if (from == TreeChanges::NEW_OBJECT) {
            object = new_element_object(*this, screen.elements[index], position, m_window);
        } else {
            object = m_children[from];
            set_index_in_parent(object, position);
        }
        children.push_back(object);
    }
    std::vector<AtkObject*> removed;
    for (const std::size_t k : changes.removed) {
        removed.push_back(m_children[k]);
        g_signal_emit_by_name(m_window, "children-changed::remove", static_cast<guint>(k), m_children[k]);
    }
    m_children = std::move(children);
    for (AtkObject* object : removed) {
        g_object_unref(object);
    }
    for (const std::size_t index : changes.added) {
        g_signal_emit_by_name(m_window, "children-changed::add", static_cast<guint>(index),
                              m_children[index]);
    }
    // Each object holds its new element before its events: atk-bridge reads
    // it back while it sends them.
    for (std::size_t index = 0; index < m_children.size(); ++index) {
        set_element(m_children[index], screen.elements[index]);
    }
    for (const ElementEvent& event : changes.events) {
        send(m_children[event.index], event);
    }
    m_told = std::move(changes.told);
}

void LinuxAccessibilityBridge::send(AtkObject* object, const ElementEvent& event) {
    switch (event.kind) {
    case ElementEvent::Kind::Name:
        atk_object_set_name(object, event.now.c_str());
        break;
    case ElementEvent::Kind::TextReplaced:
        if (!event.before.empty()) {
            g_signal_emit_by_name(object, "text-remove", 0, character_count(event.before),
                                  event.before.c_str());
        }
        if (!event.now.empty()) {
            g_signal_emit_by_name(object, "text-insert", 0, character_count(event.now), event.now.c_str());
        }
        break;
    case ElementEvent::Kind::CaretMoved:
        g_signal_emit_by_name(object, "text-caret-moved", event.caret);
        break;
    case ElementEvent::Kind::State:
        atk_object_notify_state_change(object, atk_state(event.state), event.on);
        if (event.state == ElementState::Enabled) {
            atk_object_notify_state_change(object, ATK_STATE_SENSITIVE, event.on);
        }
        break;
    case ElementEvent::Kind::Value:
        g_object_notify(G_OBJECT(object), "accessible-value");
        g_signal_emit_by_name(object, "value-changed", event.value, nullptr);
        break;
    }
}

std::vector<AccessibleRequest> LinuxAccessibilityBridge::take_requests() {
    // What the accessibility bus asked since the last frame, answered now;
    // bounded, so a flood of questions cannot hold a frame up for long.
    constexpr int MOST_DISPATCHES = 64;
    for (int k = 0; k < MOST_DISPATCHES && g_main_context_iteration(nullptr, FALSE); ++k) {
    }
    return std::exchange(m_requests, {});
}

} // namespace

std::unique_ptr<AccessibilityBridge> open_accessibility_bridge(GLFWwindow* window) {
    if (window == nullptr || !accessibility_bus_may_exist()) {
        return nullptr;
    }
    auto bridge = std::make_unique<LinuxAccessibilityBridge>(window);
    if (!bridge->start()) {
        return nullptr;
    }
    return bridge;
}

} // namespace moonvale::platform
