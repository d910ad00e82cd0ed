#include "launcher/app/job_channel.hpp"

#include <atomic>
#include <utility>

namespace moonvale {

// A single-producer, single-consumer linked queue. The consumer owns `head`,
// a node whose value has been taken already (or the initial empty node); the
// producer owns `tail`. A node becomes visible to the consumer through the
// release store of its predecessor's `next`, so neither side ever waits for
// the other. Whoever drops the last end frees what is left.
namespace detail {

struct JobChannelNode {
    std::atomic<JobChannelNode*> next{nullptr};
    std::optional<JobEvent> event;
};

struct JobChannelState {
    JobChannelState() : head(new JobChannelNode), tail(head) {}
    JobChannelState(const JobChannelState&) = delete;
    JobChannelState& operator=(const JobChannelState&) = delete;
    ~JobChannelState() {
        while (head != nullptr) {
            JobChannelNode* next = head->next.load(std::memory_order_acquire);
            delete head;
            head = next;
        }
    }

    JobChannelNode* head; // receiver only
    JobChannelNode* tail; // sender only
    std::atomic<bool> receiver_present{true};
    std::function<void()> wake; // sender only
};

} // namespace detail

JobChannel JobChannel::open(std::function<void()> wake) {
    auto state = std::make_shared<detail::JobChannelState>();
    state->wake = std::move(wake);
    return JobChannel{JobSender(state), JobReceiver(state)};
}

JobSender::JobSender(std::shared_ptr<detail::JobChannelState> state) : m_state(std::move(state)) {}
JobSender::JobSender(JobSender&&) noexcept = default;
JobSender& JobSender::operator=(JobSender&&) noexcept = default;
JobSender::~JobSender() = default;

bool JobSender::send(JobEvent event) {
    if (!m_state || !m_state->receiver_present.load(std::memory_order_acquire)) {
        return false;
    }
    auto* node = new detail::JobChannelNode;
    node->event.emplace(std::move(event));
    m_state->tail->next.store(node, std::memory_order_release);
    m_state->tail = node;
    if (m_state->wake) {
        m_state->wake();
    }
    return true;
}

JobReceiver::JobReceiver(std::shared_ptr<detail::JobChannelState> state) : m_state(std::move(state)) {}
JobReceiver::JobReceiver(JobReceiver&&) noexcept = default;

JobReceiver& JobReceiver::operator=(JobReceiver&& other) noexcept {
    if (this != &other) {
        disconnect();
        m_state = std::move(other.m_state);
    }
    return *this;
}

JobReceiver::~JobReceiver() {
    disconnect();
}

void JobReceiver::disconnect() {
    if (m_state) {
        m_state->receiver_present.store(false, std::memory_order_release);
        m_state.reset();
    }
}

std::optional<JobEvent> JobReceiver::take() {
    if (!m_state) {
        return std::nullopt;
    }
    detail::JobChannelNode* next = m_state->head->next.load(std::memory_order_acquire);
    if (next == nullptr) {
        return std::nullopt;
    }
    std::optional<JobEvent> event = std::move(next->event);
    next->event.reset();
    delete m_state->head;
    m_state->head = next;
    return event;
}

} // namespace moonvale
