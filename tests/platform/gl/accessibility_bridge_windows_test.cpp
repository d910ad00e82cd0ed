// The launcher's GLFW window with its bridge, read by a UI Automation client in a
// process of its own as a screen reader reads it: UiaNodeFromHandle, then
// UiaNavigate through the elements with their names, control types,
// AutomationIds, IsPassword and HasKeyboardFocus. The window's thread runs
// frames meanwhile, publishing the description once the bridge has been
// asked, as the frame loop does. Keys reach the frames with the bridge in
// the window's procedure.
#include "platform/gl/accessibility_bridge.hpp"
#include "support/child_process.hpp"
#include "window_fixture.hpp"

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#include <cstdio>
#include <functional>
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
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class AccessibilityBridgeTest : public WindowTest {
  protected:
    HWND handle() { return glfwGetWin32Window(shell().glfw_window()); }

    // Runs the client on the window while frames go on, and returns its lines.
    std::vector<std::string> read_with_client(std::vector<std::string> arguments,
                                              const std::function<AccessibleScreen(int)>& screen_of_frame) {
        AccessibilityBridge* bridge = shell().accessibility();
        char text[32];
        std::snprintf(text, sizeof text, "%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle())));
        arguments.insert(arguments.begin(), {"--window", text});
        moonvale::testing::ChildProcess client(MOONVALE_UIA_CLIENT, arguments);
        std::optional<int> status;
        for (int frame = 0; frame < 3000 && !status; ++frame) {
            // The shell's frame takes the bridge's requests; none are made here.
            EXPECT_TRUE(shell().begin_frame().accessible_requests.empty());
            if (bridge->active()) {
                bridge->publish(screen_of_frame(frame));
            }
            shell().end_frame();
            status = client.wait(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(status, 0) << client.errors();
        return lines_of(client.output());
    }

    // Gives the keyboard focus to `window` and runs frames (a bounded number)
    // until the launcher's window has it or not, as `launcher_focused` says.
    bool move_focus(HWND window, bool launcher_focused) {
        SetForegroundWindow(window);
        SetFocus(window);
        for (int frame = 0; frame < 500; ++frame) {
            (void)shell().begin_frame();
            shell().end_frame();
            if ((glfwGetWindowAttrib(shell().glfw_window(), GLFW_FOCUSED) == GLFW_TRUE) == launcher_focused) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(AccessibilityBridgeTest, ClientFindsThePublishedElementsThroughUiAutomation) {
    AccessibilityBridge* bridge = shell().accessibility();
    ASSERT_NE(bridge, nullptr) << "the window shell opens the window's bridge";
    EXPECT_FALSE(bridge->active()) << "nothing is described before a client asks";
    EXPECT_EQ(open_accessibility_bridge(shell().glfw_window()), nullptr) << "one bridge per window";

    // The focus moves every frame, so focus events are raised while the client reads.
    EXPECT_EQ(read_with_client({}, [](int frame) { return account_screen(frame % 2 == 0); }),
              (std::vector<std::string>{
                  "username\t50004\tUsername\t0",
                  "password\t50004\tPassword\t1",
                  "confirm-password\t50004\tConfirm password\t1",
                  "create-account\t50000\tCreate account\t0",
                  "remember\t50002\tRemember me\t0",
                  "message\t50020\tZoë Ångström\t0",
              }));
    EXPECT_TRUE(bridge->active());
}

TEST_F(AccessibilityBridgeTest, AnElementHasTheKeyboardFocusOnlyWhileTheWindowHasIt) {
    ASSERT_NE(shell().accessibility(), nullptr);
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE, 0, 0, 120, 80,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    const auto on_name = [](int) { return account_screen(true); };
    const auto focus_column = [](const std::vector<std::string>& lines) {
        std::string column;
        for (const std::string& line : lines) {
            column += line.empty() ? '?' : line.back();
        }
        return column;
    };

    ASSERT_TRUE(move_focus(other, false)) << "the other window did not take the focus";
    EXPECT_EQ(focus_column(read_with_client({"--focus", "1"}, on_name)), "000000");

    ASSERT_TRUE(move_focus(handle(), true)) << "the launcher's window did not get the focus back";
    EXPECT_EQ(focus_column(read_with_client({"--focus", "1"}, on_name)), "100000");
    DestroyWindow(other);
}

TEST_F(AccessibilityBridgeTest, KeysAndCharactersReachTheFramesWithTheBridgeOpen) {
    AccessibilityBridge* bridge = shell().accessibility();
    ASSERT_NE(bridge, nullptr);
    EXPECT_FALSE(bridge->offer_key(BridgeKey{true, false, GLFW_KEY_TAB, 0x0F, 0}))
        << "screen readers on Windows hook the keyboard themselves";
    // Tab's press (scan code 0x0F) and release, then a typed character.
    PostMessageW(handle(), WM_KEYDOWN, VK_TAB, 0x000F0001);
    PostMessageW(handle(), WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
    PostMessageW(handle(), WM_CHAR, L'z', 0x002C0001);
    bool tab = false;
    std::u32string typed;
    for (int frame = 0; frame < 200 && (!tab || typed.empty()); ++frame) {
        FrameInput input = shell().begin_frame();
        tab = tab || input.tab;
        typed += input.typed;
        shell().end_frame();
    }
    EXPECT_TRUE(tab);
    EXPECT_EQ(typed, U"z");
}

} // namespace
} // namespace moonvale::platform::testing
