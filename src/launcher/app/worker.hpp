#pragma once

#include "launcher/app/job_channel.hpp"
#include "launcher/updates/jobs.hpp"
#include "launcher/updates/session_pipeline.hpp"

#include <functional>

namespace moonvale {

// Starts one job on a new detached thread and returns the receiving end of
// its channel. The job is moved into the worker and the context is copied
// into it, so neither needs to outlive this call; the objects the context
// points to (credential store, process starter) and whatever its functions
// capture must stay alive until the process ends, because a detached worker
// may still be running while the program closes. When the system refuses a
// new thread, the channel holds a single Failed with
// Message::CheckPermissionsAndFreeSpace and nothing runs. `wake` is the
// channel's wake function (JobChannel::open).
[[nodiscard]] JobReceiver start_job(WorkerJob job, const PipelineContext& context,
                                    std::function<void()> wake = {});

// The body of a worker thread: runs the pipeline, sends its final event (a
// failure becomes event::Failed, and so does an exception from below, as
// Message::CheckPermissionsAndFreeSpace) and then drops the sender. Sends to a
// receiver that is gone are ignored.
void run_job(WorkerJob job, JobSender sender, const PipelineContext& context);

} // namespace moonvale
