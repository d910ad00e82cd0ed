#include "launcher/app/frame_driver.hpp"
#include "launcher/app/frame_loop.hpp"
#include "launcher/screen/next_change.hpp"
#include "launcher/screen/palette.hpp"
#include "platform/gl/gl_api.hpp"
#include "platform/gl/window_fixture.hpp"
#include "platform/gl/window_picture_x11.hpp"
#include "support/x_desktop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace moonvale::platform::testing {
namespace {

using moonvale::testing::ClipboardOwner;
using moonvale::testing::CONTINUE;
using moonvale::testing::FakeJobs;
using moonvale::testing::login_line_services;
using moonvale::testing::StubResources;
using moonvale::testing::WindowManager;

// Runs a shell command and returns what it printed.
std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string output;
    if (!pipe) {
        return output;
    }
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        output.append(buffer, n);
    }
    return output;
}

std::string window_id() {
    std::string id = run("xdotool search --sync --name '^Quorl  |  Moonvale Duels$' | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) {
        id.pop_back();
    }
    return id;
}

// Runs frames until `done` says the input has arrived, at most `limit`.
template <typename Done> FrameInput frames_until(WindowShell& shell, Done done, int limit = 300) {
    FrameInput gathered;
    for (int frame = 0; frame < limit; ++frame) {
        FrameInput input = shell.begin_frame();
        shell.end_frame();
        gathered.typed += input.typed;
        gathered.enter = gathered.enter || input.enter;
        gathered.escape = gathered.escape || input.escape;
        gathered.tab = gathered.tab || input.tab;
        gathered.backspace = gathered.backspace || input.backspace;
        gathered.space = gathered.space || input.space;
        gathered.any_key = gathered.any_key || input.any_key;
        gathered.left_click = gathered.left_click || input.left_click;
        gathered.pointer_x = input.pointer_x;
        gathered.pointer_y = input.pointer_y;
        if (done(gathered)) {
            break;
        }
    }
    return gathered;
}

using WindowShellTest = WindowTest;

TEST_F(WindowShellTest, OpensWithTitleSizeIconsAndMultisampling) {
    GLFWwindow* window = shell().glfw_window();
    int width = 0, height = 0;
    glfwGetWindowSize(window, &width, &height);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_RESIZABLE), GLFW_TRUE);
    const int version = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR) * 10 +
                        glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MINOR);
    EXPECT_GE(version, 33);
    EXPECT_EQ(glfwGetWindowAttrib(window, GLFW_OPENGL_PROFILE), GLFW_OPENGL_CORE_PROFILE);
    // Frames are drawn with four samples a pixel and resolved once, onto a
    // window of one sample.
    (void)shell().begin_frame();
    GLint samples = 0;
    gl::api.GetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    gl::api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl::api.GetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 0);
    shell().end_frame();
    EXPECT_TRUE(shell().is_open());

    const FrameInput input = frames_until(shell(), [](const FrameInput&) { return true; });
    (void)input;
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    const std::string name = run("xprop -id " + id + " _NET_WM_NAME");
    EXPECT_NE(name.find("\"Quorl  |  Moonvale Duels\""), std::string::npos) << name;

    const std::string icons = run("xprop -id " + id + " _NET_WM_ICON");
    std::vector<std::string> sizes;
    const std::regex size_pattern(R"(Icon \((\d+) x (\d+)\))");
    for (auto it = std::sregex_iterator(icons.begin(), icons.end(), size_pattern);
         it != std::sregex_iterator(); ++it) {
        sizes.push_back((*it)[1].str() + "x" + (*it)[2].str());
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"16x16", "32x32", "64x64"}));
}

TEST_F(WindowShellTest, FirstFrameReportsSizeScaleAndAClockThatRuns) {
    const FrameInput first = shell().begin_frame();
    shell().end_frame();
    const FrameInput second = shell().begin_frame();
    shell().end_frame();
    EXPECT_EQ(first.drawable_width, 1000.0f);
    EXPECT_EQ(first.drawable_height, 600.0f);
    EXPECT_EQ(first.dpi_scale, 1.0f);
    EXPECT_GE(first.time, 0.0);
    EXPECT_GT(second.time, first.time);
    EXPECT_TRUE(first.typed.empty());
    EXPECT_FALSE(first.escape || first.enter || first.left_click || first.any_key);
}

// Typing goes through a keyboard layout that has "é" on a key of its own:
// characters that xdotool must map onto a spare key first are not seen by
// GLFW, which reads the key map only when it starts.
class TypingTest : public WindowTest {
  protected:
    void SetUp() override {
        run("setxkbmap -layout fr");
        WindowTest::SetUp();
    }
    void TearDown() override { run("setxkbmap -layout us"); }
};

TEST_F(TypingTest, TypedCharactersKeysAndClicksReachTheFrame) {
    (void)frames_until(shell(), [](const FrameInput&) { return true; });
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());

    run("xdotool type --delay 30 'ab\xC3\xA9' && xdotool key Tab BackSpace Return");
    FrameInput typed = frames_until(shell(), [](const FrameInput& f) { return f.enter; });
    EXPECT_EQ(typed.typed, U"ab\u00e9");
    EXPECT_TRUE(typed.tab);
    EXPECT_TRUE(typed.backspace);
    EXPECT_TRUE(typed.enter);
    EXPECT_TRUE(typed.any_key);
    EXPECT_FALSE(typed.escape);

    run("xdotool mousemove --window " + id + " 300 200 click 1");
    const FrameInput clicked = frames_until(shell(), [](const FrameInput& f) { return f.left_click; });
    EXPECT_TRUE(clicked.left_click);
    EXPECT_EQ(clicked.pointer_x, 300.0f);
    EXPECT_EQ(clicked.pointer_y, 200.0f);

    run("xdotool key Escape");
    const FrameInput escaped = frames_until(shell(), [](const FrameInput& f) { return f.escape; });
    EXPECT_TRUE(escaped.escape);
    EXPECT_TRUE(escaped.typed.empty());
}

// A key held down reaches the frames as the X server repeats it: Backspace
// once per repeat, as in any text field, every other key only once.
TEST_F(WindowShellTest, HeldBackspaceRepeatsAndOtherHeldKeysCountOnce) {
    (void)frames_until(shell(), [](const FrameInput&) { return true; });
    // The server's own repeat (after 660 ms, 25 a second by default): a key
    // held for 1.5 s repeats about 20 times.
    struct Case {
        const char* key;
        bool FrameInput::* pressed;
        bool repeats;
    };
    for (const Case& c : {Case{"BackSpace", &FrameInput::backspace, true},
                          Case{"Return", &FrameInput::enter, false}, Case{"Tab", &FrameInput::tab, false}}) {
        SCOPED_TRACE(c.key);
        run(std::string("xdotool keydown ") + c.key + " sleep 1.5 keyup " + c.key);
        int pressed = 0;
        for (int frame = 0; frame < 120; ++frame) {
            const FrameInput input = shell().begin_frame();
            shell().end_frame();
            pressed += input.*c.pressed ? 1 : 0;
        }
        if (c.repeats) {
            EXPECT_GT(pressed, 2);
        } else {
            EXPECT_EQ(pressed, 1);
        }
    }
}

// Ctrl+V and Shift+Insert queue the clipboard's characters behind the key
// that pasted them: at most 4096 bytes of it, cut before a character the
// limit splits, bytes that are not UTF-8 dropped. Return after the paste
// marks the end of what it queued.
TEST_F(WindowShellTest, PasteQueuesAtMost4096BytesOfTheClipboardAsCharacters) {
    (void)frames_until(shell(), [](const FrameInput&) { return true; });
    struct Case {
        const char* name;
        std::optional<std::string> clipboard; // nullopt: nobody owns the clipboard
        const char* chord;
        std::u32string typed;
    };
    const Case cases[] = {
        {"text", "pib wick\xC3\xA9\n", "ctrl+v", U"pib wick\u00e9\n"},
        {"Shift+Insert", "Ab3~", "shift+Insert", U"Ab3~"},
        {"longer than the limit", std::string(5000, 'a'), "ctrl+v", std::u32string(4096, U'a')},
        {"a character split by the limit",
         std::string(4095, 'a') + "\xC3\xA9"
                                  "b",
         "ctrl+v", std::u32string(4095, U'a')},
        {"a transfer in pieces", std::string(3 << 20, 'q'), "ctrl+v", std::u32string(4096, U'q')},
        {"bytes that are not UTF-8",
         "a\xFF"
         "b\xC3",
         "ctrl+v", U"ab"},
        {"no owner", std::nullopt, "ctrl+v", U""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ClipboardOwner> owner;
        if (c.clipboard) {
            owner.emplace(*c.clipboard);
            ASSERT_TRUE(owner->serving());
        }
        run(std::string("xdotool key ") + c.chord + " Return");
        const FrameInput pasted = frames_until(shell(), [](const FrameInput& f) { return f.enter; });
        EXPECT_TRUE(pasted.enter);
        EXPECT_TRUE(pasted.any_key);
        EXPECT_EQ(pasted.typed.size(), c.typed.size());
        EXPECT_TRUE(pasted.typed == c.typed);
        EXPECT_FALSE(pasted.tab || pasted.space) << "pasted white space is characters, never keys";
    }
}

// A paste of a text larger than one piece of the owner's incremental
// transfer takes the transfer to its end: the clipboard serves a second
// paste, and then another program, the whole text.
TEST_F(WindowShellTest, ALargePasteLeavesTheClipboardServingEveryProgram) {
    (void)frames_until(shell(), [](const FrameInput&) { return true; });
    const std::string text = std::string(3 << 20, 'q') + "end";
    ClipboardOwner owner(text);
    ASSERT_TRUE(owner.serving());
    for (const char* paste : {"first", "second"}) {
        SCOPED_TRACE(paste);
        run("xdotool key ctrl+v Return");
        const FrameInput pasted = frames_until(shell(), [](const FrameInput& f) { return f.enter; });
        EXPECT_TRUE(pasted.enter);
        EXPECT_TRUE(pasted.typed == std::u32string(4096, U'q')) << pasted.typed.size() << " characters";
    }
    EXPECT_TRUE(run("xclip -o -selection clipboard") == text) << "the owner no longer serves the whole text";
}

// The clipboard is read off the frame: while its owner does not answer,
// frames go on, and the keys pressed after the paste wait behind it. An
// owner that answers late has its text land where it was pasted, before
// those keys; one that never answers gives nothing, and the keys come once
// the read has given up.
TEST_F(WindowShellTest, FramesGoOnWhileTheClipboardsOwnerDoesNotAnswer) {
    (void)frames_until(shell(), [](const FrameInput&) { return true; });
    for (const bool answers_late : {true, false}) {
        SCOPED_TRACE(answers_late ? "an owner that answers late" : "an owner that never answers");
        ClipboardOwner owner("late\xC3\xA9 text");
        ASSERT_TRUE(owner.serving());
        owner.stop();
        run("xdotool key ctrl+v Return");
        FrameInput early =
            frames_until(shell(), [&](const FrameInput&) { return shell().pastes_waiting() > 0; });
        ASSERT_EQ(shell().pastes_waiting(), 1u);
        const std::uint64_t shown = shell().frames_shown();
        const FrameInput waiting = frames_until(shell(), [](const FrameInput&) { return false; }, 30);
        EXPECT_EQ(shell().frames_shown() - shown, 30u);
        EXPECT_EQ(shell().pastes_waiting(), 1u) << "the owner answered while it was stopped";
        EXPECT_TRUE(early.typed.empty() && waiting.typed.empty());
        EXPECT_FALSE(early.enter || waiting.enter) << "Return overtook the paste before it";
        if (answers_late) {
            owner.resume();
        }
        const FrameInput late = frames_until(shell(), [](const FrameInput& f) { return f.enter; });
        EXPECT_TRUE(late.enter);
        EXPECT_EQ(shell().pastes_waiting(), 0u);
        EXPECT_TRUE(late.typed == (answers_late ? std::u32string(U"late\u00e9 text") : std::u32string()))
            << late.typed.size() << " characters";
    }
}

// Input discarded while the clipboard is read (a job starts, the splash
// ends) drops the paste too: its text, arriving later, never reaches a frame.
TEST_F(WindowShellTest, APasteWhoseInputIsDiscardedNeverArrives) {
    (void)frames_until(shell(), [](const FrameInput&) { return true; });
    ClipboardOwner owner("dropped");
    ASSERT_TRUE(owner.serving());
    owner.stop();
    run("xdotool key ctrl+v");
    bool pressed = false;
    for (int frame = 0; frame < 300 && !pressed; ++frame) {
        FrameInput input = shell().begin_frame();
        pressed = input.any_key;
        if (pressed) {
            EXPECT_EQ(shell().pastes_waiting(), 1u);
            input.discard_queued_input();
        }
        shell().end_frame();
    }
    ASSERT_TRUE(pressed);
    owner.resume();
    run("xdotool key Return");
    const FrameInput after = frames_until(shell(), [](const FrameInput& f) { return f.enter; });
    EXPECT_TRUE(after.enter);
    EXPECT_TRUE(after.typed.empty()) << after.typed.size() << " characters";
    EXPECT_EQ(shell().pastes_waiting(), 0u);
}

// The launcher's frame loop on the real window, one pass per frame as the
// launcher runs it.
class LauncherWindowTest : public WindowTest {
  protected:
    // Runs passes until `done` holds for the Launcher (at most 600 passes);
    // false when it never did or the loop ended.
    template <typename Done> bool run_until(FrameLoop& loop, Done done) {
        for (int pass = 0; pass < 600; ++pass) {
            m_last_input = shell().begin_frame();
            const FrameOutcome outcome = loop.frame(m_last_input, shell().canvas(), m_resources);
            shell().end_frame();
            if (outcome.kind != FrameOutcome::Kind::Continue) {
                return false;
            }
            if (done(loop.launcher())) {
                return true;
            }
        }
        return false;
    }
    // One more pass whose frame is captured.
    Image captured_pass(FrameLoop& loop) {
        m_last_input = shell().begin_frame();
        (void)loop.frame(m_last_input, shell().canvas(), m_resources);
        Image image = shell().capture_frame();
        shell().end_frame();
        return image;
    }

    // One pass as the launcher runs it: the frame shown only when the loop
    // drew one, and the wait until its next change.
    FrameOutcome scheduled_pass(FrameLoop& loop) {
        m_last_input = shell().begin_frame();
        const FrameOutcome outcome = loop.frame(m_last_input, shell().canvas(), m_resources);
        shell().end_frame(FramePlan{loop.schedule().drawn, loop.schedule().next_change});
        return outcome;
    }

    StubResources m_resources;
};

// An idle form with the focus in the name field shows only the frames its
// moving parts need: the caret's toggles (every pi / 5 s) and the sparkles'
// steps of half a pixel, none of which moves faster than 5.6 units a second,
// so that at scale 1 no two sparkle steps come closer than 0.5 / 5.6 s.
TEST_F(LauncherWindowTest, AnIdleFormShowsOnlyTheFramesItsMovingPartsNeed) {
    FrameLoop loop("--preview-idle");
    (void)scheduled_pass(loop);
    const double start = m_last_input.time;
    const std::uint64_t shown_before = shell().frames_shown();
    constexpr double SPAN = 5.0;
    for (int pass = 0; pass < 2000 && m_last_input.time - start < SPAN; ++pass) {
        ASSERT_EQ(scheduled_pass(loop), CONTINUE);
    }
    const double span = m_last_input.time - start;
    ASSERT_GE(span, SPAN);
    const double caret_toggles = span / (std::numbers::pi / 5);
    const double sparkle_steps = span / (0.5 / (3.5 * 1.6));
    const auto shown = static_cast<double>(shell().frames_shown() - shown_before);
    EXPECT_LE(shown, caret_toggles + sparkle_steps + 2) << "over " << span << " s";
    EXPECT_GE(shown, caret_toggles - 1) << "the caret blinks";
    // At the display's rate the same span would have shown about 300 frames.
}

// A key pressed while the loop waits is taken and shown by the next pass;
// typed quickly, every character arrives.
TEST_F(LauncherWindowTest, AKeyPressIsShownInTheFrameThatTakesIt) {
    FrameLoop loop("--preview-idle");
    for (int pass = 0; pass < 5; ++pass) {
        (void)scheduled_pass(loop);
    }
    run("xdotool type --delay 0 pibwick");
    bool shown_at_once = false;
    for (int pass = 0; pass < 600 && loop.launcher().form.player_name.empty(); ++pass) {
        const std::uint64_t before = shell().frames_shown();
        (void)scheduled_pass(loop);
        if (!loop.launcher().form.player_name.empty()) {
            shown_at_once = loop.schedule().drawn && shell().frames_shown() == before + 1;
        }
    }
    EXPECT_TRUE(shown_at_once);
    ASSERT_TRUE(run_until(loop, [](const Launcher& l) { return l.form.player_name == "pibwick"; }));
}

// The system showing the window again (unmapped and mapped: an expose) asks
// for the picture anew, and the pass that hears it draws and shows it.
TEST_F(LauncherWindowTest, AnExposedWindowIsDrawnAgain) {
    FrameLoop loop("--preview-idle");
    for (int pass = 0; pass < 5; ++pass) {
        (void)scheduled_pass(loop);
    }
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    run("xdotool windowunmap --sync " + id + " windowmap --sync " + id);
    bool repainted = false;
    for (int pass = 0; pass < 600 && !repainted; ++pass) {
        const std::uint64_t before = shell().frames_shown();
        (void)scheduled_pass(loop);
        repainted = m_last_input.repaint;
        if (repainted) {
            EXPECT_TRUE(loop.schedule().drawn);
            EXPECT_EQ(shell().frames_shown(), before + 1);
        }
    }
    EXPECT_TRUE(repainted);
}

// Frames shown box by box (only what changed since the frame before) leave
// the window showing exactly the frame drawn: the X server's picture of the
// window equals the frame's capture after each frame of an idle form, after
// a resize and after an expose.
TEST_F(LauncherWindowTest, TheWindowShowsEachFrameWhetherShownWholeOrBoxByBox) {
    FrameLoop loop("--preview-idle");
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    int compared = 0;
    // One pass as the launcher runs it; a frame it shows is compared with
    // the window, unless it was drawn at another size than the window has.
    bool resizing = false;
    const auto pass = [&](const std::string& when) {
        m_last_input = shell().begin_frame();
        ASSERT_EQ(loop.frame(m_last_input, shell().canvas(), m_resources), CONTINUE);
        const FramePlan plan{loop.schedule().drawn, loop.schedule().next_change};
        Image frame;
        if (plan.drawn) {
            frame = shell().capture_frame();
        }
        shell().end_frame(plan);
        if (!plan.drawn) {
            return;
        }
        const std::optional<Image> seen = window_picture(shell().glfw_window());
        ASSERT_TRUE(seen.has_value()) << when;
        if (resizing && seen->width != frame.width) {
            return;
        }
        ASSERT_EQ(seen->width, frame.width) << when;
        ASSERT_EQ(seen->height, frame.height) << when;
        // How many pixels differ, and the box around them.
        std::size_t differing = 0;
        std::uint32_t left = seen->width, top = seen->height, right = 0, bottom = 0;
        for (std::uint32_t y = 0; y < seen->height; ++y) {
            for (std::uint32_t x = 0; x < seen->width; ++x) {
                if (pixel_at(*seen, x, y) != pixel_at(frame, x, y)) {
                    ++differing;
                    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
                    bottom = std::max(bottom, y);
                }
            }
        }
        EXPECT_EQ(differing, 0u) << "pixels of the window that are not the frame's, " << when << ", within ("
                                 << left << ", " << top << ") to (" << right << ", " << bottom << ")";
        ++compared;
    };
    for (int i = 0; i < 30 && !HasFatalFailure(); ++i) {
        pass("idle, pass " + std::to_string(i));
    }
    EXPECT_GE(shell().frames_shown_in_boxes(), 10u) << "the idle frames were shown box by box";

    // Until the window's own event tells the shell its new size, frames
    // are drawn at the size before.
    resizing = true;
    glfwSetWindowSize(shell().glfw_window(), 1200, 650);
    for (int i = 0; i < 200 && !HasFatalFailure() && m_last_input.drawable_width != 1200; ++i) {
        pass("the first frame at the new size");
    }
    resizing = false;
    ASSERT_EQ(m_last_input.drawable_width, 1200);
    for (int i = 0; i < 15 && !HasFatalFailure(); ++i) {
        pass("after the resize, pass " + std::to_string(i));
    }

    run("xdotool windowunmap --sync " + id + " windowmap --sync " + id);
    for (int i = 0; i < 15 && !HasFatalFailure(); ++i) {
        pass("after an expose, pass " + std::to_string(i));
    }
    EXPECT_GE(compared, 40);
}

// A minimised window waits without any time-out; a job's message wakes it
// (the channel calls the shell's waker), and the pass applies the message.
TEST_F(LauncherWindowTest, AJobMessageWakesAWaitingLoop) {
    WindowManager manager;
    ASSERT_TRUE(manager.running());
    std::optional<JobSender> sender;
    LauncherServices services = login_line_services([&](WorkerJob) {
        JobChannel channel = JobChannel::open(shell().waker());
        sender.emplace(std::move(channel.sender));
        return std::move(channel.receiver);
    });
    services.wake = shell().waker();
    FrameLoop loop("--login-stdin", std::move(services));
    for (int pass = 0; pass < 600 && !loop.launcher().job; ++pass) {
        (void)scheduled_pass(loop);
    }
    ASSERT_TRUE(sender.has_value());
    const std::string id = window_id();
    run("xdotool windowminimize --sync " + id);
    for (int pass = 0; pass < 600 && m_last_input.shown; ++pass) {
        m_last_input = shell().begin_frame();
        (void)loop.frame(m_last_input, shell().canvas(), m_resources);
        if (m_last_input.shown) {
            shell().end_frame(FramePlan{loop.schedule().drawn, loop.schedule().next_change});
        }
    }
    ASSERT_FALSE(m_last_input.shown);
    ASSERT_EQ(loop.schedule().next_change, NO_CHANGE);

    // A stuck wait is ended by this guard, which the test then reports.
    std::atomic<bool> rescued{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)sender->send(event::Status{Message::DownloadingGame, 0.5f});
        for (int tick = 0; tick < 300 && !done; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!done) {
            rescued = true;
            shell().waker()();
        }
    });
    // Each round waits as the last pass asked, then runs the next pass;
    // other window events may end a wait first.
    for (int round = 0; round < 50 && loop.launcher().status.fraction != 0.5f; ++round) {
        shell().end_frame(FramePlan{loop.schedule().drawn, loop.schedule().next_change});
        m_last_input = shell().begin_frame();
        ASSERT_EQ(loop.frame(m_last_input, shell().canvas(), m_resources), CONTINUE);
    }
    done = true;
    worker.join();
    EXPECT_EQ(loop.launcher().status.fraction, 0.5f);
    EXPECT_FALSE(rescued) << "the message did not wake the loop";
}

// A paste lands in the focused field exactly as typing would: characters
// the field refuses (line breaks and tabs among them) are dropped, its byte
// limit holds, and nothing submits or moves the focus. Tab after the paste
// shows that all of it has been handled.
TEST_F(LauncherWindowTest, PasteFillsTheFocusedFieldByTheFieldsRules) {
    (void)frames_until(shell(), [](const FrameInput&) { return true; });
    struct Case {
        const char* name;
        std::string clipboard;
        const char* keys; // before the paste: to the field
        const char* chord;
        std::string FormState::* field;
        std::uint32_t focus;
        std::string expected;
    };
    const Case cases[] = {
        {"player name", "pib-wick \xC3\xA9_42", "", "ctrl+v", &FormState::player_name, 0, "pibwick_42"},
        {"password with line breaks and a tab", "moon pass\n42\t!\r\n", "Tab", "shift+Insert",
         &FormState::password, 1, "moon pass42!"},
        {"password longer than the field", std::string(300, '~') + "end", "Tab", "ctrl+v",
         &FormState::password, 1, std::string(96, '~')},
        {"confirmation", "c0nfirm\xE2\x82\xAC-me\n", "Tab Tab Tab Return Tab Tab", "ctrl+v",
         &FormState::confirm_password, 2, "c0nfirm-me"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameLoop loop("--preview-interactive");
        ASSERT_TRUE(run_until(loop, [](const Launcher&) { return true; }));
        ClipboardOwner owner(c.clipboard);
        ASSERT_TRUE(owner.serving());
        if (*c.keys) {
            run(std::string("xdotool key ") + c.keys);
        }
        ASSERT_TRUE(run_until(loop, [&](const Launcher& l) { return l.form.focus == c.focus; }));
        run(std::string("xdotool key ") + c.chord + " Tab");
        EXPECT_TRUE(run_until(loop, [&](const Launcher& l) { return l.form.focus == c.focus + 1; }));
        const FormState& form = loop.launcher().form;
        EXPECT_EQ(form.*c.field, c.expected);
        EXPECT_EQ(form.message, std::nullopt);
        EXPECT_FALSE(loop.launcher().job) << "a pasted line break never submits";
    }
}

// A paste while the splash shows or a job runs is discarded like any other
// input: the Ctrl+V that ends the splash types nothing, and nothing pasted
// during a job reaches the form it returns to.
TEST_F(LauncherWindowTest, PasteDuringTheSplashOrAJobIsDiscarded) {
    ClipboardOwner owner("xyzzy");
    ASSERT_TRUE(owner.serving());
    const auto holds_paste = [](const FormState& form) {
        return form.player_name.find("xyzzy") != std::string::npos ||
               form.password.find("xyzzy") != std::string::npos;
    };

    FrameLoop splash("");
    ASSERT_TRUE(run_until(splash, [](const Launcher&) { return true; }));
    ASSERT_TRUE(splash.in_splash());
    run("xdotool key ctrl+v");
    ASSERT_TRUE(run_until(splash, [&](const Launcher&) { return !splash.in_splash(); }));
    for (int pass = 0; pass < 10; ++pass) {
        (void)run_until(splash, [](const Launcher&) { return true; });
    }
    EXPECT_FALSE(holds_paste(splash.launcher().form));

    FakeJobs jobs;
    LauncherServices services = login_line_services(jobs.starter());
    FrameLoop busy("--login-stdin", std::move(services));
    ASSERT_TRUE(run_until(busy, [](const Launcher& l) { return l.job.has_value(); }));
    run("xdotool key ctrl+v");
    for (int pass = 0; pass < 10; ++pass) {
        (void)run_until(busy, [](const Launcher&) { return true; });
    }
    ASSERT_TRUE(jobs.send(event::Failed{Message::CannotReachSignInService}));
    ASSERT_TRUE(run_until(busy, [](const Launcher& l) { return !l.job.has_value(); }));
    for (int pass = 0; pass < 10; ++pass) {
        (void)run_until(busy, [](const Launcher&) { return true; });
    }
    EXPECT_FALSE(holds_paste(busy.launcher().form));
    // The same paste once the form shows lands in its focused field.
    run("xdotool key ctrl+v");
    EXPECT_TRUE(run_until(busy, [&](const Launcher& l) { return holds_paste(l.form); }));
}

// While the window is minimised the shell swaps nothing, yet each pass
// takes the job's messages: a job that ends meanwhile shows its result in
// the first frame after the window is restored.
TEST_F(LauncherWindowTest, MinimisedWindowSwapsNothingWhileItsJobEnds) {
    WindowManager manager;
    ASSERT_TRUE(manager.running());
    FakeJobs jobs;
    LauncherServices services = login_line_services(jobs.starter());
    FrameLoop loop("--login-stdin", std::move(services));
    ASSERT_TRUE(run_until(loop, [](const Launcher& l) { return l.job.has_value(); }));
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());

    run("xdotool windowminimize --sync " + id);
    ASSERT_TRUE(run_until(loop, [&](const Launcher&) { return !m_last_input.shown; }));
    const std::uint64_t shown_before = shell().frames_shown();
    ASSERT_TRUE(jobs.send(event::Status{Message::DownloadingGame, 0.5f}));
    ASSERT_TRUE(run_until(loop, [](const Launcher& l) { return l.status.fraction == 0.5f; }));
    ASSERT_TRUE(
        jobs.send(event::Ready{ReadyToPlay{GameTicket{"pibwick", std::string(64, 'a')}, "0.1.6", "game.exe",
                                           Artifact{std::string(64, '0'), 1}, MonotonicClock::now()}}));
    ASSERT_TRUE(run_until(loop, [](const Launcher& l) { return l.ready.has_value(); }));
    for (int pass = 0; pass < 10; ++pass) {
        (void)run_until(loop, [](const Launcher&) { return true; });
    }
    EXPECT_EQ(shell().frames_shown(), shown_before) << "frames swapped while minimised";

    run("xdotool windowmap --sync " + id);
    ASSERT_TRUE(run_until(loop, [&](const Launcher&) { return m_last_input.shown; }));
    EXPECT_GT(shell().frames_shown(), shown_before);
    const Image restored = captured_pass(loop);
    EXPECT_EQ(pixel_at(restored, 75, 385), byte_colour(GOLD)) << "the PLAY button of the ready view";
}

} // namespace
} // namespace moonvale::platform::testing
