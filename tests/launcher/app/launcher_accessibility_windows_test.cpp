// The real launcher window read through UI Automation by a client in a
// process of its own, as a screen reader reads it: at the sign-in form
// every element with its AutomationId, control type, name and IsPassword.
// clang-format off
#define NOMINMAX
#include <windows.h>
// clang-format on

#include "support/child_process.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace moonvale {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(LauncherAccessibility, ClientReadsTheSignInFormThroughUiAutomation) {
    testing::TemporaryFolder local_data;
    testing::ScopedEnvironment folder{"LOCALAPPDATA", local_data.path().string()};
    testing::ChildProcess launcher(MOONVALE_LAUNCHER_EXE, {});
    const auto client = testing::run_process(
        MOONVALE_UIA_CLIENT, {"--process", std::to_string(launcher.pid()), "--until", "username"}, {}, 200s);
    const bool launcher_ran = !launcher.wait(0ms).has_value();
    (void)launcher.stop(20s);
    ASSERT_TRUE(launcher_ran) << "the launcher ended early: " << launcher.output() << launcher.errors();
    ASSERT_EQ(client.exit_code, 0) << client.err << client.out;
    const std::string build = std::to_string(MOONVALE_LAUNCHER_BUILD);
    EXPECT_EQ(lines_of(client.out), (std::vector<std::string>{
                                        "username\t50004\tUsername\t0",
                                        "password\t50004\tPassword\t1",
                                        "login\t50000\tLogin\t0",
                                        "register\t50000\tRegister\t0",
                                        "remember\t50002\tRemember me\t0",
                                        "message\t50020\tUsernames are case-sensitive.\t0",
                                        "footer\t50020\tQuorl Launcher   v1.0." + build + "\t0",
                                        "updates-note\t50020\tUpdates install automatically\t0",
                                    }));
}

} // namespace
} // namespace moonvale
