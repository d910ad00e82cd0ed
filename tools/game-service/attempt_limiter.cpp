/*
 * Keeps a queue of failure times for each name, oldest first, and reports a name as blocked while
 * its queue is full. Checks and new failures first drop expired times for all names, under the
 * same mutex.
 */
#include "attempt_limiter.hpp"

namespace moonvale::tools {

bool AttemptLimiter::is_blocked(const std::string& username) {
    std::lock_guard lock(m_mutex);
    forget_old(Clock::now());
    auto found = m_failures.find(username);
    return found != m_failures.end() && found->second.size() >= m_max_failures;
}

void AttemptLimiter::record_failure(const std::string& username) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    forget_old(now);
    auto& times = m_failures[username];
    times.push_back(now);
    // Only the newest max_failures times can ever matter.
    while (times.size() > m_max_failures) {
        times.pop_front();
    }
}

void AttemptLimiter::record_success(const std::string& username) {
    std::lock_guard lock(m_mutex);
    m_failures.erase(username);
}

// The caller must hold m_mutex. Stopping at the first time still inside the window is enough
// because times are appended in order.
void AttemptLimiter::forget_old(Clock::time_point now) {
    for (auto entry = m_failures.begin(); entry != m_failures.end();) {
        auto& times = entry->second;
        while (!times.empty() && now - times.front() >= m_window) {
            times.pop_front();
        }
        entry = times.empty() ? m_failures.erase(entry) : std::next(entry);
    }
}

} // namespace moonvale::tools
