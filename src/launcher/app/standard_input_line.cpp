/*
 * Runs one blocking read on its own thread and hands the result through a promise to a future that
 * take() polls.
 */
#include "launcher/app/standard_input_line.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace moonvale {

StandardInputLine::StandardInputLine(Reader reader, std::size_t limit, std::function<void()> done) {
    std::promise<std::string> line;
    m_line = line.get_future();
    try {
        // The future of a promise never waits for the thread when it is
        // dropped, unlike one from std::async.
        std::thread([reader = std::move(reader), limit, line = std::move(line),
                     done = std::move(done)]() mutable {
            line.set_value(reader(limit));
            // The line is set first, so a take() prompted by this call finds it ready.
            if (done) {
                done();
            }
        }).detach();
    } catch (const std::system_error&) {
        // The promise was destroyed with the thread's closure, so get() on the old future would
        // throw.
        m_line = {};
        m_not_started.emplace();
    }
}

std::optional<std::string> StandardInputLine::take() {
    if (m_not_started) {
        std::optional<std::string> nothing = std::move(m_not_started);
        // A moved-from optional stays engaged; the reset makes the empty line come out once.
        m_not_started.reset();
        return nothing;
    }
    if (!m_line.valid() || m_line.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return std::nullopt;
    }
    return m_line.get();
}

} // namespace moonvale
