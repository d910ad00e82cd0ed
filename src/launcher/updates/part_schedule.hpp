#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace moonvale {

// Bytes first to end (one past the last) of a file.
struct ByteSpan {
    std::uint64_t first = 0;
    std::uint64_t end = 0;

    [[nodiscard]] std::uint64_t length() const { return end - first; }
    bool operator==(const ByteSpan&) const = default;
};

// Disjoint, non-adjacent spans in order of their first byte.
using ByteSpans = std::vector<ByteSpan>;

// Which parts of a file of `size` bytes are held and which are being asked
// for, so that several requests can fetch it at once and each byte is asked
// for by one of them only. Pure bookkeeping; one thread, or one lock, at a
// time.
class PartSchedule {
  public:
    // `held`: spans already received; empty ones and any beyond size are
    // dropped, overlapping ones merged.
    PartSchedule(std::uint64_t size, const ByteSpans& held);

    // The first bytes neither held nor handed out, at most `length` of them
    // and never across held or handed-out bytes; nullopt when none are left
    // (or length is 0). Handed out until received or given back.
    [[nodiscard]] std::optional<ByteSpan> hand_out(std::uint64_t length);
    // Bytes of a part handed out have arrived (and are on their way to, or
    // in, storage as the caller defines).
    void received(ByteSpan bytes);
    // Bytes of a part handed out that will not come: they can be handed out
    // again.
    void give_back(ByteSpan bytes);
    // Everything is forgotten: nothing held, nothing handed out.
    void clear();

    [[nodiscard]] std::uint64_t size() const { return m_size; }
    [[nodiscard]] const ByteSpans& held() const { return m_held; }
    [[nodiscard]] std::uint64_t held_bytes() const;
    // Bytes neither held nor handed out.
    [[nodiscard]] std::uint64_t unassigned_bytes() const;
    // How many bytes from the first are held without a gap.
    [[nodiscard]] std::uint64_t held_prefix() const;
    [[nodiscard]] bool complete() const { return held_prefix() == m_size; }

  private:
    std::uint64_t m_size;
    ByteSpans m_held;
    ByteSpans m_handed_out;
};

// Adds span to spans, merging it with those it overlaps or touches.
void add_span(ByteSpans& spans, ByteSpan span);
// Removes span's bytes from spans.
void remove_span(ByteSpans& spans, ByteSpan span);

} // namespace moonvale
