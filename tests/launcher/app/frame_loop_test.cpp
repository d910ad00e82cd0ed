/*
 * Steps the frame loop with hand-built frames and checks the outcome it returns, what reached the
 * recording canvas and the launcher state it leaves. Frame times are plain numbers chosen by each
 * test, so splash and redraw timing need no real waiting, apart from a short polling sleep where a
 * login line is read on a thread. Job events are sent by the tests through a fake starter. The
 * later tests pass in requests from assistive technology and read back the description of the
 * screen. Each step empties the canvas first, so drawing must be checked before the next step.
 */
#include "launcher/app/frame_driver.hpp"
#include "launcher/screen/splash.hpp"
#include "support/input_events.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>

namespace moonvale::testing {
namespace {

TEST(SplashPhase, EndsAtTheSinglePrecisionDurationCountedFromTheFirstFrame) {
    // 2.1f is 2.09999990463... in double precision.
    const double start = 5.0;
    // Starting at 5.0 tells a clock counted from the first frame apart from one counted from zero,
    // which would be past the limit of about 2.1 at once.
    Driver driver("");
    EXPECT_EQ(driver.step(idle_frame(start)), CONTINUE);
    EXPECT_TRUE(driver.loop.in_splash());
    EXPECT_FALSE(drew_main_screen(driver.canvas));
    EXPECT_EQ(driver.step(idle_frame(start + 2.0999998)), CONTINUE);
    EXPECT_TRUE(driver.loop.in_splash());
    // The float duration has 24 significant bits, so adding it to 5.0 is exact in double precision
    // and rounding cannot leave this frame just short of the limit. The frame before it, at
    // 2.0999998 seconds, is about a ten-millionth of a second too early.
    EXPECT_EQ(driver.step(idle_frame(start + static_cast<double>(SPLASH_DURATION))), CONTINUE);
    EXPECT_FALSE(driver.loop.in_splash());
    EXPECT_TRUE(drew_main_screen(driver.canvas));
    EXPECT_FALSE(driver.canvas.warmed_sizes(std::nullopt).empty())
        << "the built-in font is warmed in the set-up";
}

TEST(SplashPhase, KeyOrClickEndsItInThatFrameWithoutReachingTheForm) {
    struct Case {
        const char* name;
        FrameInput ending;
    };
    // The key frame carries a character and Enter together, so a leak into the form would show
    // either as a "q" in the name or as the message of a submission.
    FrameInput key = typing_frame(0.5, U"q");
    key.enter = true;
    FrameInput click = click_frame(0.5, 100, 285); // over the player-name field
    click.typed = U"q";
    for (const Case& c : {Case{"key", key}, Case{"click", click}}) {
        SCOPED_TRACE(c.name);
        Driver driver("");
        EXPECT_EQ(driver.step(idle_frame(0.0)), CONTINUE);
        EXPECT_EQ(driver.step(c.ending), CONTINUE);
        EXPECT_FALSE(driver.loop.in_splash());
        EXPECT_TRUE(drew_main_screen(driver.canvas)) << "set-up and first main frame run in the same frame";
        const FormState& form = driver.loop.launcher().form;
        EXPECT_EQ(form.player_name, "");
        EXPECT_EQ(form.message, std::nullopt) << "the Enter that ended the splash did not submit";
        // The very next frame's text arrives in the player name, so only the input of the ending
        // frame is dropped and the form is live straight after it.
        EXPECT_EQ(driver.step(typing_frame(0.6, U"pib")), CONTINUE);
        EXPECT_EQ(driver.loop.launcher().form.player_name, "pib");
    }
}

// Through the shell's queue: a burst typed during the splash is cut into
// frames, and the key that ends the splash must take the rest with it.
TEST(SplashPhase, TheKeyThatEndsItDiscardsTheWholeBurstHeldBackInTheQueue) {
    // Had the rest of the burst stayed queued, the Tab would have moved the focus to 1 and the "y"
    // would have landed in the password. The five further frames give any held-back event the
    // chance to come out before the form is checked.
    platform::InputQueue queue;
    Driver driver("");
    EXPECT_EQ(driver.step(queued_frame(queue, 0.0)), CONTINUE);
    push_all(queue, {typed_events(U"x"), {key_event(InputKind::Tab)}, typed_events(U"y")});
    double t = 0.1;
    EXPECT_EQ(driver.step(queued_frame(queue, t)), CONTINUE);
    EXPECT_FALSE(driver.loop.in_splash());
    for (int frame = 0; frame < 5; ++frame) {
        t += 0.02;
        EXPECT_EQ(driver.step(queued_frame(queue, t)), CONTINUE);
    }
    const FormState& form = driver.loop.launcher().form;
    EXPECT_EQ(form.player_name, "");
    EXPECT_EQ(form.password, "");
    EXPECT_EQ(form.focus, 0u) << "the Tab was dropped too";
}

TEST(SplashPhase, EscapeDuringTheSplashOnlyEndsTheSplash) {
    Driver driver("");
    // The first Escape is used up by the splash and the loop continues; the second one meets the
    // sign-in view, where Escape ends the launcher.
    EXPECT_EQ(driver.step(key_frame(0.0, Key::Escape)), CONTINUE);
    EXPECT_FALSE(driver.loop.in_splash());
    EXPECT_EQ(driver.step(key_frame(0.1, Key::Escape)), END);
}

TEST(FrameLoop, EveryOtherArgumentStartsWithAMainScreenFrame) {
    // Near misses such as "--Resume" and "-" stand beside the real arguments, since all of them
    // must skip the splash and show the sign-in form at once.
    for (const char* argument : {"--preview-x", "--resume", "--login-stdin", "--Resume", "other", "-"}) {
        SCOPED_TRACE(argument);
        Driver driver(argument);
        EXPECT_EQ(driver.step(idle_frame(0.0)), CONTINUE);
        EXPECT_FALSE(driver.loop.in_splash());
        EXPECT_TRUE(drew_main_screen(driver.canvas));
        EXPECT_TRUE(drew_text(driver.canvas, "Login"));
    }
}

TEST(FrameLoop, EscapeEndsTheSignInViewButLeavesTheAccountCreationView) {
    Driver driver("other");
    // Without a splash to end, the first frame's typed text already goes into the player name. It
    // is kept through the change to the account view and back, which is checked after the Escape.
    EXPECT_EQ(driver.step(typing_frame(0.0, U"pibwick")), CONTINUE);
    EXPECT_EQ(driver.step(click_frame(0.1, 300, 480)), CONTINUE); // "Register"
    ASSERT_TRUE(driver.loop.launcher().form.register_view);
    EXPECT_TRUE(drew_text(driver.canvas, "Create account"));

    EXPECT_EQ(driver.step(key_frame(0.2, Key::Escape)), CONTINUE);
    const FormState& form = driver.loop.launcher().form;
    EXPECT_FALSE(form.register_view);
    // Coming back puts the focus on the password, index 1, rather than on the name at index 0.
    EXPECT_EQ(form.focus, 1u);
    EXPECT_EQ(form.player_name, "pibwick");
    EXPECT_TRUE(drew_text(driver.canvas, "Login"));

    EXPECT_EQ(driver.step(key_frame(0.3, Key::Escape)), END);
}

TEST(FrameLoop, PointerIsMappedThroughTheFitOfAWideWindow) {
    Driver driver("other");
    FrameInput input = click_frame(0.0, 100 + 70, 285); // 1200 x 600: 100 pixels of margin on each side
    input.drawable_width = 1200;
    EXPECT_EQ(driver.step(input), CONTINUE);
    // The 600 pixels of height fit at scale 1, so only x shifts: window x 170 less the left margin
    // of (1200 - 1000) / 2 = 100 gives 70.
    EXPECT_FLOAT_EQ(driver.loop.launcher().mouse.x, 70.0f);
    EXPECT_FLOAT_EQ(driver.loop.launcher().mouse.y, 285.0f);

    // A size of zero leaves no usable scale for the pointer mapping, so this frame sends a click
    // and a character along with it to show that the loop still carries on.
    FrameInput zero = click_frame(0.1, 0, 0);
    zero.drawable_width = 0;
    zero.drawable_height = 0;
    zero.typed = U"a";
    EXPECT_EQ(driver.step(zero), CONTINUE) << "a zero-sized window neither hits nor fails";
    EXPECT_EQ(driver.loop.launcher().form.focus, 0u);
}

TEST(PreviewModes, CaptureTheFirstFrameOfTheirScreen) {
    struct Case {
        const char* argument;
        std::string_view file;
        bool main_screen;
        bool register_view;
        const char* shown; // a text only this screen draws
    };
    const Case cases[] = {
        {"--preview", "target/launcher.png", true, false, "Login"},
        {"--preview-register", "target/register.png", true, true, "Create account"},
        {"--preview-update", "target/updating.png", true, false, "64%"},
        {"--preview-ready", "target/ready.png", true, false, "pibwick"},
        {"--preview-studio", "target/quorl.png", false, false, nullptr},
    };
    // A key or a click that arrives with the first frame changes nothing:
    // the frame is still captured (the studio splash does not end on it).
    FrameInput key = key_frame(3.0, Key::Space);
    key.typed = U"q";
    const std::pair<const char*, FrameInput> first_frames[] = {
        {"no input", idle_frame(3.0)}, {"a key", key}, {"a click", click_frame(3.0, 100, 285)}};
    // Three first frames times five previews make fifteen runs. Each needs a new driver because
    // the capture belongs to the first frame of a loop.
    for (const auto& [input_name, first] : first_frames) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.argument) + " with " + input_name);
            Driver driver(c.argument);
            EXPECT_EQ(driver.step(first), (FrameOutcome{FrameOutcome::Kind::Capture, c.file}));
            EXPECT_EQ(drew_main_screen(driver.canvas), c.main_screen);
            // The studio preview is the one case that stays in the splash, even when its first
            // frame brings a key or a click that would end the ordinary splash.
            EXPECT_EQ(driver.loop.in_splash(), !c.main_screen);
            if (c.main_screen) {
                EXPECT_EQ(driver.loop.launcher().form.register_view, c.register_view);
                EXPECT_TRUE(driver.loop.launcher().form.remember);
            } else {
                EXPECT_GT(driver.canvas.of_kind(CommandKind::FillRect).size(), 50u)
                    << "the cells of the five letters";
                // The arc is complete in the very first frame, when no splash time has passed yet,
                // so the preview does not depend on waiting for the animation.
                EXPECT_EQ(driver.canvas.of_kind(CommandKind::Line).size(), 80u) << "the whole arc";
            }
            if (c.shown != nullptr) {
                EXPECT_TRUE(drew_text(driver.canvas, c.shown));
            }
        }
    }
}

TEST(PreviewModes, UpdatePreviewShowsTheSampleStatusWhateverTheLauncherHolds) {
    Driver driver("--preview-update");
    EXPECT_EQ(driver.step(idle_frame(0.0)).kind, FrameOutcome::Kind::Capture);
    EXPECT_TRUE(drew_text(driver.canvas, "Downloading game"));
    // The loop holds no job here, so the text and the percentage cannot come from a running
    // download.
    EXPECT_FALSE(driver.loop.launcher().job);
}

// An argument that shares the "--preview" prefix but is none of the listed names returns CONTINUE
// frame after frame instead of a capture, yet still starts with the remember box ticked.
TEST(PreviewModes, OtherPreviewArgumentsRunInteractivelyWithRememberOn) {
    Driver driver("--preview-x");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(driver.step(idle_frame(0.1 * i)), CONTINUE);
    }
    EXPECT_TRUE(driver.loop.launcher().form.remember);
    EXPECT_FALSE(driver.loop.launcher().form.register_view);
}

// A frame of a window nobody can see (minimised, or of no area) draws
// nothing, yet does the frame's work: the splash's clock runs out, the
// set-up happens, a job's messages land, and a preview captures its first
// frame that is shown.
// A frame draws only when its picture differs from the last one drawn: the
// still part's input (here a hover look, a typed character, a share of a
// job seen to move), the system's repaint, or the time its moving parts
// asked for. A pointer that moves without lighting anything, a share that
// moved the fill by less than half a pixel, and the clock alone before the
// next change draw nothing.
TEST(FrameLoop, FramesAreDrawnOnlyWhenThePictureChanges) {
    // The starter keeps a pointer to this object, so jobs is declared before the driver and is
    // destroyed after it. The other tests that use FakeJobs keep the same order.
    FakeJobs jobs;
    LauncherServices services;
    services.start_job = jobs.starter();
    Driver driver("--preview-idle", std::move(services));
    // Steps one frame and returns whether it was drawn, after checking that the schedule's drawn
    // flag agrees with the commands on the canvas.
    const auto drew = [&](FrameInput input) {
        EXPECT_EQ(driver.step(std::move(input)), CONTINUE);
        EXPECT_EQ(driver.loop.schedule().drawn, !driver.canvas.commands().empty());
        return driver.loop.schedule().drawn;
    };
    EXPECT_TRUE(drew(idle_frame(0.30)));
    // This is the time at which the moving parts next need a picture. A drawn frame can set a new
    // one, so the later checks read it from the schedule again rather than reuse this copy.
    const double next = driver.loop.schedule().next_change;
    EXPECT_GT(next, 0.30);
    EXPECT_FALSE(drew(idle_frame(0.31)));
    FrameInput pointer = idle_frame(0.32);
    pointer.pointer_x = 600; // over nothing that lights
    pointer.pointer_y = 100;
    EXPECT_FALSE(drew(std::move(pointer)));
    FrameInput hover = idle_frame(0.33);
    hover.pointer_x = 150; // over "Login"
    hover.pointer_y = 480;
    EXPECT_TRUE(drew(std::move(hover)));
    // An idle frame's pointer is no longer over "Login", so losing the hover look counts as a
    // change of the picture just as gaining it did.
    FrameInput back = idle_frame(0.34);
    EXPECT_TRUE(drew(std::move(back)));
    FrameInput repaint = idle_frame(0.35);
    repaint.repaint = true;
    EXPECT_TRUE(drew(std::move(repaint)));
    // Two milliseconds early draws nothing and the exact time draws. The typed character after
    // that is again two milliseconds early, so it is the input and not the clock that causes the
    // drawing.
    EXPECT_FALSE(drew(idle_frame(driver.loop.schedule().next_change - 0.002)));
    EXPECT_TRUE(drew(idle_frame(driver.loop.schedule().next_change)));
    EXPECT_TRUE(drew(typing_frame(driver.loop.schedule().next_change - 0.002, U"p")));
}

TEST(FrameLoop, AJobsShareIsDrawnWhenItsFillMovesHalfAPixel) {
    FakeJobs jobs;
    LauncherServices services = login_line_services(jobs.starter());
    Driver driver("--login-stdin", std::move(services));
    double t = 0;
    // The line is read on a thread of its own: frames go on until it is there.
    for (int frame = 0; frame < 5000 && !driver.loop.launcher().job; ++frame) {
        (void)driver.step(idle_frame(t += 0.001));
        // The reading thread runs in real time while the frame times are invented, so the loop
        // really sleeps between frames. At most 5000 rounds of at least 1 ms bound the wait, and
        // the assertion after it reports a job that never started.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(driver.loop.launcher().job.has_value());
    // Sends one status and steps a single frame. Time moves by only 0.1 ms a call, which keeps the
    // clock from being the reason for a drawing, so the result depends on the share.
    const auto share_drawn = [&](float fraction) {
        EXPECT_TRUE(jobs.send(event::Status{Message::DownloadingGame, fraction}));
        (void)driver.step(idle_frame(t += 0.0001));
        return driver.loop.schedule().drawn;
    };
    EXPECT_TRUE(share_drawn(0.5f));
    EXPECT_FALSE(share_drawn(0.5005f)) << "0.17 pixels";
    // The move is measured from the share last drawn, 0.5. The bar is 340 pixels wide by these
    // figures: 0.0005 of it is 0.17 pixels and is skipped, while 0.002 is 0.68 pixels and passes
    // the half-pixel limit.
    EXPECT_TRUE(share_drawn(0.502f)) << "0.68 pixels";
    EXPECT_TRUE(share_drawn(0.0f)) << "the indeterminate block";
    // The same share sent twice would not move a fill, but a share of zero shows a travelling
    // block, so an unchanged value still needs a new picture.
    EXPECT_TRUE(share_drawn(0.0f)) << "moves in every displayed frame";
}

TEST(FrameLoop, HiddenFramesDrawNothingButDoTheFramesWork) {
    const auto hidden = [](FrameInput input) {
        input.shown = false;
        return input;
    };
    FakeJobs jobs;
    LauncherServices services;
    services.start_job = jobs.starter();
    Driver driver("", std::move(services));
    // The splash clock starts at this first frame although it is hidden. The next one comes 2.1
    // seconds later, just past the single-precision limit, and so ends the splash.
    EXPECT_EQ(driver.step(hidden(idle_frame(0.0))), CONTINUE);
    EXPECT_TRUE(driver.loop.in_splash());
    EXPECT_TRUE(driver.canvas.commands().empty());
    EXPECT_EQ(driver.step(hidden(idle_frame(2.1))), CONTINUE);
    EXPECT_FALSE(driver.loop.in_splash()) << "the splash ends on time while nobody sees it";
    EXPECT_TRUE(driver.canvas.commands().empty());

    // A sign-in submitted in shown frames, then its messages while hidden.
    EXPECT_EQ(driver.step(typing_frame(2.2, U"pibwick")), CONTINUE);
    EXPECT_EQ(driver.step(key_frame(2.3, Key::Tab)), CONTINUE);
    // The password and Enter come in one frame, so the text has to reach the field before the
    // submission is checked. With an empty password the form would ask for one and no job would
    // start.
    FrameInput submit = typing_frame(2.4, U"secret123");
    submit.enter = true;
    EXPECT_EQ(driver.step(submit), CONTINUE);
    ASSERT_EQ(jobs.started.size(), 1u);
    EXPECT_TRUE(drew_text(driver.canvas, "Signing in"));
    ASSERT_TRUE(jobs.send(event::Status{Message::DownloadingGame, 0.5f}));
    EXPECT_EQ(driver.step(hidden(idle_frame(2.5))), CONTINUE);
    EXPECT_EQ(driver.loop.launcher().status.status_text, Message::DownloadingGame);
    EXPECT_EQ(driver.loop.launcher().status.fraction, 0.5f);
    // A failure ends the job and leaves its message in the form. The hidden frame takes both over
    // without drawing, and the shown frame after it is the first to put the message on the canvas.
    ASSERT_TRUE(jobs.send(event::Failed{Message::DownloadInterrupted}));
    EXPECT_EQ(driver.step(hidden(idle_frame(2.6))), CONTINUE);
    EXPECT_FALSE(driver.loop.launcher().job);
    EXPECT_EQ(driver.loop.launcher().form.message, Message::DownloadInterrupted);
    EXPECT_TRUE(driver.canvas.commands().empty());
    EXPECT_EQ(driver.step(idle_frame(2.7)), CONTINUE);
    EXPECT_TRUE(drew_text(driver.canvas, text(Message::DownloadInterrupted)));

    // A hidden frame does not use up the capture: it returns CONTINUE, and the first shown frame
    // is the one that is captured.
    Driver preview("--preview");
    EXPECT_EQ(preview.step(hidden(idle_frame(0.0))), CONTINUE);
    EXPECT_EQ(preview.step(idle_frame(0.1)),
              (FrameOutcome{FrameOutcome::Kind::Capture, "target/launcher.png"}));
}

} // namespace
} // namespace moonvale::testing

namespace moonvale::testing {
namespace {

using Kind = AccessibleRequest::Kind;

AccessibleRequest request(Kind kind, std::string id, std::string value = {}) {
    return AccessibleRequest{kind, std::move(id), std::move(value)};
}

// Returns a pointer into the given screen's elements, so it holds only until that screen is
// assigned anew or destroyed. It is null when no element has the id, which the tests also use to
// show that something is not described.
const AccessibleElement* described(const AccessibleScreen& screen, std::string_view id) {
    for (const AccessibleElement& element : screen.elements) {
        if (element.id == id) {
            return &element;
        }
    }
    return nullptr;
}

TEST(AccessibleRequests, FocusAndActivationActAsTheKeyboardOnTheFocusedElement) {
    Driver driver("other");
    // This refers to the loop's own launcher state, so the checks below see the values after the
    // latest step. A value to compare across a step, such as remember, has to be copied first.
    const FormState& form = driver.loop.launcher().form;
    EXPECT_EQ(driver.step(request_frame(0.0, {request(Kind::Focus, "remember")})), CONTINUE);
    EXPECT_EQ(form.focus, 4u);
    const bool remember = form.remember;
    EXPECT_EQ(driver.step(request_frame(0.1, {request(Kind::Activate, "remember")})), CONTINUE);
    EXPECT_NE(form.remember, remember) << "the check box toggles";

    // Elements of the other view, and text fields, are not activated.
    EXPECT_EQ(driver.step(
                  request_frame(0.2, {request(Kind::Focus, "confirm-password"),
                                      request(Kind::Activate, "back"), request(Kind::Activate, "username")})),
              CONTINUE);
    // The focus stays at 4, the remember box, because "confirm-password" belongs to the account
    // view, as "back" does. Activating "username" has no effect either.
    EXPECT_EQ(form.focus, 4u);
    EXPECT_FALSE(form.register_view);

    // One activation a frame, as one key press: the second waits for the next.
    EXPECT_EQ(driver.step(
                  request_frame(0.3, {request(Kind::Activate, "register"), request(Kind::Activate, "back")})),
              CONTINUE);
    EXPECT_TRUE(form.register_view);
    EXPECT_TRUE(drew_text(driver.canvas, "Create account"));
    // This frame brings no request of its own; the "back" held over from the frame before is
    // carried out now and closes the account view.
    EXPECT_EQ(driver.step(idle_frame(0.4)), CONTINUE);
    EXPECT_FALSE(form.register_view);

    // Pressing "Login" submits with the form's checks.
    EXPECT_EQ(driver.step(request_frame(0.5, {request(Kind::Activate, "login")})), CONTINUE);
    EXPECT_EQ(form.message, Message::EnterPlayerName);
    EXPECT_EQ(form.focus, 0u);
}

TEST(AccessibleRequests, ANewPlayerNameObeysTheFieldsFiltersAndLimit) {
    Driver driver("other");
    const FormState& form = driver.loop.launcher().form;
    // Prepares the state the cases start from: pressing "Login" with no name asks for one, and
    // pressing it again with the name "old" asks for the password. That leaves a message to be
    // cleared and the focus at 1, away from the name.
    EXPECT_EQ(driver.step(request_frame(0.0, {request(Kind::Activate, "login")})), CONTINUE);
    ASSERT_EQ(form.message, Message::EnterPlayerName);
    EXPECT_EQ(driver.step(typing_frame(0.1, U"old")), CONTINUE);
    EXPECT_EQ(driver.step(request_frame(0.2, {request(Kind::Activate, "login")})), CONTINUE);
    ASSERT_EQ(form.message, Message::EnterGamePassword);

    struct Case {
        std::string value;
        std::string name;
    };
    // A new value replaces the whole name instead of being appended. In the first case the hyphen,
    // the space and the two-byte letter are dropped while the underscore and the digit stay; 25
    // letters are cut to 20; bytes that are not valid UTF-8 leave the name empty.
    for (const Case& c : {Case{"pib-wick \xc3\xa9_9", "pibwick_9"},
                          Case{std::string(25, 'x'), std::string(20, 'x')}, Case{"\xff\xfe", ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(driver.step(request_frame(0.3, {request(Kind::SetValue, "username", c.value)})), CONTINUE);
        EXPECT_EQ(form.player_name, c.name);
        EXPECT_EQ(form.message, std::nullopt) << "as Backspace and typing empty it";
        EXPECT_EQ(form.focus, 1u) << "the focus stays where it was";
    }
    // Only the player name takes a value.
    EXPECT_EQ(driver.step(request_frame(0.4, {request(Kind::SetValue, "password", "secret123")})), CONTINUE);
    // The focus is on the password at this point, and still the requested value does not get into
    // it.
    EXPECT_EQ(form.password, "");
}

TEST(AccessibleRequests, NothingIsDoneWhileAJobRunsNorAfterIt) {
    FakeJobs jobs;
    LauncherServices services;
    services.start_job = jobs.starter();
    Driver driver("other", std::move(services));
    EXPECT_EQ(driver.step(typing_frame(0.0, U"pibwick")), CONTINUE);
    // The Tab leaves the focus at 1, which makes the last checks telling: a "remember" request
    // kept for later would have moved it to 4.
    EXPECT_EQ(driver.step(key_frame(0.1, Key::Tab)), CONTINUE);
    EXPECT_EQ(driver.step(typing_frame(0.2, U"secret123")), CONTINUE);
    EXPECT_EQ(driver.step(request_frame(0.3, {request(Kind::Activate, "login")})), CONTINUE);
    ASSERT_EQ(jobs.started.size(), 1u);
    ASSERT_TRUE(driver.loop.launcher().job);

    EXPECT_EQ(driver.step(request_frame(
                  0.4, {request(Kind::Activate, "play"), request(Kind::Activate, "register"),
                        request(Kind::SetValue, "username", "other"), request(Kind::Focus, "remember")})),
              CONTINUE);
    jobs.send(event::Failed{Message::CheckNameCaseAndPassword});
    EXPECT_EQ(driver.step(idle_frame(0.5)), CONTINUE);
    // A second idle frame after the failure gives a postponed activation time to act. The closed
    // account view, the old name and the single started job show that the requests were dropped,
    // not put off.
    EXPECT_EQ(driver.step(idle_frame(0.6)), CONTINUE);
    const FormState& form = driver.loop.launcher().form;
    EXPECT_FALSE(driver.loop.launcher().job);
    EXPECT_FALSE(form.register_view);
    EXPECT_EQ(form.player_name, "pibwick");
    EXPECT_EQ(form.focus, 1u);
    EXPECT_EQ(jobs.started.size(), 1u);
}

TEST(FrameLoop, DescribesTheScreenItJustDrew) {
    FakeJobs jobs;
    LauncherServices services;
    services.start_job = jobs.starter();
    Driver driver("", std::move(services));
    EXPECT_EQ(driver.step(idle_frame(0.0)), CONTINUE);
    FrameInput wide = idle_frame(0.1);
    wide.drawable_width = 1200;
    // The splash was stepped at a width of 1000 but is described for 1200, so the bounds follow
    // the frame passed in here: 268 on the canvas plus a margin of 100 gives 368.
    AccessibleScreen screen = driver.loop.describe(wide);
    ASSERT_EQ(screen.elements.size(), 1u);
    EXPECT_EQ(screen.elements[0].name, "Quorl");
    EXPECT_EQ(screen.elements[0].bounds.x, 368.0f) << "the splash through the fit of the window's size";

    EXPECT_EQ(driver.step(key_frame(0.2, Key::Space)), CONTINUE);
    EXPECT_EQ(driver.step(typing_frame(0.3, U"pibwick")), CONTINUE);
    EXPECT_EQ(driver.step(key_frame(0.4, Key::Tab)), CONTINUE);
    EXPECT_EQ(driver.step(typing_frame(0.5, U"hunter2secret")), CONTINUE);
    screen = driver.loop.describe(idle_frame(0.5));
    EXPECT_EQ(described(screen, "username")->value, "pibwick");
    EXPECT_TRUE(described(screen, "password")->focused);
    // The typed password must not show in the name or the value of any element, since the
    // description is handed to other programs. The search uses only its first part, so a shortened
    // copy would be found too.
    for (const AccessibleElement& element : screen.elements) {
        EXPECT_EQ(element.name.find("hunter2"), std::string::npos) << element.id;
        EXPECT_EQ(element.value.find("hunter2"), std::string::npos) << element.id;
    }

    EXPECT_EQ(driver.step(key_frame(0.6, Key::Enter)), CONTINUE);
    jobs.send(event::Status{Message::DownloadingGame, 0.25f});
    EXPECT_EQ(driver.step(idle_frame(0.7)), CONTINUE);
    screen = driver.loop.describe(idle_frame(0.7));
    // The assertion stops the test when the element is missing, before the next line reads through
    // the pointer.
    ASSERT_NE(described(screen, "progress"), nullptr);
    EXPECT_FLOAT_EQ(described(screen, "progress")->fraction, 0.25f);
    EXPECT_EQ(described(screen, "status")->name, "Downloading game");
    EXPECT_EQ(described(screen, "username"), nullptr);
}

// An idle form's passes (the caret and the sparkles moving) make no new
// description; typing, a resize, the splash's end and a new client do.
TEST(FrameLoop, DescribesTheScreenAgainOnlyWhenWhatItSaysMayHaveChanged) {
    Driver driver("--preview-idle");
    // Steps a frame and returns whether a new description was made for it; setting again asks for
    // one even when nothing has changed.
    const auto made = [&](FrameInput input, bool again = false) {
        EXPECT_EQ(driver.step(input), CONTINUE);
        return driver.loop.describe_change(input, again).has_value();
    };
    EXPECT_TRUE(made(idle_frame(0.1)));
    for (const double t : {0.2, 0.8, 1.5, 7.3}) {
        EXPECT_FALSE(made(idle_frame(t))) << "at " << t;
    }
    EXPECT_TRUE(made(idle_frame(7.4), /*again=*/true));
    EXPECT_TRUE(made(typing_frame(7.5, U"p")));
    EXPECT_FALSE(made(idle_frame(7.6)));
    FrameInput wide = idle_frame(7.7);
    wide.drawable_width = 1200;
    // No text differs here, but the wider window has a margin of 100 pixels that moves the bounds
    // of the elements, so the old description no longer fits.
    EXPECT_TRUE(made(wide));

    Driver splash("");
    EXPECT_EQ(splash.step(idle_frame(0.0)), CONTINUE);
    EXPECT_TRUE(splash.loop.describe_change(idle_frame(0.0), false).has_value());
    // No frame was stepped in between and the splash is still up, so a later time alone gives
    // nothing new to describe.
    EXPECT_FALSE(splash.loop.describe_change(idle_frame(0.5), false).has_value());
    EXPECT_EQ(splash.step(key_frame(0.6, Key::Space)), CONTINUE);
    const std::optional<AccessibleScreen> form = splash.loop.describe_change(idle_frame(0.6), false);
    ASSERT_TRUE(form.has_value());
    EXPECT_NE(described(*form, "username"), nullptr);
}

} // namespace
} // namespace moonvale::testing
