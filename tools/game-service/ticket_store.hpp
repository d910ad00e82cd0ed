#pragma once

#include "tool_result.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace moonvale::tools {

// The session tickets the service has handed out: 64 random lower-case
// hexadecimal digits each, valid for a fixed lifetime from issue. Safe to use
// from the server's request threads at once.
class TicketStore {
  public:
    using Clock = std::chrono::steady_clock;

    // A lifetime of 0 makes every ticket expired from the start.
    explicit TicketStore(std::chrono::seconds lifetime) : m_lifetime(lifetime) {}

    [[nodiscard]] ToolResult<std::string> issue(const std::string& username);

    // The name the ticket was issued to, while it has not expired.
    [[nodiscard]] std::optional<std::string> holder(std::string_view ticket);

  private:
    struct Issued {
        std::string username;
        Clock::time_point expires;
    };
    void forget_expired(Clock::time_point now);

    std::chrono::seconds m_lifetime;
    std::mutex m_mutex;
    std::unordered_map<std::string, Issued> m_tickets;
    std::size_t m_issued_since_sweep = 0;
};

} // namespace moonvale::tools
