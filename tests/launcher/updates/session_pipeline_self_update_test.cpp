#include "launcher/updates/artifact_files.hpp"
#include "support/pipeline_world.hpp"
#include "support/recording_starter.hpp"
#include "support/scoped_environment.hpp"
#include "support/stub_report.hpp"
#include "support/swapping_starter.hpp"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace moonvale {
namespace {

using testing::Lines;
using testing::PipelineWorld;

// What the stand-in wrote once it has read its line, or empty when it wrote
// nothing within the bounded wait.
std::string wait_for_report(const std::filesystem::path& report) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (std::filesystem::exists(report)) {
            std::string content = testing::read_whole_file(report);
            if (!content.empty() && content.back() == '\n') {
                return content;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

// The events with the download's progress reports folded into one line
// each, after checking that they only ever grow and end at 1.
Lines fold_progress(const Lines& events, const std::string& label) {
    Lines folded;
    double last = -1.0;
    for (const auto& line : events) {
        const std::string prefix = "Status(" + label + ", ";
        if (line.rfind(prefix, 0) == 0) {
            const double fraction = std::stod(line.substr(prefix.size()));
            EXPECT_GE(fraction, last) << line;
            if (last < 0.0) {
                folded.push_back("Status(" + label + ", ...)");
            }
            last = fraction;
        } else {
            folded.push_back(line);
        }
    }
    if (last >= 0.0) {
        EXPECT_EQ(last, 1.0);
    }
    return folded;
}

// A release for launcher build 7 whose launcher is the stand-in: the running
// launcher fetches it, stores the manifest and starts it with the session.
TEST(SelfUpdate, NewerLauncherBuildIsInstalledAndStartedWithTheSession) {
    PipelineWorld world;
    const auto stand_in = world.root.path() / "new-launcher";
    std::filesystem::copy_file(MOONVALE_GAME_STUB, stand_in);
    world.launcher = stand_in;
    ASSERT_TRUE(world.start(7));
    const auto report = world.root.path() / "report";
    setenv("MOONVALE_STUB_REPORT", report.c_str(), 1);

    const auto outcome = world.run(job::SignIn{world.player, false, RememberChoice::Keep});

    EXPECT_EQ(fold_progress(outcome.events, "Updating launcher"),
              (Lines{"Status(Signing in, 0.00)", "PlayerName(pibwick)", "Status(Checking for updates, 0.00)",
                     "Status(Updating launcher, ...)", "Status(Restarting launcher, 0.00)"}));
    EXPECT_EQ(outcome.final, "Exit");
    const auto release =
        open_envelope(testing::read_whole_file(world.install / "1.json"), world.service.release_key());
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->launcher_build, 7u);
    EXPECT_TRUE(artifact_matches(release->launcher, world.installed(stand_in)));
    EXPECT_FALSE(std::filesystem::exists(world.installed(world.game)));

    // The stand-in reports what it was given: exactly "--resume" and one
    // well-formed ticket line of this session, then the end of its input.
    const std::string got = wait_for_report(report);
    const auto reported = nlohmann::json::parse(got, nullptr, false);
    ASSERT_TRUE(reported.is_object()) << got;
    EXPECT_EQ(reported.value("arguments", nlohmann::json()), nlohmann::json::array({"--resume"}));
    EXPECT_EQ(reported.value("input", ""), "ticket");
    EXPECT_EQ(reported.value("user", ""), "pibwick");
    EXPECT_EQ(reported.value("line_bytes", 0u), game_ticket_line(world.session).size());
    EXPECT_EQ(reported.value("end_of_input", false), true);

    // The next run finds the new launcher in place: nothing to download.
    std::filesystem::remove(report);
    const auto again = world.run(job::ResumeTicket{world.session});
    EXPECT_EQ(again.events,
              (Lines{"Status(Checking for updates, 0.00)", "Status(Restarting launcher, 0.00)"}));
    EXPECT_EQ(again.final, "Exit");
    const auto reported_again = nlohmann::json::parse(wait_for_report(report), nullptr, false);
    EXPECT_EQ(reported_again.value("arguments", nlohmann::json()), nlohmann::json::array({"--resume"}));
}

} // namespace
} // namespace moonvale

namespace moonvale {
namespace {

// The downloaded launcher cannot be started: the run fails with that message
// and keeps what it installed, so the next start finds it.
TEST(SelfUpdate, LauncherThatCannotStartFailsTheRun) {
    PipelineWorld world;
    ASSERT_TRUE(world.start(7));

    const auto outcome = world.run(job::ResumeTicket{world.session});

    EXPECT_EQ(outcome.events, (Lines{"Status(Checking for updates, 0.00)", "Status(Updating launcher, 1.00)",
                                     "Status(Restarting launcher, 0.00)"}));
    EXPECT_EQ(outcome.final, "Failed(Could not start the update.)");
    EXPECT_TRUE(std::filesystem::exists(world.install / "1.json"));
    EXPECT_EQ(testing::read_whole_file(world.installed(world.launcher)),
              testing::read_whole_file(world.launcher));
}

// A release that names the running launcher itself as the newer build
// (validly signed, yet not newer): restarting into it would repeat this run
// for ever. The run ends with the message and starts nothing.
TEST(SelfUpdate, NeverRestartsIntoTheRunningExecutable) {
    PipelineWorld world;
    world.launcher = std::filesystem::read_symlink("/proc/self/exe");
    ASSERT_TRUE(world.start(7));
    std::filesystem::create_directories(world.install);
    std::filesystem::create_hard_link(world.launcher, world.installed(world.launcher));
    testing::RecordingStarter never;
    auto context = world.context();
    context.processes = &never;

    const auto outcome = world.run(job::ResumeTicket{world.session}, context);

    EXPECT_EQ(outcome.events,
              (Lines{"Status(Checking for updates, 0.00)", "Status(Restarting launcher, 0.00)"}));
    EXPECT_EQ(outcome.final, "Failed(Could not start the update.)");
    EXPECT_TRUE(never.starts.empty());
}

// Another program written over the fetched launcher before its start: it
// counts as a launcher that fails its check, and neither program runs.
TEST(SelfUpdate, NeverStartsALauncherWrittenToAfterItsCheck) {
    PipelineWorld world;
    world.launcher = world.root.path() / "new-launcher";
    std::filesystem::copy_file(MOONVALE_GAME_STUB, world.launcher);
    ASSERT_TRUE(world.start(7));
    const auto report = world.root.path() / "report";
    testing::ScopedEnvironment report_to("MOONVALE_STUB_REPORT", report.string());
    const auto impostor = testing::make_impostor(MOONVALE_GAME_STUB, world.root.path() / "impostor");
    testing::SwappingStarter swapping(platform::system_process_starter(), impostor);
    auto context = world.context();
    context.processes = &swapping;

    const auto outcome = world.run(job::SignIn{world.player, false, RememberChoice::Keep}, context);

    EXPECT_EQ(outcome.final, "Failed(Release verification failed.)");
    EXPECT_EQ(swapping.swaps, 1);
    EXPECT_FALSE(testing::wait_for_stub_report(report, std::chrono::milliseconds(300))) << "a program ran";
}

} // namespace
} // namespace moonvale
