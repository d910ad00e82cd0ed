#pragma once

#include "launcher/account/saved_login_store.hpp"
#include "launcher/app/job_channel.hpp"
#include "launcher/app/standard_input_line.hpp"
#include "launcher/app/startup.hpp"
#include "launcher/records/result.hpp"
#include "launcher/screen/canvas.hpp"
#include "launcher/screen/form.hpp"
#include "launcher/screen/launcher_screen.hpp"
#include "launcher/screen/resources.hpp"
#include "launcher/updates/jobs.hpp"
#include "platform/credential_store.hpp"
#include "platform/process.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace moonvale {

// Starts a job on a worker of its own and returns the receiving end of its
// channel. Dropping that end never waits for the worker, which runs on
// unobserved.
using JobStarter = std::function<JobReceiver(WorkerJob)>;

// What the frame loop uses from outside: how jobs start, where the install
// folder is, the credential store, the process starter, the clock and the
// standard input. An empty member means the launcher does without it (no
// job starts, no saved-login store, nothing read). Referenced objects must
// outlive the frame loop.
struct LauncherServices {
    JobStarter start_job;
    std::function<Result<std::filesystem::path>()> install_directory;
    platform::CredentialStore* credentials = nullptr;
    platform::ProcessStarter* processes = nullptr;
    std::function<MonotonicClock::time_point()> now = [] { return MonotonicClock::now(); };
    std::function<bool()> standard_input_is_console;
    // Blocks until a line feed, `limit` bytes or the end of input. A copy of
    // it runs on a thread of its own (StandardInputLine) and may outlive the
    // frame loop.
    std::function<std::string(std::size_t limit)> read_standard_input_line;
    // Ends the frame loop's wait for its next frame; any thread. Jobs and the
    // standard-input line call it when they have something for the loop.
    std::function<void()> wake;
};

// The user-interface state. Owned by the frame loop and touched only by it,
// on the main thread.
struct Launcher {
    std::string startup_argument;
    StartupMode mode;
    Vec2 mouse;
    ScreenResources resources;
    FormState form;

    // The job side: the running job's status text and fraction, its
    // receiving end while it runs, the standard-input line while a mode that
    // reads one still waits for it (never together with a job), the
    // signed-in record while the ready view is shown (never together with a
    // job between frames) and the saved-login store when the install folder
    // is known.
    ProgressView status;
    std::optional<JobReceiver> job;
    std::optional<StandardInputLine> awaited_line;
    std::optional<ReadyToPlay> ready;
    std::optional<SavedLoginStore> saved_login_store;
};

// Whether the frame loop goes on after a step.
enum class LoopStep { Continue, End };

} // namespace moonvale
