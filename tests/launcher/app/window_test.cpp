// The launcher executable in a real window on a private Xvfb display: the
// preview captures, keyboard input through the X server, Escape and the close
// control, resizing, standard input that stays silent, what stays in its
// memory and what a crash leaves, paste, and a minimised window.

#include "launcher/app/launcher_window.hpp"
#include "launcher/screen/canvas.hpp"
#include "platform/gl/png_codec.hpp"
#include "support/named_pipe.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"
#include "support/x_desktop.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace moonvale::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto PROCESS_LIMIT = 30s;

Image read_png(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::optional<Image> image = platform::decode_png(bytes, platform::PngChannels::Rgba);
    return image ? std::move(*image) : Image{};
}

Rgb pixel(const Image& image, int x, int y) {
    const std::size_t at =
        (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * image.channels;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

// Standard input that is open and never written: a FIFO whose writing end
// this test holds until it is destroyed.
class SilentInput {
  public:
    explicit SilentInput(const std::filesystem::path& folder) : path(folder / "silent-input") {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Read and write: the open does not wait for a reader, and the
        // launcher's open for reading finds a writer at once.
        m_fd = ::open(path.c_str(), O_RDWR);
        EXPECT_GE(m_fd, 0);
    }
    ~SilentInput() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SilentInput(const SilentInput&) = delete;
    SilentInput& operator=(const SilentInput&) = delete;
    std::filesystem::path path;

  private:
    int m_fd = -1;
};

// How many places in the process's writable memory hold at least 8 bytes
// of the secret in a row. Every run of 8 in the secret holds a '~', so only
// the places of that byte need a closer look. Root reads /proc/PID/mem of
// any process, a non-dumpable one included.
std::size_t copies_in_memory(long long pid, std::string_view secret) {
    constexpr std::size_t RUN = 8;
    constexpr std::size_t CHUNK = std::size_t{4} << 20;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int memory = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    EXPECT_GE(memory, 0);
    std::size_t copies = 0;
    std::vector<char> buffer(CHUNK + secret.size());
    std::string line;
    while (memory >= 0 && std::getline(maps, line)) {
        unsigned long long start = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, permissions) != 3 ||
            permissions[0] != 'r' || permissions[1] != 'w' || end - start > (1ull << 30)) {
            continue; // also the sanitizer's shadow reserve
        }
        for (unsigned long long at = start; at < end; at += CHUNK) {
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<unsigned long long>(end - at, CHUNK + secret.size()));
            const ssize_t got = ::pread(memory, buffer.data(), wanted, static_cast<off_t>(at));
            if (got <= 0) {
                continue;
            }
            const std::string_view data(buffer.data(), static_cast<std::size_t>(got));
            for (std::size_t p = data.find('~'); p != std::string_view::npos && p < CHUNK;
                 p = data.find('~', p + 1)) {
                for (std::size_t k = secret.find('~'); k != std::string_view::npos;
                     k = secret.find('~', k + 1)) {
                    std::size_t left = 0, right = 0;
                    while (left < k && left < p && data[p - left - 1] == secret[k - left - 1]) {
                        ++left;
                    }
                    while (k + right + 1 < secret.size() && p + right + 1 < data.size() &&
                           data[p + right + 1] == secret[k + right + 1]) {
                        ++right;
                    }
                    if (left + right + 1 >= RUN) {
                        ++copies;
                        break;
                    }
                }
            }
        }
    }
    if (memory >= 0) {
        ::close(memory);
    }
    return copies;
}

TEST(LauncherWindow, EachPreviewWritesItsScreenAndEnds) {
    struct Sample {
        int x, y;
        Rgb color;
    };
    struct Case {
        const char* argument;
        const char* file;
        std::vector<Sample> samples;
    };
    const Case cases[] = {
        // the gold face of the "Login" button, the unfocused password field
        {"--preview",
         "launcher.png",
         {{75, 457, GOLD}, {228, 502, GOLD}, {400, 370, FIELD_FILL}, {400, 285, FIELD_FILL_FOCUSED}}},
        // the "Create account" button of the account-creation form
        {"--preview-register", "register.png", {{75, 495, GOLD}, {270, 535, GOLD}, {400, 414, FIELD_FILL}}},
        // the progress bar filled to 64% of its 340 units
        {"--preview-update",
         "updating.png",
         {{75, 349, GOLD}, {284, 349, GOLD}, {292, 349, TRACK}, {405, 349, TRACK}}},
        // the "PLAY" button
        {"--preview-ready", "ready.png", {{75, 385, GOLD}, {405, 450, GOLD}}},
        // the background around the letters and the arc
        {"--preview-studio",
         "quorl.png",
         {{5, 5, BACKGROUND}, {995, 595, BACKGROUND}, {500, 100, BACKGROUND}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        TemporaryFolder folder;
        ChildProcess launcher(LAUNCHER, {c.argument}, launcher_options(folder.path()));
        EXPECT_EQ(launcher.wait(PROCESS_LIMIT), 0);
        EXPECT_EQ(launcher.output(), "");
        const Image image = read_png(folder.path() / "target" / c.file);
        ASSERT_EQ(image.width, 1000u);
        ASSERT_EQ(image.height, 600u);
        ASSERT_EQ(image.channels, 4u);
        for (const Sample& s : c.samples) {
            EXPECT_EQ(pixel(image, s.x, s.y), s.color) << "at " << s.x << ", " << s.y;
        }
    }
}

TEST(LauncherWindow, StudioPreviewShowsTheCreamLettersAtRest) {
    TemporaryFolder folder;
    ChildProcess launcher(LAUNCHER, {"--preview-studio"}, launcher_options(folder.path()));
    ASSERT_EQ(launcher.wait(PROCESS_LIMIT), 0);
    const Image image = read_png(folder.path() / "target" / "quorl.png");
    ASSERT_EQ(image.width, 1000u);
    int cream = 0;
    int outside = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 1000; ++x) {
            if (pixel(image, x, y) != SPLASH_CREAM) {
                continue;
            }
            const bool in_letters = x >= 268 && x < 733 && y >= 218 && y < 355;
            (in_letters ? cream : outside) += 1;
        }
    }
    EXPECT_GT(cream, 40 * 16 * 17) << "at least 40 full cells of the five letters";
    EXPECT_EQ(outside, 0);
}

TEST(LauncherWindow, CaptureThatCannotBeWrittenEndsWithAFailureAndNoOutput) {
    struct Case {
        const char* name;
        void (*prepare)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"target is a file", [](const std::filesystem::path& f) { std::ofstream(f / "target") << "x"; }},
        {"the capture is a folder",
         [](const std::filesystem::path& f) {
             std::filesystem::create_directories(f / "target" / "launcher.png");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        c.prepare(folder.path());
        ChildProcess launcher(LAUNCHER, {"--preview"}, launcher_options(folder.path()));
        const std::optional<int> status = launcher.wait(PROCESS_LIMIT);
        ASSERT_TRUE(status.has_value());
        EXPECT_NE(*status, 0);
        EXPECT_EQ(launcher.output(), "");
    }
}

TEST(LauncherWindow, TypedNameReachesTheFieldAndEscapeCloses) {
    // Enter, Enter: with no name the submit sends the focus back to the name
    // field; with a typed name it stops at the empty password field.
    struct Case {
        const char* typed;
        int focused_y, unfocused_y;
    };
    for (const Case& c : {Case{"", 285, 370}, Case{"pibwick", 370, 285}}) {
        SCOPED_TRACE(c.typed);
        TemporaryFolder folder;
        RunningLauncher launcher(folder.path(), "--preview-interactive");
        ASSERT_EQ(launcher.window.wait_for(400, 285, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
        if (*c.typed) {
            launcher.xdotool({"type", c.typed});
        }
        launcher.xdotool({"key", "Return", "Return"});
        EXPECT_EQ(launcher.window.wait_for(400, c.focused_y, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
        EXPECT_EQ(launcher.window.pixel_at(400, c.unfocused_y), FIELD_FILL);
        launcher.xdotool({"key", "Escape"});
        EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), 0);
        EXPECT_EQ(launcher.process.output(), "");
    }
}

// A named pipe where the remember-me marker belongs is not waited on: the
// form comes up as for an unreadable marker (box ticked, no sign-in) and
// Escape still ends the launcher.
TEST(LauncherWindow, NamedPipeAsTheMarkerDoesNotHoldTheWindow) {
    TemporaryFolder folder;
    const auto install = folder.path() / "Moonvale Duels" / "installed" / "windows-x64";
    std::filesystem::create_directories(install);
    ASSERT_TRUE(make_named_pipe(install / "remember-me"));
    ScopedEnvironment local_app_data("LOCALAPPDATA", folder.path().string());

    // Standard input at its end at once: no sign-in starts, the form shows.
    RunningLauncher launcher(folder.path(), "--login-stdin");

    EXPECT_EQ(launcher.window.wait_for(400, 285, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
    launcher.xdotool({"key", "Escape"});
    EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), 0);
    EXPECT_EQ(launcher.process.output(), "");
    EXPECT_TRUE(std::filesystem::is_fifo(install / "remember-me"));
}

TEST(LauncherWindow, WideWindowShowsTheBackgroundInItsMargins) {
    TemporaryFolder folder;
    RunningLauncher launcher(folder.path(), "--preview-interactive");
    launcher.xdotool({"windowsize", "--sync", launcher.id, "1200", "600"});
    // The "Login" button moves right by the 100-pixel margin; both margins
    // show the clear colour, to the window's far corner.
    const std::vector<std::pair<Vec2, Rgb>> samples{{{175, 457}, GOLD},       {{50, 300}, BACKGROUND},
                                                    {{99, 10}, BACKGROUND},   {{1101, 300}, BACKGROUND},
                                                    {{1150, 50}, BACKGROUND}, {{1199, 599}, BACKGROUND}};
    const std::vector<std::optional<Rgb>> seen = launcher.window.wait_for_all(samples);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        EXPECT_EQ(seen[k], samples[k].second) << "at " << samples[k].first.x << ", " << samples[k].first.y;
    }
    launcher.xdotool({"key", "Escape"});
    EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), 0);
}

// "--resume" and "--login-stdin" wait for their line without stopping the
// window: it draws (the progress view's track) and Escape or the close
// control end the launcher, with exit status 0.
TEST(LauncherWindow, SilentStandardInputLeavesTheWindowAliveAndClosable) {
    struct Case {
        const char* argument;
        bool close_control; // else Escape
    };
    for (const Case& c : {Case{"--resume", false}, Case{"--login-stdin", true}, Case{"--resume", true}}) {
        SCOPED_TRACE(std::string(c.argument) + (c.close_control ? " closed" : " with Escape"));
        TemporaryFolder folder;
        SilentInput input(folder.path());
        RunningLauncher launcher(folder.path(), c.argument, input.path);
        EXPECT_EQ(launcher.window.wait_for(380, 349, TRACK), TRACK) << "the window draws while it waits";
        if (c.close_control) {
            EXPECT_TRUE(launcher.window.request_close());
        } else {
            launcher.xdotool({"key", "Escape"});
        }
        EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), 0);
        EXPECT_EQ(launcher.process.output(), "");
    }
}

// A password typed, erased with Backspace, typed again and then dropped by
// switching to account creation leaves no copy of itself behind.
TEST(LauncherWindow, APasswordErasedOrDroppedLeavesNoCopyInTheLaunchersMemory) {
    const std::string secret = "~Kp7Wq~3Zx9L~m4Rt8~Vb2Hn~6Jc5F~d1Gs0~Yh";
    TemporaryFolder folder;
    RunningLauncher launcher(folder.path(), "--preview-interactive");
    ASSERT_EQ(launcher.window.wait_for(400, 285, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
    launcher.xdotool({"type", "pibwick"});
    launcher.xdotool({"key", "Tab"});
    launcher.xdotool({"type", secret});
    // The scan finds the password while the field holds it.
    std::size_t held = 0;
    for (int attempt = 0; attempt < 50 && held == 0; ++attempt) {
        std::this_thread::sleep_for(50ms);
        held = copies_in_memory(launcher.process.pid(), secret);
    }
    ASSERT_GT(held, 0u) << "the typed password never showed up in the scan";

    launcher.xdotool({"key", "--repeat", std::to_string(secret.size()), "BackSpace"});
    launcher.xdotool({"type", secret});
    launcher.xdotool({"mousemove", "--window", launcher.id, "300", "480", "click", "1"});
    // The "Create account" button: the switch, and so all typing before it, is done.
    ASSERT_EQ(launcher.window.wait_for(75, 495, GOLD), GOLD);
    EXPECT_EQ(copies_in_memory(launcher.process.pid(), secret), 0u);
    launcher.xdotool({"key", "Escape", "Escape"});
    EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), 0);
}

// A password pasted into its field and then dropped by switching to
// account creation leaves no copy of itself behind: not in what read the
// clipboard, nor in the queue of typed characters.
TEST(LauncherWindow, APastedPasswordDroppedLeavesNoCopyInTheLaunchersMemory) {
    const std::string secret = "~Kp7Wq~3Zx9L~m4Rt8~Vb2Hn~6Jc5F~d1Gs0~Yh";
    TemporaryFolder folder;
    RunningLauncher launcher(folder.path(), "--preview-interactive");
    ASSERT_EQ(launcher.window.wait_for(400, 285, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
    ClipboardOwner owner(secret);
    ASSERT_TRUE(owner.serving());
    launcher.xdotool({"key", "Tab", "ctrl+v"});
    std::size_t held = 0;
    for (int attempt = 0; attempt < 50 && held == 0; ++attempt) {
        std::this_thread::sleep_for(50ms);
        held = copies_in_memory(launcher.process.pid(), secret);
    }
    ASSERT_GT(held, 0u) << "the pasted password never showed up in the scan";

    launcher.xdotool({"mousemove", "--window", launcher.id, "300", "480", "click", "1"});
    ASSERT_EQ(launcher.window.wait_for(75, 495, GOLD), GOLD);
    EXPECT_EQ(copies_in_memory(launcher.process.pid(), secret), 0u);
    launcher.xdotool({"key", "Escape", "Escape"});
    EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), 0);
}

// Minimised under a window manager, the launcher still ends by its close
// control, and by Escape once it is restored.
TEST(LauncherWindow, AMinimisedLauncherStillEndsByItsCloseControlAndByEscape) {
    WindowManager manager;
    ASSERT_TRUE(manager.running());
    for (const bool close_control : {true, false}) {
        SCOPED_TRACE(close_control ? "close control" : "Escape after restoring");
        TemporaryFolder folder;
        RunningLauncher launcher(folder.path(), "--preview-interactive");
        ASSERT_EQ(launcher.window.wait_for(400, 285, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
        launcher.xdotool({"windowminimize", "--sync", launcher.id});
        if (close_control) {
            EXPECT_TRUE(launcher.window.request_close());
        } else {
            launcher.xdotool({"windowmap", "--sync", launcher.id});
            launcher.xdotool({"windowfocus", "--sync", launcher.id});
            ASSERT_EQ(launcher.window.wait_for(400, 285, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
            launcher.xdotool({"key", "Escape"});
        }
        EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), 0);
        EXPECT_EQ(launcher.process.output(), "");
    }
}

// The launcher makes itself non-dumpable first thing: a crash writes no core
// file, where a dumpable process under the same limits writes one.
TEST(LauncherWindow, ACrashWritesNoCoreFile) {
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &previous), 0);
    rlimit unlimited = previous;
    unlimited.rlim_cur = previous.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &unlimited), 0);
    struct RestoreLimit {
        rlimit limit;
        ~RestoreLimit() { ::setrlimit(RLIMIT_CORE, &limit); }
    } restore{previous};
    const auto holds_a_core = [](const std::filesystem::path& folder) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("core")) {
                return true;
            }
        }
        return false;
    };

    {
        TemporaryFolder folder;
        ChildProcess sleeper("sleep", {"30"}, {.working_folder = folder.path()});
        std::this_thread::sleep_for(100ms);
        ::kill(static_cast<pid_t>(sleeper.pid()), SIGQUIT);
        (void)sleeper.wait(PROCESS_LIMIT);
        if (!sleeper.dumped_core() || !holds_a_core(folder.path())) {
            GTEST_SKIP() << "this machine writes no core files into the crashed process's folder";
        }
    }

    for (const int signal : {SIGQUIT, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryFolder folder;
        // The sanitizer would otherwise turn core dumps off and catch the signals itself.
        RunningLauncher launcher(folder.path(), "--preview-interactive", {},
                                 "disable_coredump=0:handle_segv=0:handle_abort=0");
        ASSERT_EQ(launcher.window.wait_for(400, 285, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
        ::kill(static_cast<pid_t>(launcher.process.pid()), signal);
        EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), std::nullopt);
        EXPECT_EQ(launcher.process.ending_signal(), signal);
        EXPECT_FALSE(launcher.process.dumped_core());
        EXPECT_FALSE(holds_a_core(folder.path()));
    }
}

} // namespace
} // namespace moonvale::testing
