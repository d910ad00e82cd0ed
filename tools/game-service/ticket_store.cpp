/*
 * Keeps issued tickets as keys of a map to a user name and an expiry time, with one mutex around
 * the map and its sweep counter. A ticket leaves the map when it is looked up too late, or in the
 * sweep that issuing sets off now and then.
 */
#include "ticket_store.hpp"

#include "base/hex_text.hpp"

#include <array>
#include <openssl/rand.h>

namespace moonvale::tools {

namespace {

// Expired tickets are swept out after this many new ones, so the table stays
// bounded by the tickets of one lifetime.
constexpr std::size_t SWEEP_INTERVAL = 256;

} // namespace

ToolResult<std::string> TicketStore::issue(const std::string& username) {
    std::array<std::uint8_t, 32> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        return tool_error("cannot make a ticket: no random bytes");
    }
    std::string ticket = to_lower_hex(random);
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    // The count includes the ticket being issued, so the 256th call sweeps before it stores its
    // own.
    if (++m_issued_since_sweep >= SWEEP_INTERVAL) {
        forget_expired(now);
    }
    m_tickets.insert_or_assign(ticket, Issued{.username = username, .expires = now + m_lifetime});
    return ticket;
}

std::optional<std::string> TicketStore::holder(std::string_view ticket) {
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    auto found = m_tickets.find(std::string(ticket));
    if (found == m_tickets.end()) {
        return std::nullopt;
    }
    // The expiry instant itself already counts as expired.
    if (now >= found->second.expires) {
        m_tickets.erase(found);
        return std::nullopt;
    }
    return found->second.username;
}

// The caller must hold m_mutex already; it is not recursive, so it cannot be locked again here.
void TicketStore::forget_expired(Clock::time_point now) {
    std::erase_if(m_tickets, [now](const auto& entry) { return now >= entry.second.expires; });
    m_issued_since_sweep = 0;
}

} // namespace moonvale::tools
