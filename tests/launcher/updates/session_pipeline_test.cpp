/*
 * Runs the session pipeline against a temporary world and compares the events it sends, its final
 * message and what it leaves on disk and in the credential store with exact expectations. A table
 * of cases covers sign-in, resuming and signing out: each row becomes one test that prepares the
 * service and the stored login, runs one job and checks the result. The remaining tests replace
 * single parts of the pipeline's context, such as the clock, the folder lookup or the certificate,
 * to pin down what happens before the first event. A context has to be complete before the run it
 * is passed to, and listeners have to outlive that run.
 */
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/install_layout.hpp"
#include "launcher/updates/session_pipeline.hpp"
#include "support/pipeline_world.hpp"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace moonvale {
namespace {

using testing::Lines;
using testing::PipelineWorld;
using Operation = platform::MemoryCredentialStore::Operation;

// The events of a game run that downloads the (small) game, after the sign-in step.
const Lines GAME_RUN{"Status(Checking for updates, 0.00)", "Status(Verifying game files, 0.00)",
                     "Status(Downloading game, 1.00)"};

// Takes the head by value, so the shared tail, such as GAME_RUN, stays unchanged for the other
// rows. Two sign-in events followed by the three of GAME_RUN give the five events expected of a
// plain sign-in that ends in a ready game.
Lines concat(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Silent is a listener that must see no connection, for rows that have to finish without a
// request. Closed is an address that cannot be reached, for rows that test a failing connection.
enum class Service { Running, Silent, Closed };
// Describes the credential store both before and after a run. Player stands for the login of the
// test's own world, Stale for the constant STALE, whose password the service refuses.
enum class Saved { Nothing, Player, Stale };

struct SignInCase {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits or underscores.
    const char* name;
    Service service;
    Saved saved_before;
    // The store operation that is made to fail during the run; nullopt lets them all work.
    std::optional<Operation> failing;
    // A function rather than a finished job, because the table is built before any world exists.
    // It is called after the service is set up, so it reads the player and session of that very
    // test.
    std::function<WorkerJob(const PipelineWorld&)> job;
    Lines events;
    std::string final;
    // A successful save leaves "on", a Forget leaves "off", and signing out or a refused saved
    // login leaves "signed-out". Seeding a login also leaves "on", so rows that do not touch the
    // store expect it too.
    std::optional<std::string> marker_after; // nullopt: no marker file
    Saved saved_after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SignInCase. Without it, a failure would print the raw bytes of the row.
void PrintTo(const SignInCase& c, std::ostream* out) {
    *out << c.name;
}

// Has the same name as the world's player but another password, so that a store holding the wrong
// one of the two is noticed.
const Login STALE{"pibwick", "an-old-password"};

// Builds tickets around the accepted form of 64 hexadecimal digits. Lengths 63 and 65 fail before
// any event, as do 63 zeros followed by "g". 32 nines and 32 capital Cs are well formed, so that
// ticket gets as far as the service, which does not know it.
std::string ticket_of(std::size_t length, char digit) {
    return std::string(length, digit);
}

std::vector<SignInCase> sign_in_cases() {
    const auto resume_with = [](std::string ticket) {
        // Captures the ticket by copy, since the outer parameter is gone by the time the row's job
        // is made.
        return [ticket](const PipelineWorld&) -> WorkerJob { return job::ResumeTicket{{"pibwick", ticket}}; };
    };
    // A refused saved login is removed, whereas an unreachable service leaves it in place, because
    // a failed connection says nothing about the password. When removal itself fails, the marker
    // still changes although the secret remains.
    return {
        {"SignInSavesTheLogin", Service::Running, Saved::Nothing, std::nullopt,
         [](const PipelineWorld& w) -> WorkerJob {
             return job::SignIn{w.player, false, RememberChoice::Save};
         },
         concat({"Status(Signing in, 0.00)", "PlayerName(pibwick)"}, GAME_RUN), "Ready(pibwick, 0.1.6)", "on",
         Saved::Player},
        {"CreateAccountAndForget", Service::Running, Saved::Player, std::nullopt,
         [](const PipelineWorld&) -> WorkerJob {
             // The true asks for a new account, which changes the first event to "Creating
             // account". Forget also clears the login saved earlier for pibwick, although another
             // name is signing in.
             return job::SignIn{{"fresh_player", "another-pass-9"}, true, RememberChoice::Forget};
         },
         concat({"Status(Creating account, 0.00)", "PlayerName(fresh_player)"}, GAME_RUN),
         "Ready(fresh_player, 0.1.6)", "off", Saved::Nothing},
        {"SignInKeepLeavesTheStoreAlone", Service::Running, Saved::Stale, std::nullopt,
         [](const PipelineWorld& w) -> WorkerJob {
             // The store starts with STALE while the run signs in with the right password. Finding
             // STALE afterwards shows that Keep did not write the new login.
             return job::SignIn{w.player, false, RememberChoice::Keep};
         },
         concat({"Status(Signing in, 0.00)", "PlayerName(pibwick)"}, GAME_RUN), "Ready(pibwick, 0.1.6)", "on",
         Saved::Stale},
        {"SaveThatFailsIsOnlyANotice", Service::Running, Saved::Nothing, Operation::Write,
         [](const PipelineWorld& w) -> WorkerJob {
             // The failed write leaves neither a secret nor a marker. The notice comes before the
             // update check, and the run still ends in Ready.
             return job::SignIn{w.player, false, RememberChoice::Save};
         },
         concat({"Status(Signing in, 0.00)", "PlayerName(pibwick)",
                 "Notice(Could not save login on this device.)"},
                GAME_RUN),
         "Ready(pibwick, 0.1.6)", std::nullopt, Saved::Nothing},
        {"ForgetThatFailsIsOnlyANotice", Service::Running, Saved::Player, Operation::Remove,
         [](const PipelineWorld& w) -> WorkerJob {
             return job::SignIn{w.player, false, RememberChoice::Forget};
         },
         concat(
             {"Status(Signing in, 0.00)", "PlayerName(pibwick)", "Notice(Could not remove the saved login.)"},
             GAME_RUN),
         "Ready(pibwick, 0.1.6)", "off", Saved::Player},
        {"SignInWithAWrongPassword",
         Service::Running,
         Saved::Nothing,
         std::nullopt,
         [](const PipelineWorld&) -> WorkerJob { return job::SignIn{STALE, false, RememberChoice::Save}; },
         {"Status(Signing in, 0.00)"},
         "Failed(Check your name, case and password.)",
         std::nullopt,
         Saved::Nothing},
        {"ResumeSavedWithoutASavedLogin",
         Service::Silent,
         Saved::Nothing,
         std::nullopt,
         [](const PipelineWorld&) -> WorkerJob { return job::ResumeSaved{}; },
         {"Status(Signing in, 0.00)"},
         "SignedOut",
         std::nullopt,
         Saved::Nothing},
        {"ResumeSavedSignsIn", Service::Running, Saved::Player, std::nullopt,
         [](const PipelineWorld&) -> WorkerJob { return job::ResumeSaved{}; },
         concat({"Status(Signing in, 0.00)", "PlayerName(pibwick)"}, GAME_RUN), "Ready(pibwick, 0.1.6)", "on",
         Saved::Player},
        {"ResumeSavedRefusedClearsTheLogin",
         Service::Running,
         Saved::Stale,
         std::nullopt,
         [](const PipelineWorld&) -> WorkerJob { return job::ResumeSaved{}; },
         {"Status(Signing in, 0.00)", "PlayerName(pibwick)"},
         "Failed(Saved login expired. Please sign in.)",
         "signed-out",
         Saved::Nothing},
        {"ResumeSavedRefusedAndClearingFails",
         Service::Running,
         Saved::Stale,
         Operation::Remove,
         [](const PipelineWorld&) -> WorkerJob { return job::ResumeSaved{}; },
         {"Status(Signing in, 0.00)", "PlayerName(pibwick)"},
         "Failed(Could not remove the saved login.)",
         "signed-out",
         Saved::Stale},
        {"ResumeSavedUnreachableKeepsTheLogin",
         Service::Closed,
         Saved::Player,
         std::nullopt,
         [](const PipelineWorld&) -> WorkerJob { return job::ResumeSaved{}; },
         {"Status(Signing in, 0.00)", "PlayerName(pibwick)"},
         "Failed(Cannot reach the sign-in service.)",
         "on",
         Saved::Player},
        {"ResumeSavedUnreadableStore",
         Service::Silent,
         Saved::Player,
         Operation::Read,
         [](const PipelineWorld&) -> WorkerJob { return job::ResumeSaved{}; },
         {"Status(Signing in, 0.00)"},
         "Failed(Saved login unavailable. Please sign in.)",
         "on",
         Saved::Player},
        {"ResumeTicket", Service::Running, Saved::Nothing, std::nullopt,
         [](const PipelineWorld& w) -> WorkerJob { return job::ResumeTicket{w.session}; }, GAME_RUN,
         "Ready(pibwick, 0.1.6)", std::nullopt, Saved::Nothing},
        {"ResumeTicketOf63Digits",
         Service::Silent,
         Saved::Nothing,
         std::nullopt,
         resume_with(ticket_of(63, 'a')),
         {},
         "Failed(Release verification failed.)",
         std::nullopt,
         Saved::Nothing},
        {"ResumeTicketOf65Digits",
         Service::Silent,
         Saved::Nothing,
         std::nullopt,
         resume_with(ticket_of(65, 'F')),
         {},
         "Failed(Release verification failed.)",
         std::nullopt,
         Saved::Nothing},
        {"ResumeTicketWithAG",
         Service::Silent,
         Saved::Nothing,
         std::nullopt,
         resume_with(ticket_of(63, '0') + "g"),
         {},
         "Failed(Release verification failed.)",
         std::nullopt,
         Saved::Nothing},
        {"ResumeTicketTheServiceDoesNotKnow",
         Service::Running,
         Saved::Nothing,
         std::nullopt,
         resume_with(ticket_of(32, '9') + ticket_of(32, 'C')),
         {"Status(Checking for updates, 0.00)"},
         "Failed(Session expired. Sign in again.)",
         std::nullopt,
         Saved::Nothing},
        {"SignOutOfAFreshInstall",
         Service::Silent,
         Saved::Nothing,
         std::nullopt,
         [](const PipelineWorld&) -> WorkerJob { return job::SignOut{}; },
         {},
         "SignedOut",
         "signed-out",
         Saved::Nothing},
        {"SignOutForgetsTheLogin",
         Service::Silent,
         Saved::Player,
         std::nullopt,
         [](const PipelineWorld&) -> WorkerJob { return job::SignOut{}; },
         {},
         "SignedOut",
         "signed-out",
         Saved::Nothing},
        {"SignOutThatCannotRemoveTheLoginFails",
         Service::Silent,
         Saved::Player,
         Operation::Remove,
         [](const PipelineWorld&) -> WorkerJob { return job::SignOut{}; },
         {},
         "Failed(Could not remove the saved login.)",
         "signed-out",
         Saved::Player},
    };
}

class SignInStep : public ::testing::TestWithParam<SignInCase> {};

TEST_P(SignInStep, SendsExactlyTheseEventsAndEndsSo) {
    const SignInCase& c = GetParam();
    PipelineWorld world;
    // Declared outside the switch so that the listener or reserved port lives through the run, and
    // so that the listener can be asked afterwards whether it was contacted.
    std::optional<testing::SilentListener> silent;
    std::optional<testing::ClosedPort> closed;
    PipelineContext context = world.context();
    switch (c.service) {
    case Service::Running:
        ASSERT_TRUE(world.start());
        // Built again because the context above was made before the service was started.
        context = world.context();
        break;
    case Service::Silent:
        context.service.base_url = silent.emplace().base_url();
        break;
    case Service::Closed:
        context.service.base_url = closed.emplace().base_url();
        break;
    }
    if (c.saved_before != Saved::Nothing) {
        std::filesystem::create_directories(world.install);
        ASSERT_TRUE(world.store().save_login(c.saved_before == Saved::Player ? world.player : STALE));
    }
    if (c.failing) {
        // Comes after the login is stored, so that the failure hits the pipeline's own calls and
        // not the preparation.
        world.credentials.fail(*c.failing);
    }

    const auto outcome = world.run(c.job(world), context);

    EXPECT_EQ(outcome.events, c.events);
    EXPECT_EQ(outcome.final, c.final);
    // Holds even for rows that fail without an event, such as the 63-digit ticket: the folder is
    // created whatever becomes of the job.
    EXPECT_TRUE(std::filesystem::is_directory(world.install));
    EXPECT_EQ(world.marker(), c.marker_after);
    switch (c.saved_after) {
    case Saved::Nothing:
        EXPECT_EQ(world.saved_secret(), std::nullopt);
        break;
    case Saved::Player:
        EXPECT_EQ(world.saved_secret(), write_login_json(world.player));
        break;
    case Saved::Stale:
        EXPECT_EQ(world.saved_secret(), write_login_json(STALE));
        break;
    }
    if (silent) {
        EXPECT_FALSE(silent->was_contacted());
    }
    if (outcome.ready) {
        EXPECT_EQ(outcome.ready->version, PipelineWorld::VERSION);
        // A sign-in receives a ticket that the table cannot know in advance, so its form is
        // checked instead of its value.
        EXPECT_TRUE(is_well_formed_ticket(outcome.ready->ticket.ticket));
        EXPECT_EQ(outcome.ready->game_path, world.installed(world.game));
        EXPECT_TRUE(artifact_matches(outcome.ready->game, outcome.ready->game_path));
        EXPECT_TRUE(std::filesystem::exists(world.install / "1.json"));
    }
}

// Yields names such as JobKinds/SignInStep.SendsExactlyTheseEventsAndEndsSo/ResumeTicket, which
// can be used to run a single row.
INSTANTIATE_TEST_SUITE_P(JobKinds, SignInStep, ::testing::ValuesIn(sign_in_cases()),
                         [](const auto& test) { return std::string(test.param.name); });

// The record's start is taken before anything else, and the record names the
// installed game exactly.
TEST(SessionPipeline, ReadyRecordStartsBeforeTheInstallFolderIsLookedAt) {
    PipelineWorld world;
    ASSERT_TRUE(world.start());
    PipelineContext context = world.context();
    bool folder_asked = false;
    bool clock_read_after_folder = false;
    int clock_reads = 0;
    const auto start = MonotonicClock::time_point(std::chrono::hours(7));
    context.install_directory = [&, folder = world.install]() -> Result<std::filesystem::path> {
        folder_asked = true;
        return folder;
    };
    context.now = [&] {
        // Stays true once set, so a late reading is not hidden by further calls.
        clock_read_after_folder = clock_read_after_folder || folder_asked;
        ++clock_reads;
        return start;
    };

    const auto outcome = world.run(job::SignIn{world.player, false, RememberChoice::Keep}, context);

    // Must be an ASSERT: the record is dereferenced below and exists only when the run ended in
    // Ready.
    ASSERT_EQ(outcome.final, "Ready(pibwick, 0.1.6)");
    EXPECT_FALSE(clock_read_after_folder);
    // The clock returns the same time at each reading, so comparing started_at alone could not
    // reveal a second reading; the count does.
    EXPECT_EQ(clock_reads, 1);
    EXPECT_EQ(outcome.ready->started_at, start);
    EXPECT_EQ(outcome.ready->ticket.username, "pibwick");
    const std::string game = testing::read_whole_file(world.game);
    EXPECT_EQ(outcome.ready->game.size, game.size());
    EXPECT_EQ(outcome.ready->game_path.filename().string(), outcome.ready->game.sha256 + ".exe");
}

// Without LOCALAPPDATA or any stand-in for it nothing can be installed; every
// job says so before it does anything else.
TEST(SessionPipeline, NoInstallFolderFailsEveryJobKind) {
    PipelineWorld world;
    testing::SilentListener silent;
    PipelineContext context = world.context();
    // Puts the real lookup, which depends on the environment, in place of the world's temporary
    // folder.
    context.install_directory = install_directory;
    context.service.base_url = silent.base_url();
    struct SavedVariable {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<SavedVariable> saved;
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) {
        const char* value = std::getenv(name);
        // Copies the value before unsetenv, which may invalidate the pointer that getenv returned.
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        unsetenv(name);
    }
    // The ticket is well formed, so its job cannot fail for its shape instead of for the missing
    // folder.
    const std::vector<WorkerJob> jobs{job::SignIn{world.player, false, RememberChoice::Save},
                                      job::ResumeSaved{}, job::SignOut{},
                                      job::ResumeTicket{{"pibwick", std::string(64, 'a')}}};
    for (const auto& job : jobs) {
        const auto outcome = world.run(job, context);
        EXPECT_EQ(outcome.events, Lines{});
        EXPECT_EQ(outcome.final, "Failed(Check permissions and free space.)");
    }
    EXPECT_EQ(world.credentials.calls(Operation::Read) + world.credentials.calls(Operation::Write) +
                  world.credentials.calls(Operation::Remove),
              0u);
    EXPECT_FALSE(silent.was_contacted());
    // Variables that were unset before need no action. The checks above are EXPECTs, which do not
    // leave the test, so a failed one still reaches this loop.
    for (const auto& variable : saved) {
        if (variable.value) {
            setenv(variable.name, variable.value->c_str(), 1);
        }
    }
}

TEST(SessionPipeline, InstallFolderThatCannotBeCreatedFails) {
    PipelineWorld world;
    // A plain file occupies the folder's name, so creating the folder fails whatever the user's
    // permissions are.
    testing::write_whole_file(world.root.path() / "Moonvale Duels", "a file where a folder should be");
    for (const auto& job : std::vector<WorkerJob>{job::SignOut{}, job::ResumeSaved{}}) {
        const auto outcome = world.run(job);
        // ResumeSaved normally begins with "Signing in"; its absence shows that the folder is
        // prepared before the first event.
        EXPECT_EQ(outcome.events, Lines{});
        EXPECT_EQ(outcome.final, "Failed(Check permissions and free space.)");
    }
}

TEST(SessionPipeline, UnusableServiceCertificateFailsBeforeAnyRequest) {
    PipelineWorld world;
    testing::SilentListener silent;
    PipelineContext context = world.context();
    context.service.base_url = silent.base_url();
    // The PEM frame is intact but its content is no certificate, so loading it fails. That happens
    // ahead of the "Signing in" event, hence the empty list below.
    context.service.ca_pem = "-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n";
    const auto outcome = world.run(job::SignIn{world.player, false, RememberChoice::Save}, context);
    EXPECT_EQ(outcome.events, Lines{});
    EXPECT_EQ(outcome.final, "Failed(Release verification failed.)");
    EXPECT_FALSE(silent.was_contacted());
}

} // namespace
} // namespace moonvale
