#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace moonvale::tools {

// Counts failed sign-ins per name: once a name has max_failures failures
// within the window, further attempts for it are refused until the oldest
// of them is older than the window. A success clears the name's count. Safe
// to use from the server's request threads at once.
class AttemptLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    AttemptLimiter(std::size_t max_failures, std::chrono::seconds window)
        : m_max_failures(max_failures), m_window(window) {}

    [[nodiscard]] bool is_blocked(const std::string& username);
    void record_failure(const std::string& username);
    void record_success(const std::string& username);

  private:
    void forget_old(Clock::time_point now);

    std::size_t m_max_failures;
    std::chrono::seconds m_window;
    std::mutex m_mutex;
    std::map<std::string, std::deque<Clock::time_point>> m_failures;
};

} // namespace moonvale::tools
