#include "launcher/app/worker.hpp"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace moonvale {

namespace {

// The pipeline reports its failures as values. What the system can still
// refuse below it (memory for a string, a thread) must end this job with a
// message, never the program: an exception leaving a thread's function
// would call std::terminate.
Result<JobEvent> run_pipeline_guarded(WorkerJob job, JobSender& sender, const PipelineContext& context) {
    try {
        return run_session_pipeline(std::move(job), sender, context);
    } catch (const std::exception&) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
}

} // namespace

void run_job(WorkerJob job, JobSender sender, const PipelineContext& context) {
    Result<JobEvent> outcome = run_pipeline_guarded(std::move(job), sender, context);
    JobEvent last = outcome ? std::move(*outcome) : JobEvent(event::Failed{outcome.error()});
    (void)sender.send(std::move(last));
}

JobReceiver start_job(WorkerJob job, const PipelineContext& context, std::function<void()> wake) {
    JobChannel channel = JobChannel::open(std::move(wake));
    // The sender is shared with the thread only once it exists; if the thread
    // cannot be created it is still here to report that.
    auto sender = std::make_shared<JobSender>(std::move(channel.sender));
    try {
        std::thread([job = std::move(job), sender, context]() mutable {
            run_job(std::move(job), std::move(*sender), context);
        }).detach();
    } catch (const std::system_error&) {
        (void)sender->send(event::Failed{Message::CheckPermissionsAndFreeSpace});
    }
    return std::move(channel.receiver);
}

} // namespace moonvale
