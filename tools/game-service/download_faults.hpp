#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace moonvale::tools {

// How the service answers a Range request for a published file, for trying
// the launcher against services that serve ranges badly.
enum class RangeReplies {
    Served,      // 206 with the range asked for, 416 past the end (a static file server)
    Ignored,     // 200 with the whole file (a server without range support)
    Shifted,     // 206 from one byte before the range asked for
    Refused,     // 416 whatever is asked
    Capitalised, // 206 as served, its Content-Range unit written "Bytes" (HTTP allows any case)
    Capped,      // 206 as served, but at most RANGE_CAP bytes of it (a server that caps range replies)
};

// The most bytes a 206 of RangeReplies::Capped holds.
inline constexpr std::uint64_t RANGE_CAP = 1048576;

// Parses "served", "ignored", "shifted", "refused", "capitalised" or "capped".
[[nodiscard]] inline std::optional<RangeReplies> parse_range_replies(std::string_view text) {
    if (text == "served") {
        return RangeReplies::Served;
    }
    if (text == "ignored") {
        return RangeReplies::Ignored;
    }
    if (text == "shifted") {
        return RangeReplies::Shifted;
    }
    if (text == "refused") {
        return RangeReplies::Refused;
    }
    if (text == "capitalised") {
        return RangeReplies::Capitalised;
    }
    if (text == "capped") {
        return RangeReplies::Capped;
    }
    return std::nullopt;
}

// The faults of file replies: the range behaviour, the body bytes after
// which the first replies of published files are broken off (the connection
// closes), one count per reply in order (replies after the list are whole),
// and how many file replies may be under way at once (503 for any more).
// Shared by the server's threads.
class DownloadFaults {
  public:
    DownloadFaults() = default;
    DownloadFaults(RangeReplies ranges, std::vector<std::uint64_t> cuts,
                   std::optional<std::size_t> replies_at_once = std::nullopt)
        : m_ranges(ranges), m_cuts(std::move(cuts)), m_replies_at_once(replies_at_once) {}

    [[nodiscard]] RangeReplies ranges() const { return m_ranges; }
    // The cut of the next file reply, if it has one.
    [[nodiscard]] std::optional<std::uint64_t> next_cut() {
        const std::size_t index = m_replies.fetch_add(1);
        return index < m_cuts.size() ? std::optional(m_cuts[index]) : std::nullopt;
    }

    // Counts a file reply as under way: false, counting nothing, when as
    // many as allowed already are. reply_ended() ends each one counted.
    [[nodiscard]] bool reply_started() {
        const std::size_t before = m_under_way.fetch_add(1);
        if (m_replies_at_once && before >= *m_replies_at_once) {
            m_under_way.fetch_sub(1);
            return false;
        }
        return true;
    }
    void reply_ended() { m_under_way.fetch_sub(1); }

  private:
    RangeReplies m_ranges = RangeReplies::Served;
    std::vector<std::uint64_t> m_cuts;
    std::atomic<std::size_t> m_replies{0};
    std::optional<std::size_t> m_replies_at_once;
    std::atomic<std::size_t> m_under_way{0};
};

} // namespace moonvale::tools
