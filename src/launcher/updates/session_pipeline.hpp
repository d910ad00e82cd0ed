#pragma once

#include "launcher/account/service_connection.hpp"
#include "launcher/records/result.hpp"
#include "launcher/updates/jobs.hpp"
#include "launcher/updates/release.hpp"
#include "platform/credential_store.hpp"
#include "platform/process.hpp"

#include <filesystem>
#include <functional>

namespace moonvale {

// Everything a run needs from outside, so a test can use a temporary install
// folder, an in-memory credential store and a loopback service. The
// referenced objects must outlive every run that uses the context.
struct PipelineContext {
    std::function<Result<std::filesystem::path>()> install_directory;
    platform::CredentialStore* credentials = nullptr;
    ServiceConfig service;
    Ed25519PublicKey release_key{};
    platform::ProcessStarter* processes = nullptr;
    std::function<MonotonicClock::time_point()> now = [] { return MonotonicClock::now(); };
};

// Runs one job on the calling (worker) thread: sends Status, PlayerName and
// Notice events to the sink and returns the final event (SignedOut, Exit or
// Ready) or the failure message. Never sends the final event itself.
[[nodiscard]] Result<JobEvent> run_session_pipeline(WorkerJob job, EventSink& events,
                                                    const PipelineContext& context);

} // namespace moonvale
