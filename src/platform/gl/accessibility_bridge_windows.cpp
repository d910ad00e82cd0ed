// UI Automation for the launcher's window. The window's procedure is
// subclassed so that WM_GETOBJECT, asked for UI Automation's root, returns
// the fragment root of the last published description; everything else
// goes on to GLFW's procedure. The first such question marks the bridge
// active, so no description is made before a client looks.
#include "platform/gl/accessibility_bridge.hpp"
#include "platform/gl/uia_provider_windows.hpp"

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <atomic>

namespace moonvale::platform {

namespace {

constexpr const wchar_t* BRIDGE_PROPERTY = L"MoonvaleAccessibilityBridge";

class WindowsAccessibilityBridge final : public AccessibilityBridge {
  public:
    WindowsAccessibilityBridge(GLFWwindow* window, HWND handle, const uia::UiaLibrary& library)
        : m_window(window), m_handle(handle), m_library(library),
          m_tree(std::make_shared<uia::UiaTree>(handle)) {
        // A request wakes the frame loop's wait, which then takes it.
        m_tree->on_request([] { glfwPostEmptyEvent(); });
    }

    WindowsAccessibilityBridge(const WindowsAccessibilityBridge&) = delete;
    WindowsAccessibilityBridge& operator=(const WindowsAccessibilityBridge&) = delete;

    ~WindowsAccessibilityBridge() override {
        m_tree->close();
        if (GetPropW(m_handle, BRIDGE_PROPERTY) != this) {
            return;
        }
        if (m_previous != nullptr &&
            GetWindowLongPtrW(m_handle, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&window_procedure)) {
            SetWindowLongPtrW(m_handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
        }
        RemovePropW(m_handle, BRIDGE_PROPERTY);
        // Lets UI Automation drop the providers it holds for the window;
        // those a client still holds answer that their element is gone.
        m_library.return_raw_element_provider(m_handle, 0, 0, nullptr);
    }

    // One bridge per window: a second one would find itself as the
    // procedure it forwards to.
    bool attach() {
        if (GetPropW(m_handle, BRIDGE_PROPERTY) != nullptr ||
            SetPropW(m_handle, BRIDGE_PROPERTY, this) == 0) {
            return false;
        }
        m_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(m_handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_procedure)));
        if (m_previous == nullptr) {
            return false;
        }
        (void)m_tree->window_focus_changed(glfwGetWindowAttrib(m_window, GLFW_FOCUSED) == GLFW_TRUE);
        return true;
    }

    bool active() const override { return m_asked.load(std::memory_order_relaxed); }

    void publish(const AccessibleScreen& screen) override {
        uia::raise_events(m_library, *m_tree, m_tree->publish(screen, pixels_per_unit()));
    }

    // Screen readers hook the keyboard themselves: offer_key keeps the
    // default, no key is consumed here.
    void window_focus_changed(bool focused) override {
        uia::raise_events(m_library, *m_tree, m_tree->window_focus_changed(focused));
    }

    std::vector<AccessibleRequest> take_requests() override { return m_tree->take_requests(); }

  private:
    static LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM w, LPARAM l) {
        auto* bridge = static_cast<WindowsAccessibilityBridge*>(GetPropW(handle, BRIDGE_PROPERTY));
        if (bridge == nullptr) {
            return DefWindowProcW(handle, message, w, l);
        }
        if (message == WM_GETOBJECT && static_cast<LONG>(l) == uia::ROOT_OBJECT_ID) {
            bridge->m_asked.store(true, std::memory_order_relaxed);
            IRawElementProviderSimple* root = bridge->m_tree->new_root_provider();
            const LRESULT result = bridge->m_library.return_raw_element_provider(handle, w, l, root);
            root->Release();
            return result;
        }
        if (message == WM_DESTROY) {
            bridge->m_library.return_raw_element_provider(handle, 0, 0, nullptr);
        }
        return CallWindowProcW(bridge->m_previous, handle, message, w, l);
    }

    // Physical pixels per window unit: the framebuffer over the window's
    // size (on Windows GLFW's window units are pixels already).
    float pixels_per_unit() const {
        int window_width = 0, window_height = 0, framebuffer_width = 0, framebuffer_height = 0;
        glfwGetWindowSize(m_window, &window_width, &window_height);
        glfwGetFramebufferSize(m_window, &framebuffer_width, &framebuffer_height);
        if (window_width <= 0 || framebuffer_width <= 0) {
            return 1;
        }
        return static_cast<float>(framebuffer_width) / static_cast<float>(window_width);
    }

    GLFWwindow* m_window;
    HWND m_handle;
    const uia::UiaLibrary& m_library;
    std::shared_ptr<uia::UiaTree> m_tree;
    WNDPROC m_previous = nullptr;
    std::atomic<bool> m_asked{false};
};

} // namespace

std::unique_ptr<AccessibilityBridge> open_accessibility_bridge(GLFWwindow* window) {
    const uia::UiaLibrary* library = uia::uia_library();
    HWND handle = window == nullptr ? nullptr : glfwGetWin32Window(window);
    if (library == nullptr || handle == nullptr) {
        return nullptr;
    }
    auto bridge = std::make_unique<WindowsAccessibilityBridge>(window, handle, *library);
    if (!bridge->attach()) {
        return nullptr;
    }
    return bridge;
}

} // namespace moonvale::platform
