// The launcher's GLFW window with its bridge, read by a UI Automation client in a
// process of its own as a screen reader reads it: UiaNodeFromHandle, then
// UiaNavigate through the elements with their names, control types,
// AutomationIds and IsPassword. The window's thread runs frames meanwhile,
// publishing the description once the bridge has been asked, as the frame
// loop does.
#include "platform/gl/accessibility_bridge.hpp"
#include "support/child_process.hpp"
#include "window_fixture.hpp"

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#include <cstdio>
#include <sstream>

namespace moonvale::platform::testing {
namespace {

AccessibleElement element(std::string id, AccessibleRole role, std::string name, bool focused = false) {
    AccessibleElement e;
    e.id = std::move(id);
    e.role = role;
    e.name = std::move(name);
    e.bounds = Rect{70, 263, 340, 45};
    e.focusable = role != AccessibleRole::Label;
    e.focused = focused;
    return e;
}

AccessibleScreen account_screen(bool focus_on_name) {
    AccessibleScreen screen;
    screen.window_name = "Moonvale Duels";
    screen.elements = {element("username", AccessibleRole::Text, "Username", focus_on_name),
                       element("password", AccessibleRole::PasswordText, "Password", !focus_on_name),
                       element("confirm-password", AccessibleRole::PasswordText, "Confirm password"),
                       element("create-account", AccessibleRole::Button, "Create account"),
                       element("remember", AccessibleRole::CheckBox, "Remember me"),
                       element("message", AccessibleRole::Label, "Zoë Ångström")};
    screen.elements[0].value = "zoe";
    return screen;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

using AccessibilityBridgeTest = WindowTest;

TEST_F(AccessibilityBridgeTest, ClientFindsThePublishedElementsThroughUiAutomation) {
    AccessibilityBridge* bridge = shell().accessibility();
    ASSERT_NE(bridge, nullptr) << "the window shell opens the window's bridge";
    EXPECT_FALSE(bridge->active()) << "nothing is described before a client asks";
    EXPECT_EQ(open_accessibility_bridge(shell().glfw_window()), nullptr) << "one bridge per window";

    char handle[32];
    std::snprintf(handle, sizeof handle, "%llx",
                  static_cast<unsigned long long>(
                      reinterpret_cast<std::uintptr_t>(glfwGetWin32Window(shell().glfw_window()))));
    moonvale::testing::ChildProcess client(MOONVALE_UIA_CLIENT, {"--window", handle});
    std::optional<int> status;
    for (int frame = 0; frame < 3000 && !status; ++frame) {
        // The shell's frame takes the bridge's requests; none are made here.
        EXPECT_TRUE(shell().begin_frame().accessible_requests.empty());
        if (bridge->active()) {
            // The focus moves every frame, so focus events are raised while the client reads.
            bridge->publish(account_screen(frame % 2 == 0));
        }
        shell().end_frame();
        status = client.wait(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(status, 0) << client.errors();
    EXPECT_TRUE(bridge->active());
    EXPECT_EQ(lines_of(client.output()), (std::vector<std::string>{
                                             "username\t50004\tUsername\t0",
                                             "password\t50004\tPassword\t1",
                                             "confirm-password\t50004\tConfirm password\t1",
                                             "create-account\t50000\tCreate account\t0",
                                             "remember\t50002\tRemember me\t0",
                                             "message\t50020\tZoë Ångström\t0",
                                         }));
}

} // namespace
} // namespace moonvale::platform::testing
