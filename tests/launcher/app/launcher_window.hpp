#pragma once

// The launcher's window for the window tests: the program, its palette and
// a running launcher with its window.

#include "support/child_process.hpp"
#include "support/x_window.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace moonvale::testing {

inline const std::filesystem::path LAUNCHER = MOONVALE_LAUNCHER_PATH;
inline const std::filesystem::path XDOTOOL = "/usr/bin/xdotool";

// How the tests start the launcher: in the folder, with standard error
// joined to the output, and leak detection off (the GL driver's allocations
// are not ours).
inline ChildOptions launcher_options(const std::filesystem::path& folder,
                                     const std::filesystem::path& standard_input = {},
                                     std::string sanitizer_options = {}) {
    return {.working_folder = folder,
            .input_file = standard_input,
            .errors_into_output = true,
            .leak_detection = false,
            .sanitizer_options = std::move(sanitizer_options)};
}

constexpr Rgb BACKGROUND{8, 27, 42};
constexpr Rgb GOLD{255, 220, 138};
constexpr Rgb SPLASH_CREAM{255, 243, 212};
constexpr Rgb TRACK{33, 72, 95};
constexpr Rgb FIELD_FILL{13, 39, 57};
constexpr Rgb FIELD_FILL_FOCUSED{18, 51, 74};

// An interactive launcher and its window.
struct RunningLauncher {
    RunningLauncher(const std::filesystem::path& folder, const std::string& argument,
                    const std::filesystem::path& standard_input = {}, std::string sanitizer_options = {})
        : process(LAUNCHER, {argument},
                  launcher_options(folder, standard_input, std::move(sanitizer_options))),
          id(run_to_end(XDOTOOL,
                        {"search", "--sync", "--onlyvisible", "--name", "^Quorl  \\|  Moonvale Duels$"})),
          window(id) {
        while (!id.empty() && (id.back() == '\n')) {
            id.pop_back();
        }
        if (id.find('\n') != std::string::npos) {
            id.erase(id.find('\n'));
        }
    }
    // Keys and typing go to the focused window: without a window manager
    // that is the launcher's.
    void xdotool(const std::vector<std::string>& arguments) { (void)run_to_end(XDOTOOL, arguments); }

    // Ends it as a player does, with the window's close control or Escape:
    // the launcher must end at once with status 0 and print nothing.
    void expect_quiet_end(bool close_control) {
        if (close_control) {
            EXPECT_TRUE(window.request_close());
        } else {
            xdotool({"key", "Escape"});
        }
        EXPECT_EQ(process.wait(std::chrono::seconds(30)), 0);
        EXPECT_EQ(process.output(), "");
    }

    ChildProcess process;
    std::string id;
    XWindow window;
};

} // namespace moonvale::testing
