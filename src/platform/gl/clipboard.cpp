#include "platform/gl/clipboard.hpp"

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

namespace moonvale::platform {

namespace {

// A read that should have ended by its deadline is given up this much later.
constexpr std::chrono::seconds OVERDUE_MARGIN{1};

} // namespace

// Shared by the read's thread and its ClipboardRead, and released by
// whichever lets go last; the text wipes itself then.
struct ClipboardRead::State {
    ClipboardClock::time_point deadline;
    SecretString text;
    std::atomic<bool> ended{false};
};

ClipboardRead::ClipboardRead(std::size_t limit, std::function<void()> ended)
    : m_state(std::make_shared<State>()) {
    m_state->deadline = ClipboardClock::now() + TIME_LIMIT;
    try {
        std::thread([state = m_state, limit, ended = std::move(ended)] {
            read_clipboard_text(state->text, limit, state->deadline);
            state->ended.store(true, std::memory_order_release);
            if (ended) {
                ended();
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to read with: the paste gets nothing.
        m_state->ended.store(true, std::memory_order_release);
    }
}

bool ClipboardRead::ended() const {
    return m_state->ended.load(std::memory_order_acquire);
}

bool ClipboardRead::overdue() const {
    return !ended() && ClipboardClock::now() > m_state->deadline + OVERDUE_MARGIN;
}

SecretString& ClipboardRead::text() {
    return m_state->text;
}

} // namespace moonvale::platform
