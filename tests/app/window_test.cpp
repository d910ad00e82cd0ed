// The launcher executable in a real window on a private Xvfb display: the
// preview captures, keyboard input through the X server, Escape, resizing.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/child_process.hpp"
#include "launcher/screen/canvas.hpp"
#include "platform/gl/png_codec.hpp"

namespace moonvale::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path LAUNCHER = MOONVALE_LAUNCHER_PATH;
const std::filesystem::path XDOTOOL = "/usr/bin/xdotool";
constexpr auto PROCESS_LIMIT = 30s;

struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr Rgb BACKGROUND{8, 27, 42};
constexpr Rgb GOLD{255, 220, 138};
constexpr Rgb SPLASH_CREAM{255, 243, 212};
constexpr Rgb TRACK{33, 72, 95};
constexpr Rgb FIELD_FILL{13, 39, 57};
constexpr Rgb FIELD_FILL_FOCUSED{18, 51, 74};

class Folder {
public:
    Folder() {
        path = std::filesystem::temp_directory_path() /
               ("moonvale-window-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

Image read_png(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::optional<Image> image = platform::decode_png(bytes, platform::PngChannels::Rgba);
    return image ? std::move(*image) : Image{};
}

Rgb pixel(const Image& image, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * image.channels;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

// The launcher's window on the display, read back through the X server.
class XWindow {
public:
    explicit XWindow(std::string id) : m_display(XOpenDisplay(nullptr)), m_window(std::stoul(id)) {}
    ~XWindow() {
        if (m_display) XCloseDisplay(m_display);
    }
    std::optional<Rgb> pixel_at(int x, int y) {
        XWindowAttributes attributes{};
        if (!m_display || !XGetWindowAttributes(m_display, m_window, &attributes) || x >= attributes.width ||
            y >= attributes.height) {
            return std::nullopt;
        }
        XImage* image = XGetImage(m_display, m_window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return Rgb{static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                   static_cast<int>(value & 0xff)};
    }
    // Polls until the pixel shows the colour (frames are drawn while we wait).
    std::optional<Rgb> wait_for(int x, int y, Rgb expected) {
        std::optional<Rgb> seen;
        for (int i = 0; i < 300 && seen != expected; ++i) {
            seen = pixel_at(x, y);
            if (seen != expected) std::this_thread::sleep_for(10ms);
        }
        return seen;
    }
    // Polls until every sample shows its colour at once (a frame drawn while
    // the window changes size may show a mix); returns what was seen last.
    std::vector<std::optional<Rgb>> wait_for_all(const std::vector<std::pair<Vec2, Rgb>>& samples) {
        std::vector<std::optional<Rgb>> seen(samples.size());
        for (int i = 0; i < 300; ++i) {
            bool all = true;
            for (std::size_t k = 0; k < samples.size(); ++k) {
                seen[k] = pixel_at(static_cast<int>(samples[k].first.x), static_cast<int>(samples[k].first.y));
                all = all && seen[k] == samples[k].second;
            }
            if (all) break;
            std::this_thread::sleep_for(10ms);
        }
        return seen;
    }

private:
    Display* m_display;
    Window m_window;
};

// An interactive launcher and its window.
struct RunningLauncher {
    explicit RunningLauncher(const std::filesystem::path& folder)
        : process(LAUNCHER, {"--preview-interactive"}, folder),
          id(run_to_end(XDOTOOL, {"search", "--sync", "--onlyvisible", "--name", "^Quorl  \\|  Moonvale Duels$"})),
          window(id) {
        while (!id.empty() && (id.back() == '\n')) id.pop_back();
        if (id.find('\n') != std::string::npos) id.erase(id.find('\n'));
    }
    // Keys and typing go to the focused window: without a window manager
    // that is the launcher's.
    void xdotool(const std::vector<std::string>& arguments) { (void)run_to_end(XDOTOOL, arguments); }

    ChildProcess process;
    std::string id;
    XWindow window;
};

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
        {"--preview", "launcher.png", {{75, 457, GOLD}, {228, 502, GOLD}, {400, 370, FIELD_FILL}, {400, 285, FIELD_FILL_FOCUSED}}},
        // the "Create account" button of the account-creation form
        {"--preview-register", "register.png", {{75, 495, GOLD}, {270, 535, GOLD}, {400, 414, FIELD_FILL}}},
        // the progress bar filled to 64% of its 340 units
        {"--preview-update", "updating.png", {{75, 349, GOLD}, {284, 349, GOLD}, {292, 349, TRACK}, {405, 349, TRACK}}},
        // the "PLAY" button
        {"--preview-ready", "ready.png", {{75, 385, GOLD}, {405, 450, GOLD}}},
        // the background around the letters and the arc
        {"--preview-studio", "quorl.png", {{5, 5, BACKGROUND}, {995, 595, BACKGROUND}, {500, 100, BACKGROUND}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        Folder folder;
        ChildProcess launcher(LAUNCHER, {c.argument}, folder.path);
        EXPECT_EQ(launcher.wait(PROCESS_LIMIT), 0);
        EXPECT_EQ(launcher.output(), "");
        const Image image = read_png(folder.path / "target" / c.file);
        ASSERT_EQ(image.width, 1000u);
        ASSERT_EQ(image.height, 600u);
        ASSERT_EQ(image.channels, 4u);
        for (const Sample& s : c.samples) {
            EXPECT_EQ(pixel(image, s.x, s.y), s.color) << "at " << s.x << ", " << s.y;
        }
    }
}

TEST(LauncherWindow, StudioPreviewShowsTheCreamLettersAtRest) {
    Folder folder;
    ChildProcess launcher(LAUNCHER, {"--preview-studio"}, folder.path);
    ASSERT_EQ(launcher.wait(PROCESS_LIMIT), 0);
    const Image image = read_png(folder.path / "target" / "quorl.png");
    ASSERT_EQ(image.width, 1000u);
    int cream = 0;
    int outside = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 1000; ++x) {
            if (pixel(image, x, y) != SPLASH_CREAM) continue;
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
         [](const std::filesystem::path& f) { std::filesystem::create_directories(f / "target" / "launcher.png"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        c.prepare(folder.path);
        ChildProcess launcher(LAUNCHER, {"--preview"}, folder.path);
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
        Folder folder;
        RunningLauncher launcher(folder.path);
        ASSERT_EQ(launcher.window.wait_for(400, 285, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
        if (*c.typed) launcher.xdotool({"type", c.typed});
        launcher.xdotool({"key", "Return", "Return"});
        EXPECT_EQ(launcher.window.wait_for(400, c.focused_y, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
        EXPECT_EQ(launcher.window.pixel_at(400, c.unfocused_y), FIELD_FILL);
        launcher.xdotool({"key", "Escape"});
        EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), 0);
        EXPECT_EQ(launcher.process.output(), "");
    }
}

TEST(LauncherWindow, WideWindowShowsTheBackgroundInItsMargins) {
    Folder folder;
    RunningLauncher launcher(folder.path);
    launcher.xdotool({"windowsize", "--sync", launcher.id, "1200", "600"});
    // The "Login" button moves right by the 100-pixel margin; both margins
    // show the clear colour, to the window's far corner.
    const std::vector<std::pair<Vec2, Rgb>> samples{
        {{175, 457}, GOLD}, {{50, 300}, BACKGROUND}, {{99, 10}, BACKGROUND}, {{1101, 300}, BACKGROUND},
        {{1150, 50}, BACKGROUND}, {{1199, 599}, BACKGROUND}};
    const std::vector<std::optional<Rgb>> seen = launcher.window.wait_for_all(samples);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        EXPECT_EQ(seen[k], samples[k].second) << "at " << samples[k].first.x << ", " << samples[k].first.y;
    }
    launcher.xdotool({"key", "Escape"});
    EXPECT_EQ(launcher.process.wait(PROCESS_LIMIT), 0);
}

} // namespace
} // namespace moonvale::testing
