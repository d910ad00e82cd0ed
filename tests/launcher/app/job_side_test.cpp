/*
 * Drives the launcher's frame loop one frame at a time and checks how it starts jobs, applies
 * their events and moves between the sign-in form, the job status and the ready view. The fixture
 * stands in for the outside world: jobs are recorded and answered by the test, and the clock, the
 * console flag and standard input are plain members. A typical test builds a Driver from
 * services(), steps it with made-up input, sends events through the job's channel, steps again and
 * then looks at the launcher state and the drawn text. The tests of PLAY go on to the process
 * starter, and the last two run a real stub program. Fixture members are shared by all cases of
 * one test, so the loops reset what an earlier case left behind.
 */
#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/app/frame_driver.hpp"
#include "support/file_text.hpp"
#include "support/input_events.hpp"
#include "support/process_state.hpp"
#include "support/recording_starter.hpp"
#include "support/scoped_environment.hpp"
#include "support/stub_report.hpp"
#include "support/swapping_starter.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace moonvale::testing {
namespace {

using namespace std::chrono_literals;

// The frame loop reads only the marker file on its own thread; the
// credential entry is the worker's matter.
class UntouchedCredentials final : public platform::CredentialStore {
  public:
    // ADD_FAILURE marks the test as failed without leaving the function, so each override still
    // hands back an ordinary error and the frame under test runs to its end.
    std::expected<std::string, platform::CredentialError> read(std::string_view, std::string_view) override {
        ADD_FAILURE() << "the frame loop read the credential store";
        return std::unexpected(platform::CredentialError::Failure);
    }
    std::expected<void, platform::CredentialError> write(std::string_view, std::string_view,
                                                         std::string_view) override {
        ADD_FAILURE() << "the frame loop wrote the credential store";
        return std::unexpected(platform::CredentialError::Failure);
    }
    std::expected<void, platform::CredentialError> remove(std::string_view, std::string_view) override {
        ADD_FAILURE() << "the frame loop removed the credential entry";
        return std::unexpected(platform::CredentialError::Failure);
    }
};

// An install folder of its own, a fake job source, a clock the test sets and
// a standard input the test fills.
class JobSideTest : public ::testing::Test {
  protected:
    // Opening the stream truncates the file, so a second call replaces the marker. The temporary
    // stream closes at the end of the statement, which puts the content on disk before a Driver is
    // built.
    void write_marker(std::string_view content) const {
        std::ofstream(folder / "remember-me", std::ios::binary) << content;
    }

    // The lambdas capture this and read the members when called, so a test can change now, console
    // or standard_input under a running Driver. What is assigned by value is fixed at this call.
    // The result points into the fixture and must not outlive it.
    LauncherServices services() {
        LauncherServices s;
        s.start_job = jobs.starter();
        s.install_directory = [this]() -> Result<std::filesystem::path> { return folder; };
        s.credentials = &credentials;
        // The pointer is copied now: a test that wants another starter has to set the member
        // before it calls services() or signed_in().
        s.processes = starter;
        s.now = [this] { return now; };
        s.standard_input_is_console = [this] { return console; };
        // Cuts the input at the limit the caller asks for, so a line longer than that comes back
        // without its line feed. The count lets tests tell a refused line from one that was not
        // read at all.
        s.read_standard_input_line = [this](std::size_t limit) {
            ++reads;
            return standard_input.substr(0, limit);
        };
        return s;
    }

    // A launcher whose first job (the saved sign-in for the empty argument,
    // else the one read from standard input) has just ended Ready with a game
    // file of its own.
    std::unique_ptr<Driver> signed_in(std::string argument) {
        // The two standard-input modes read their line only when the input is not a console.
        console = false;
        standard_input = argument == "--resume" ? R"(["pibwick",")" + std::string(64, 'a') + "\"]\n"
                                                : R"({"username":"pibwick","password":"secret123"})"
                                                  "\n";
        // With an empty argument it is the marker "on" that makes the launcher try the saved
        // login; without it no first job would start.
        if (argument.empty()) {
            write_marker("on");
        }
        auto driver = std::make_unique<Driver>(std::move(argument), services());
        // Where the splash is up, a key press is needed to leave it, and the saved sign-in starts
        // in that same frame. The other modes need no input.
        if (driver->loop.in_splash()) {
            EXPECT_EQ(driver->step(key_frame(0.0, Key::Space)), CONTINUE);
        } else {
            EXPECT_EQ(driver->step(idle_frame(0.0)), CONTINUE);
        }
        // Runs no further frame where no line is awaited, as with the empty argument.
        frames_until_line_taken(*driver);
        // Counts from an empty list, so a test that calls signed_in more than once has to clear
        // jobs.started before each call.
        EXPECT_EQ(jobs.started.size(), 1u);
        jobs.send(event::Ready{ready_record()});
        EXPECT_EQ(driver->step(idle_frame(0.1)), CONTINUE);
        EXPECT_TRUE(driver->loop.launcher().ready);
        return driver;
    }

    // Writes the game file and describes those same bytes by SHA-256 and size, so the record
    // matches the disk until a test alters the file. The record carries the value of now at this
    // call, and its age is reckoned from there.
    ReadyToPlay ready_record() {
        const std::string game = game_source ? read_whole_file(*game_source) : "the game";
        std::ofstream(folder / "game.exe", std::ios::binary) << game;
        // A newly written file has no execute permission on Linux, and the tests with the system's
        // starter really run it.
        std::filesystem::permissions(folder / "game.exe", std::filesystem::perms::owner_all);
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(game.data()), game.size());
        return ReadyToPlay{GameTicket{"pibwick", std::string(64, 'a')}, "0.1.6", folder / "game.exe",
                           Artifact{to_lower_hex(sha256(bytes)), game.size()}, now};
    }

    // Runs frames (a bounded number) until the standard-input line, read on
    // a thread of its own, has been taken.
    static void frames_until_line_taken(Driver& driver) {
        // The bound turns a line that never comes into a failed test instead of a hang: 5000
        // rounds with a sleep of 1 ms each give the reader thread at least five seconds.
        for (int frame = 0; frame < 5000 && driver.loop.launcher().awaited_line; ++frame) {
            EXPECT_EQ(driver.step(idle_frame(0.0)), CONTINUE);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_FALSE(driver.loop.launcher().awaited_line) << "the line was never taken";
    }

    // Whether the frame loop still holds the receiving end of job i. Probes
    // with a Status, which a held job would show, so only after the job ended.
    bool observed(std::size_t i) {
        // Rests on the channel's rule that send reports false once the receiver has been dropped.
        // A successful probe leaves its Status in the queue for the next frame.
        return jobs.started[i].sender.send(event::Status{Message::SigningIn, 0.0f});
    }

    // Has to be declared before folder, which is initialised from it; members are initialised in
    // the order of declaration.
    testing::TemporaryFolder m_temporary;
    std::filesystem::path folder = m_temporary.path();
    FakeJobs jobs;
    UntouchedCredentials credentials;
    RecordingStarter processes;
    // Points to the recording starter, which notes starts without running anything, unless a test
    // puts one of its own here.
    platform::ProcessStarter* starter = &processes;
    std::optional<std::filesystem::path> game_source; // the game file's content, else a few bytes
    // The starting value has no meaning of its own; the launcher's expiry depends on the
    // difference between two readings.
    MonotonicClock::time_point now = MonotonicClock::time_point(1000s);
    // True by default, so a test that does not deal with standard input has none read.
    bool console = true;
    std::string standard_input;
    int reads = 0;
};

TEST_F(JobSideTest, FormSubmitStartsASignInAndShowsItsStatusInTheSameFrame) {
    struct Case {
        bool register_view;
        Message status;
        const char* shown;
    };
    // Both views go through the same steps; they differ in the way to the password field, in the
    // repeated password and in the job's register_account flag.
    for (const Case& c : {Case{false, Message::SigningIn, "Signing in"},
                          Case{true, Message::CreatingAccount, "Creating account"}}) {
        SCOPED_TRACE(c.shown);
        jobs.started.clear();
        Driver driver("other", services());
        EXPECT_EQ(driver.step(typing_frame(0.0, U"pibwick")), CONTINUE);
        if (c.register_view) {
            EXPECT_EQ(driver.step(click_frame(0.1, 300, 480)), CONTINUE); // "Register": focus on the password
        } else {
            // Typing starts in the name field, so the sign-in view needs one Tab to reach the
            // password.
            EXPECT_EQ(driver.step(key_frame(0.2, Key::Tab)), CONTINUE);
        }
        EXPECT_EQ(driver.step(typing_frame(0.3, U"secret123")), CONTINUE);
        if (c.register_view) {
            // The account creation view has a further field, in which the password is typed again;
            // it must match for the form to submit.
            EXPECT_EQ(driver.step(key_frame(0.4, Key::Tab)), CONTINUE);
            EXPECT_EQ(driver.step(typing_frame(0.5, U"secret123")), CONTINUE);
        }
        // No frame follows this one before the checks, so the job, its status and the drawn text
        // must all come from the Enter frame itself.
        EXPECT_EQ(driver.step(key_frame(0.6, Key::Enter)), CONTINUE);

        ASSERT_EQ(jobs.started.size(), 1u);
        const auto* sign_in = std::get_if<job::SignIn>(&jobs.started[0].job);
        ASSERT_NE(sign_in, nullptr);
        EXPECT_EQ(sign_in->login, (Login{"pibwick", "secret123"}));
        EXPECT_EQ(sign_in->register_account, c.register_view);
        EXPECT_EQ(sign_in->remember, RememberChoice::Save) << "without a marker the box starts ticked";
        EXPECT_EQ(driver.loop.launcher().status.status_text, c.status);
        // The password has moved into the job; the form must not keep a copy while the job runs.
        EXPECT_EQ(driver.loop.launcher().form.password, "");
        EXPECT_TRUE(drew_text(driver.canvas, c.shown));
    }
}

TEST_F(JobSideTest, AllWaitingMessagesApplyInOrderAndTheJobEndsOnlyWhenDrained) {
    Driver driver("other", services());
    EXPECT_EQ(driver.step(typing_frame(0.0, U"pib")), CONTINUE);
    EXPECT_EQ(driver.step(click_frame(0.1, 250, 415)), CONTINUE); // untick "Remember me"
    EXPECT_EQ(driver.step(click_frame(0.2, 100, 370)), CONTINUE); // password field
    EXPECT_EQ(driver.step(typing_frame(0.3, U"secret123")), CONTINUE);
    EXPECT_EQ(driver.step(key_frame(0.4, Key::Enter)), CONTINUE);
    ASSERT_EQ(jobs.started.size(), 1u);
    EXPECT_EQ(std::get<job::SignIn>(jobs.started[0].job).remember, RememberChoice::Forget);

    // Three events wait before a single step, so the checks below hold only if one frame takes
    // everything there is, not one event per frame.
    jobs.send(event::PlayerName{"Pibwick"});
    jobs.send(event::Status{Message::DownloadingGame, 0.25f});
    jobs.send(event::Notice{Message::CouldNotSaveLogin});
    // Letters and a Tab in the same frame as the events: neither may change a field or move the
    // focus while the job runs.
    FrameInput typed_meanwhile = typing_frame(0.5, U"xyz");
    typed_meanwhile.tab = true;
    EXPECT_EQ(driver.step(typed_meanwhile), CONTINUE);
    // The reference stays good for the later steps, since the Driver keeps one launcher
    // throughout.
    const Launcher& launcher = driver.loop.launcher();
    // The probe itself queues a SigningIn status. The next frame takes it ahead of the two events
    // sent below, which overwrite what it set.
    EXPECT_TRUE(observed(0));
    EXPECT_EQ(launcher.form.player_name, "Pibwick");
    EXPECT_EQ(launcher.status.status_text, Message::DownloadingGame);
    EXPECT_FLOAT_EQ(launcher.status.fraction, 0.25f);
    EXPECT_EQ(launcher.form.message, Message::CouldNotSaveLogin);
    EXPECT_TRUE(drew_text(driver.canvas, "25%"));

    jobs.send(event::Status{Message::VerifyingGameFiles, 0.0f});
    jobs.send(event::Failed{Message::ReleaseVerificationFailed});
    // The "q" arrives in the very frame that drains the final event. It still counts as typed
    // during the job, so the password must stay empty.
    EXPECT_EQ(driver.step(typing_frame(0.6, U"q")), CONTINUE);
    EXPECT_FALSE(observed(0)) << "the receiving end is dropped once drained";
    EXPECT_EQ(launcher.form.message, Message::ReleaseVerificationFailed);
    EXPECT_EQ(launcher.form.player_name, "Pibwick") << "nothing typed during the job reached a field";
    EXPECT_EQ(launcher.form.password, "");
    // Focus 1 is the password field, as the "abc" typed next shows; the failed job leaves the user
    // there to try again.
    EXPECT_EQ(launcher.form.focus, 1u);
    EXPECT_TRUE(drew_text(driver.canvas, "Release verification failed."));

    // The first frame after the job ended takes input again.
    EXPECT_EQ(driver.step(typing_frame(0.7, U"abc")), CONTINUE);
    EXPECT_EQ(launcher.form.password, "abc");
}

TEST_F(JobSideTest, FinalMessagesLeadToTheirStates) {
    // Together with the empty argument this makes every case begin with the saved sign-in.
    write_marker("on");
    struct Case {
        const char* name;
        JobEvent final;
        FrameOutcome outcome;
        bool ready;
        std::string player_name;
        std::uint32_t focus;
    };
    // Each job first names the player "Nobody". SignedOut clears that name, and Ready replaces it
    // with the ticket's "pibwick". In the exit row the last three values are not compared, because
    // the loop moves on once the outcome is END.
    const Case cases[] = {
        {"signed out", event::SignedOut{}, CONTINUE, false, "", 0},
        {"ready", event::Ready{ready_record()}, CONTINUE, true, "pibwick", 1},
        {"exit", event::Exit{}, END, false, "Nobody", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobs.started.clear();
        Driver driver("", services());
        // The key press leaves the splash, and the job must start and show its status in the same
        // frame.
        EXPECT_EQ(driver.step(key_frame(0.0, Key::Enter)), CONTINUE);
        ASSERT_EQ(jobs.started.size(), 1u) << "a saved login is tried at start";
        EXPECT_TRUE(std::holds_alternative<job::ResumeSaved>(jobs.started[0].job));
        EXPECT_TRUE(drew_text(driver.canvas, "Signing in"));
        jobs.send(event::PlayerName{"Nobody"});
        // Sent right behind the player name, so both are drained in one frame and the final event
        // has to win over the earlier one.
        jobs.send(c.final);
        EXPECT_EQ(driver.step(idle_frame(0.1)), c.outcome);
        // Holds for all three endings, END included: a final event makes the loop drop its
        // receiver.
        EXPECT_FALSE(observed(0));
        if (c.outcome == END) {
            continue;
        }
        EXPECT_EQ(driver.loop.launcher().ready.has_value(), c.ready);
        EXPECT_EQ(driver.loop.launcher().form.player_name, c.player_name);
        EXPECT_EQ(driver.loop.launcher().form.focus, c.focus);
        EXPECT_EQ(driver.loop.launcher().form.message, std::nullopt);
        EXPECT_EQ(drew_text(driver.canvas, "PLAY"), c.ready);
    }
}

TEST_F(JobSideTest, EscapeEndsTheLoopWhileAJobRunsEvenInTheAccountCreationView) {
    Driver driver("other", services());
    // The view is switched while the form is still empty; name, password and repeated password are
    // then typed in turn, with a Tab between them.
    EXPECT_EQ(driver.step(click_frame(0.0, 300, 480)), CONTINUE); // "Register"
    EXPECT_EQ(driver.step(typing_frame(0.1, U"pibwick")), CONTINUE);
    EXPECT_EQ(driver.step(key_frame(0.2, Key::Tab)), CONTINUE);
    EXPECT_EQ(driver.step(typing_frame(0.3, U"secret123")), CONTINUE);
    EXPECT_EQ(driver.step(key_frame(0.4, Key::Tab)), CONTINUE);
    EXPECT_EQ(driver.step(typing_frame(0.5, U"secret123")), CONTINUE);
    EXPECT_EQ(driver.step(key_frame(0.6, Key::Enter)), CONTINUE);
    ASSERT_EQ(jobs.started.size(), 1u);
    // Escape has to end the loop here and not merely lead back from account creation to the
    // sign-in view.
    EXPECT_EQ(driver.step(key_frame(0.7, Key::Escape)), END);
    // With the receiver gone, the worker learns from its next send that nobody listens any more.
    EXPECT_FALSE(observed(0));
}

TEST_F(JobSideTest, RememberPresetAndSavedSignInAtStart) {
    struct Case {
        const char* argument;
        const char* marker; // nullptr: no marker file
        bool remember;
        bool resume_saved;
    };
    // The saved login is tried in one row alone: empty argument and marker "on". The box starts
    // unticked where the marker says "off", except in the preview modes, which start ticked
    // whatever the marker says. A missing marker and "signed-out" both leave the box ticked but
    // start no job.
    const Case cases[] = {
        {"", "on", true, true},
        {"", "off", false, false},
        {"", nullptr, true, false},
        {"", "signed-out", true, false},
        {"other", "on", true, false},
        {"other", "off", false, false},
        {"--resume", "off", false, false},
        {"--preview-register", "off", true, false},
        {"--preview-x", "on", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.argument) + " with marker " + (c.marker ? c.marker : "none"));
        jobs.started.clear();
        // Clears the marker of the case before, or the rows without one would see it. Removing a
        // file that is not there is no error.
        std::filesystem::remove(folder / "remember-me");
        if (c.marker) {
            write_marker(c.marker);
        }
        Driver driver(c.argument, services());
        // The empty argument opens with the splash, which has to be left before the form and the
        // saved sign-in come into play.
        FrameInput first =
            std::string_view(c.argument).empty() ? key_frame(0.0, Key::Space) : idle_frame(0.0);
        (void)driver.step(first);
        EXPECT_EQ(driver.loop.launcher().form.remember, c.remember);
        // The "--resume" row starts nothing either: console is true here, so no ticket line is
        // read.
        EXPECT_EQ(jobs.started.size(), c.resume_saved ? 1u : 0u);
    }
    EXPECT_EQ(reads, 0) << "console input is never read";
}

TEST_F(JobSideTest, NoInstallFolderMeansNoStoreAndTheBoxStartsUnticked) {
    // A marker that would start the saved sign-in does exist, but the launcher cannot learn of the
    // folder that holds it.
    write_marker("on");
    LauncherServices s = services();
    // Replaces the fixture's answer with an error. The box then starts unticked, unlike with a
    // known folder that merely lacks a marker, where it starts ticked.
    s.install_directory = []() -> Result<std::filesystem::path> {
        return fail(Message::CheckPermissionsAndFreeSpace);
    };
    Driver driver("", std::move(s));
    EXPECT_EQ(driver.step(key_frame(0.0, Key::Space)), CONTINUE);
    EXPECT_FALSE(driver.loop.launcher().saved_login_store);
    EXPECT_FALSE(driver.loop.launcher().form.remember);
    EXPECT_TRUE(jobs.started.empty());
}

TEST_F(JobSideTest, StandardInputModesReadOneLineWhenInputIsNotAConsole) {
    const std::string login = R"({"username":"pibwick","password":"secret123"})";
    const std::string ticket = R"(["pibwick",")" + std::string(64, 'b') + "\"]";
    std::string padded = login;
    // The login is 45 characters, so 978 spaces bring it to 1023, and its line feed makes 1024.
    // One more space in front gives 1025, and a cut after 1024 then loses the line feed, which is
    // what the overlong case relies on.
    padded.insert(0, 1023 - login.size(), ' '); // white space before the value is allowed
    struct Case {
        const char* name;
        const char* argument;
        bool is_console;
        std::string input;
        int expected_reads;
        // Empty where the line must be refused or not read; the sign-in form is expected instead
        // of a job.
        std::optional<WorkerJob> job;
    };
    // A line counts only if it ends in a line feed, fits the limit and holds what its mode
    // expects. The argument has to match exactly, so "--RESUME" is treated like any other word. A
    // login from standard input leaves the remembered login as it is, hence Keep.
    const Case cases[] = {
        {"login line", "--login-stdin", false, login + "\n", 1,
         job::SignIn{Login{"pibwick", "secret123"}, false, RememberChoice::Keep}},
        {"ticket line", "--resume", false, ticket + "\n", 1,
         job::ResumeTicket{GameTicket{"pibwick", std::string(64, 'b')}}},
        {"1023 bytes and a line feed", "--login-stdin", false, padded + "\n", 1,
         job::SignIn{Login{"pibwick", "secret123"}, false, RememberChoice::Keep}},
        {"1024 bytes without a line feed", "--login-stdin", false, " " + padded + "\n", 1, std::nullopt},
        {"no line feed at the end of input", "--login-stdin", false, login, 1, std::nullopt},
        {"console", "--resume", true, ticket + "\n", 0, std::nullopt},
        {"login without its password", "--login-stdin", false,
         R"({"username":"pibwick"})"
         "\n",
         1, std::nullopt},
        {"login given to --resume", "--resume", false, login + "\n", 1, std::nullopt},
        {"other arguments read nothing", "--RESUME", false, ticket + "\n", 0, std::nullopt},
        {"previews read nothing", "--preview-x", false, ticket + "\n", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobs.started.clear();
        // Counted afresh for each case, so that 0 proves the input was left alone and 1 that it
        // was read just once.
        reads = 0;
        console = c.is_console;
        standard_input = c.input;
        Driver driver(c.argument, services());
        EXPECT_EQ(driver.step(idle_frame(0.0)), CONTINUE);
        // Needed before reads and jobs.started are looked at, because the line arrives on another
        // thread and the job starts in the frame that takes it. Cases that read nothing pass
        // straight through.
        frames_until_line_taken(driver);
        EXPECT_EQ(reads, c.expected_reads);
        ASSERT_EQ(jobs.started.size(), c.job ? 1u : 0u);
        if (c.job) {
            // Compares which kind of job it is before the std::get calls below, which throw on the
            // wrong kind.
            EXPECT_EQ(jobs.started[0].job.index(), c.job->index());
            if (const auto* sign_in = std::get_if<job::SignIn>(&*c.job)) {
                const auto& got = std::get<job::SignIn>(jobs.started[0].job);
                EXPECT_EQ(got.login, sign_in->login);
                EXPECT_EQ(got.register_account, false);
                EXPECT_EQ(got.remember, RememberChoice::Keep);
            } else {
                EXPECT_EQ(std::get<job::ResumeTicket>(jobs.started[0].job).ticket,
                          std::get<job::ResumeTicket>(*c.job).ticket);
            }
            EXPECT_EQ(driver.loop.launcher().status.status_text, Message::SigningIn);
        } else {
            EXPECT_TRUE(drew_text(driver.canvas, "Login")) << "the sign-in form is shown";
            // A refused line is passed over in silence: the form appears with no error message.
            EXPECT_EQ(driver.loop.launcher().form.message, std::nullopt);
        }
    }
}

// Standard input that stays open and silent: the frames go on (showing the
// sign-in status), keys typed meanwhile reach nothing, Escape still ends the
// launcher, and a line that comes late starts its job then.
TEST_F(JobSideTest, TheStandardInputLineIsAwaitedWithoutStoppingTheFrames) {
    console = false;
    // Each pass has its own promise and Driver, since a promise can be given its value once.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape while waiting" : "the line comes late");
        jobs.started.clear();
        // The promise plays the part of a standard input that stays silent until the test sets a
        // value.
        auto line = std::make_shared<std::promise<std::string>>();
        std::shared_future<std::string> arrived = line->get_future().share();
        LauncherServices s = services();
        // Blocks the calling thread until the value is set. The lambda holds its own copy of the
        // shared_future, so the wait does not depend on the local variable.
        s.read_standard_input_line = [arrived](std::size_t) { return arrived.get(); };
        Driver driver("--login-stdin", std::move(s));
        // If the read took place on the frame thread, the first step would never return, as no
        // value has been set yet.
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(driver.step(typing_frame(0.1 * frame, U"x")), CONTINUE);
            EXPECT_TRUE(drew_text(driver.canvas, "Signing in"));
        }
        // Still waiting after three frames, so the frames themselves neither completed the read
        // nor gave it up.
        EXPECT_TRUE(driver.loop.launcher().awaited_line);
        EXPECT_EQ(driver.loop.launcher().form.player_name, "") << "typing while waiting reaches no field";
        if (escape) {
            EXPECT_EQ(driver.step(key_frame(1.0, Key::Escape)), END);
            line->set_value(""); // lets the reader thread end
            continue;
        }
        // The frames have long been running by now; the job must start from this late line just as
        // from one that was there at the beginning.
        line->set_value(R"({"username":"pibwick","password":"secret123"})"
                        "\n");
        frames_until_line_taken(driver);
        ASSERT_EQ(jobs.started.size(), 1u);
        EXPECT_EQ(std::get<job::SignIn>(jobs.started[0].job).login, (Login{"pibwick", "secret123"}));
    }
}

// Presses sent in one burst while a job runs wait in the shell's queue for
// later frames; the job's frames discard them all, so none of the Enters
// reaches the ready view once the job has ended (it would start the game).
TEST_F(JobSideTest, InputQueuedWhileAJobRunsNeverReachesTheViewAfterIt) {
    // Unlike the other tests, which hand each frame its input directly, this one lets events pile
    // up across frames.
    platform::InputQueue queue;
    console = true;
    Driver driver("--preview-x", services());
    EXPECT_EQ(driver.step(queued_frame(queue, 0.0)), CONTINUE);
    push_all(queue, {typed_events(U"pibwick"),
                     {key_event(InputKind::Tab)},
                     typed_events(U"secret123"),
                     {key_event(InputKind::Enter)}});
    double t = 0.0;
    // How many frames the burst takes is left open. Ten is the bound, and the loop stops at the
    // frame that submits, so no extra frame runs before the Enters are pushed.
    for (int frame = 0; frame < 10 && jobs.started.empty(); ++frame) {
        EXPECT_EQ(driver.step(queued_frame(queue, t += 0.02)), CONTINUE);
    }
    ASSERT_EQ(jobs.started.size(), 1u) << "the form submitted";

    // Far more presses than frames to come, so a launcher that took a few per frame would still
    // have some left when the job ends.
    for (int i = 0; i < 300; ++i) {
        queue.push(key_event(InputKind::Enter));
    }
    EXPECT_EQ(driver.step(queued_frame(queue, t += 0.02)), CONTINUE);
    jobs.send(event::Ready{ready_record()});
    // The first of these frames takes the Ready event; the other four would hand any leftover
    // Enter to the ready view, where it means PLAY.
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(driver.step(queued_frame(queue, t += 0.02)), CONTINUE);
    }
    EXPECT_TRUE(driver.loop.launcher().ready) << "the ready view is shown";
    EXPECT_TRUE(processes.starts.empty()) << "no held-back Enter started the game";
}

TEST_F(JobSideTest, LogOutSignsOutOnlyWhereTheSessionIsRenewed) {
    struct Case {
        const char* argument;
        bool sign_out_job;
    };
    // The session is renewed for the saved login and for a resumed ticket, so logging out there
    // needs a job. After a login from standard input the launcher goes straight back to the form.
    for (const Case& c : {Case{"", true}, Case{"--resume", true}, Case{"--login-stdin", false}}) {
        SCOPED_TRACE(c.argument);
        jobs.started.clear();
        std::unique_ptr<Driver> driver = signed_in(c.argument);
        // The two clicks fix the left edge of the link: x = 167.9 misses it and leaves the ready
        // view alone, x = 168 hits it.
        EXPECT_EQ(driver->step(click_frame(1.0, 167.9f, 490)), CONTINUE);
        EXPECT_TRUE(driver->loop.launcher().ready) << "just left of the link";
        EXPECT_EQ(driver->step(click_frame(1.1, 168, 477)), CONTINUE);
        const Launcher& launcher = driver->loop.launcher();
        EXPECT_FALSE(launcher.ready);
        EXPECT_EQ(launcher.form.player_name, "");
        EXPECT_EQ(launcher.form.focus, 0u);
        // The sign-in job from signed_in is already in the list, so a sign-out job makes two.
        EXPECT_EQ(jobs.started.size(), c.sign_out_job ? 2u : 1u);
        if (c.sign_out_job) {
            EXPECT_TRUE(std::holds_alternative<job::SignOut>(jobs.started.back().job));
            EXPECT_EQ(launcher.status.status_text, Message::LoggingOut);
            EXPECT_TRUE(drew_text(driver->canvas, "Logging out"));
        } else {
            EXPECT_TRUE(drew_text(driver->canvas, "Login"));
        }
        EXPECT_TRUE(processes.starts.empty());
    }
}

TEST_F(JobSideTest, AnAccessiblePressOnLogOutIsAClickOnIt) {
    std::unique_ptr<Driver> driver = signed_in("--login-stdin");
    using Kind = AccessibleRequest::Kind;
    // Requests for "username" and "login" can arrive late, after the form they refer to has gone.
    // They must have no effect on the ready view.
    EXPECT_EQ(driver->step(request_frame(1.0, {AccessibleRequest{Kind::Focus, "username", {}},
                                               AccessibleRequest{Kind::Activate, "login", {}}})),
              CONTINUE);
    EXPECT_TRUE(driver->loop.launcher().ready) << "the form's elements are not on the ready view";
    // Works by the element's name with no pointer position given, yet leads to the same result as
    // the click in the test above.
    EXPECT_EQ(driver->step(request_frame(1.1, {AccessibleRequest{Kind::Activate, "log-out", {}}})), CONTINUE);
    EXPECT_FALSE(driver->loop.launcher().ready);
    EXPECT_EQ(driver->loop.launcher().form.player_name, "");
    EXPECT_TRUE(drew_text(driver->canvas, "Login"));
    EXPECT_EQ(driver->loop.launcher().mouse.x, 0.0f) << "the pointer is where it was";
    EXPECT_TRUE(processes.starts.empty());
}

TEST_F(JobSideTest, TheReadyRecordExpiresAfter829WholeSeconds) {
    struct Case {
        const char* argument;
        const char* marker;
        bool resume_saved;
    };
    // The saved login is tried again on expiry only for the empty argument with the marker "on".
    // The other two fall back to the form, each for its own reason: the marker in one, the mode in
    // the other.
    for (const Case& c :
         {Case{"", "on", true}, Case{"", "signed-out", false}, Case{"--login-stdin", "on", false}}) {
        SCOPED_TRACE(std::string(c.argument) + " " + c.marker);
        jobs.started.clear();
        std::unique_ptr<Driver> driver = signed_in(c.argument);
        // Written after the sign-in, which put "on" there for the empty argument. The "signed-out"
        // case therefore shows that the marker as it stands on expiry decides, not the one seen at
        // the start.
        write_marker(c.marker);
        // The clock is not set back between cases. The record has just been stamped with this
        // value, so the age starts at zero each time.
        const MonotonicClock::time_point started = now;
        // The age is cut to whole seconds: 830 s less 1 ns counts as 829 and the record still
        // holds, while 830 s exactly ends it.
        now = started + 830s - 1ns;
        EXPECT_EQ(driver->step(idle_frame(1.0)), CONTINUE);
        EXPECT_TRUE(driver->loop.launcher().ready) << "829 whole seconds";
        now = started + 830s;
        EXPECT_EQ(driver->step(idle_frame(1.1)), CONTINUE);
        const Launcher& launcher = driver->loop.launcher();
        EXPECT_FALSE(launcher.ready);
        if (c.resume_saved) {
            // The second job is the renewed sign-in; the first is the one that signed_in ended
            // with Ready.
            ASSERT_EQ(jobs.started.size(), 2u);
            EXPECT_TRUE(std::holds_alternative<job::ResumeSaved>(jobs.started.back().job));
            EXPECT_EQ(launcher.status.status_text, Message::SigningIn);
        } else {
            EXPECT_EQ(jobs.started.size(), 1u);
            EXPECT_EQ(launcher.form.message, Message::SessionExpiredPleaseLogIn);
            EXPECT_TRUE(drew_text(driver->canvas, "Session expired. Please log in."));
        }
    }
}

TEST_F(JobSideTest, PlayStartsTheCheckedGameWithTheTicketAndEnds) {
    struct Case {
        const char* name;
        FrameInput press;
    };
    // Mouse, keyboard and accessibility request must all lead to the same start, so one set of
    // checks serves the three.
    for (const Case& c :
         {Case{"click", click_frame(1.0, 70, 454)}, Case{"enter", key_frame(1.0, Key::Enter)},
          Case{"accessible press",
               request_frame(1.0, {AccessibleRequest{AccessibleRequest::Kind::Activate, "play", {}}})}}) {
        SCOPED_TRACE(c.name);
        processes.starts.clear();
        jobs.started.clear();
        // Sets the clock back, as each pass moves it on by 829 seconds below.
        now = MonotonicClock::time_point(1000s);
        std::unique_ptr<Driver> driver = signed_in("--login-stdin");
        // The oldest age at which the record still holds, so PLAY has to work up to the last
        // second.
        now += 829s;
        EXPECT_EQ(driver->step(c.press), END);
        ASSERT_EQ(processes.starts.size(), 1u);
        EXPECT_EQ(processes.starts[0].program, folder / "game.exe");
        // The ticket travels in the program's standard input and is absent from the arguments,
        // which other processes on the machine may be able to list.
        EXPECT_EQ(processes.starts[0].arguments,
                  (std::vector<std::string>{"--multiplayer", "--ticket-stdin"}));
        EXPECT_EQ(processes.starts[0].input,
                  R"({"username":"pibwick","ticket":")" + std::string(64, 'a') + "\"}\n");
    }
}

TEST_F(JobSideTest, PlayFailuresReturnToTheFormWithTheirMessage) {
    struct Case {
        const char* name;
        bool alter_game;
        platform::StartOutcome outcome;
        Message message;
        std::size_t starts;
    };
    // A game that changed after its check is checked and tried once more.
    const Case cases[] = {
        {"game altered", true, platform::StartOutcome::Started, Message::ReleaseVerificationFailed, 0},
        {"not started", false, platform::StartOutcome::NotStarted, Message::CouldNotStartUpdate, 1},
        {"ticket not handed over", false, platform::StartOutcome::InputNotWritten,
         Message::CouldNotTransferSession, 1},
        {"game written to after its check, twice", false, platform::StartOutcome::Changed,
         Message::ReleaseVerificationFailed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        processes.starts.clear();
        processes.outcome = c.outcome;
        jobs.started.clear();
        std::unique_ptr<Driver> driver = signed_in("--login-stdin");
        if (c.alter_game) {
            // As long as "the game" and different in the last letter, so the size still matches
            // and the digest has to tell the two apart.
            std::ofstream(folder / "game.exe", std::ios::binary) << "the gamf";
        }
        // CONTINUE, not END: a failed start keeps the launcher open so that the user can sign in
        // again.
        EXPECT_EQ(driver->step(key_frame(1.0, Key::Enter)), CONTINUE);
        const Launcher& launcher = driver->loop.launcher();
        EXPECT_FALSE(launcher.ready);
        EXPECT_EQ(launcher.form.message, c.message);
        // The name is kept for the next attempt, unlike after logging out.
        EXPECT_EQ(launcher.form.player_name, "pibwick");
        EXPECT_EQ(processes.starts.size(), c.starts);
        EXPECT_TRUE(drew_text(driver->canvas, text(c.message)));
        EXPECT_EQ(launcher.form.password, "") << "the Enter was not handed on to the form";
        EXPECT_EQ(jobs.started.size(), 1u) << "the Enter did not submit the form";
    }
}

// Another program written over the game between its check and its start:
// the other program never runs. Where the system let the write through
// (Linux) the game is refused like a game that fails its check; where the
// held file cannot be written (Windows) the checked game runs.
TEST_F(JobSideTest, PlayNeverStartsWhatWasWrittenOverTheCheckedGame) {
    TemporaryFolder scratch;
    const auto report = scratch.path() / "report.json";
    // Tells the stub where to write its report. It is set before the start because a program gets
    // its environment when it is started.
    ScopedEnvironment report_to("MOONVALE_STUB_REPORT", report.string());
    const auto impostor = make_impostor(MOONVALE_GAME_STUB, scratch.path() / "impostor");
    SwappingStarter swapping(platform::system_process_starter(), impostor);
    // This and game_source have to be set before signed_in, which copies the starter into the
    // services and writes the game file from the source.
    starter = &swapping;
    game_source = MOONVALE_GAME_STUB;

    std::unique_ptr<Driver> driver = signed_in("--login-stdin");
    const FrameOutcome step = driver->step(key_frame(1.0, Key::Enter));
    EXPECT_EQ(swapping.swaps, 1);
    // Tells the two systems apart by what happened rather than by platform macros: 1 means that
    // the write over the game went through.
    if (swapping.changes == 1) {
        EXPECT_EQ(step, CONTINUE);
        EXPECT_EQ(driver->loop.launcher().form.message, Message::ReleaseVerificationFailed);
        EXPECT_FALSE(driver->loop.launcher().ready);
        // Nothing announces that a program did not run, so the test gives a wrongly started one
        // 300 ms to leave its report.
        EXPECT_FALSE(wait_for_stub_report(report, std::chrono::milliseconds(300))) << "a program ran";
        return;
    }
    EXPECT_EQ(step, END);
    const auto got = wait_for_stub_report(report);
    ASSERT_TRUE(got.has_value());
    // The size of the program that ran is compared with the stub's own, which shows that the
    // checked file was the one started.
    EXPECT_EQ(got->value("executable_bytes", std::uint64_t{0}),
              std::filesystem::file_size(MOONVALE_GAME_STUB))
        << "the checked bytes ran";
    EXPECT_EQ(got->value("user", ""), "pibwick");
    EXPECT_EQ(got->value("arguments", nlohmann::json()),
              nlohmann::json::array({"--multiplayer", "--ticket-stdin"}));
    // The game lies in the fixture's temporary folder, and Windows does not delete the file of a
    // running program, so the test waits for its end.
    EXPECT_TRUE(wait_until_process_gone(got->value("pid", std::int64_t{0})));
}

// Another launcher on the same install folder puts its identical copy of
// the game over the name between PLAY's check and the start. Where the
// system let it (Linux) the first start is refused and the copy, checked in
// its turn, runs; where the held file cannot be replaced (Windows) the
// checked game runs at once. Either way the game runs with the ticket.
TEST_F(JobSideTest, PlayStartsTheIdenticalGameAnotherLauncherPutInPlace) {
    TemporaryFolder scratch;
    const auto report = scratch.path() / "report.json";
    ScopedEnvironment report_to("MOONVALE_STUB_REPORT", report.string());
    // Asks for one copy to be put in place, so the second attempt, if there is one, finds the file
    // left alone.
    CopyingOverStarter racing(platform::system_process_starter(), 1);
    starter = &racing;
    game_source = MOONVALE_GAME_STUB;

    std::unique_ptr<Driver> driver = signed_in("--login-stdin");
    EXPECT_EQ(driver->step(key_frame(1.0, Key::Enter)), END);
    // Each copy that got in costs one refused start: one copy gives two starts, and none gives a
    // single start.
    EXPECT_EQ(racing.starts, 1 + racing.copies_put);
    const auto got = wait_for_stub_report(report);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->value("user", ""), "pibwick");
    // Original and copy are identical, so the size is the same whichever of them ran.
    EXPECT_EQ(got->value("executable_bytes", std::uint64_t{0}),
              std::filesystem::file_size(MOONVALE_GAME_STUB));
    EXPECT_TRUE(wait_until_process_gone(got->value("pid", std::int64_t{0})));
}

} // namespace
} // namespace moonvale::testing
