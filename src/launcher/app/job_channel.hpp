#pragma once

#include "launcher/updates/jobs.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace moonvale {

namespace detail {
struct JobChannelState;
} // namespace detail

// The sending end of a job channel, held by the worker thread. Sending never
// blocks and never waits for the receiver.
class JobSender final : public EventSink {
  public:
    JobSender(JobSender&&) noexcept;
    JobSender& operator=(JobSender&&) noexcept;
    JobSender(const JobSender&) = delete;
    JobSender& operator=(const JobSender&) = delete;
    ~JobSender() override;

    // Queues the event behind everything sent before it, then calls the
    // channel's wake function. Returns false, and drops the event with what
    // it owns, when the receiving end is gone.
    bool send(JobEvent event) override;

  private:
    friend struct JobChannel;
    explicit JobSender(std::shared_ptr<detail::JobChannelState> state);
    std::shared_ptr<detail::JobChannelState> m_state;
};

// The receiving end of a job channel, held by the frame loop. Dropping it
// never waits: the worker goes on and its later sends report false.
class JobReceiver {
  public:
    JobReceiver(JobReceiver&&) noexcept;
    JobReceiver& operator=(JobReceiver&&) noexcept;
    JobReceiver(const JobReceiver&) = delete;
    JobReceiver& operator=(const JobReceiver&) = delete;
    ~JobReceiver();

    // The oldest waiting event, or nullopt when none is waiting. Does not
    // block and does not tell an empty channel from one whose sender is gone.
    [[nodiscard]] std::optional<JobEvent> take();

  private:
    friend struct JobChannel;
    explicit JobReceiver(std::shared_ptr<detail::JobChannelState> state);
    void disconnect();
    std::shared_ptr<detail::JobChannelState> m_state;
};

// An unbounded first-in, first-out queue of JobEvent with exactly one sending
// and one receiving end, which may live on two different threads. It is the
// only object a worker and the frame loop share, and it takes no lock.
struct JobChannel {
    JobSender sender;
    JobReceiver receiver;

    // `wake`, when given, is called on the sending thread after each event
    // is queued (the frame loop's wake-up, so that no message waits for a
    // timer); it must be callable from any thread for the channel's life.
    [[nodiscard]] static JobChannel open(std::function<void()> wake = {});
};

} // namespace moonvale
