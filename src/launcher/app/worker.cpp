#include "launcher/app/worker.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace moonvale {

void run_job(WorkerJob job, JobSender sender, const PipelineContext& context) {
    Result<JobEvent> outcome = run_session_pipeline(std::move(job), sender, context);
    JobEvent last = outcome ? std::move(*outcome) : JobEvent(event::Failed{outcome.error()});
    (void)sender.send(std::move(last));
}

JobReceiver start_job(WorkerJob job, const PipelineContext& context) {
    JobChannel channel = JobChannel::open();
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
