#include "launcher/app/worker.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "support/pipeline_world.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace moonvale {
namespace {

using testing::Lines;
using testing::PipelineWorld;

// Takes events as the frame loop does, without blocking, until the final
// one; gives up after a bounded number of empty polls.
Lines take_until_final(JobReceiver& receiver) {
    Lines taken;
    for (int idle = 0; idle < 30000; ++idle) {
        while (auto event = receiver.take()) {
            taken.push_back(testing::describe(*event));
            if (is_final(*event)) {
                return taken;
            }
            idle = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return taken;
}

TEST(Worker, StartedJobReportsItsEventsThenTheFinalOneAndNothingMore) {
    PipelineWorld world;
    ASSERT_TRUE(world.start());
    JobReceiver receiver = start_job(job::SignIn{world.player, false, RememberChoice::Save}, world.context());

    EXPECT_EQ(take_until_final(receiver),
              (Lines{"Status(Signing in, 0.00)", "PlayerName(pibwick)", "Status(Checking for updates, 0.00)",
                     "Status(Verifying game files, 0.00)", "Status(Downloading game, 1.00)",
                     "Ready(pibwick, 0.1.6)"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(receiver.take().has_value());
}

// A failure of the pipeline, and whatever the system refuses below it
// (memory, a thread), ends the job with one Failed event, never the
// program.
TEST(Worker, FailureBecomesTheFinalFailedEvent) {
    using InstallDirectory = std::function<Result<std::filesystem::path>()>;
    const std::vector<std::pair<const char*, InstallDirectory>> cases = {
        {"failure value",
         []() -> Result<std::filesystem::path> { return fail(Message::CheckPermissionsAndFreeSpace); }},
        {"memory refused", []() -> Result<std::filesystem::path> { throw std::bad_alloc(); }},
        {"thread refused",
         []() -> Result<std::filesystem::path> {
             throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
         }},
    };
    PipelineWorld world;
    for (const auto& [name, install_directory] : cases) {
        PipelineContext context = world.context();
        context.install_directory = install_directory;
        JobReceiver receiver = start_job(job::ResumeSaved{}, context);
        EXPECT_EQ(take_until_final(receiver), Lines{"Failed(Check permissions and free space.)"}) << name;
    }
}

// Nobody listens any more: the job still does all of its work.
TEST(Worker, JobWhoseReceiverIsGoneRunsToItsEnd) {
    PipelineWorld world;
    ASSERT_TRUE(world.start());
    JobChannel channel = JobChannel::open();
    {
        JobReceiver gone = std::move(channel.receiver);
    }

    std::thread worker(run_job, WorkerJob(job::ResumeTicket{world.session}), std::move(channel.sender),
                       world.context());
    worker.join();

    const auto game = world.installed(world.game);
    const auto release =
        open_envelope(testing::read_whole_file(world.install / "1.json"), world.service.release_key());
    ASSERT_TRUE(release.has_value());
    EXPECT_TRUE(artifact_matches(release->game, game));
}

} // namespace
} // namespace moonvale
