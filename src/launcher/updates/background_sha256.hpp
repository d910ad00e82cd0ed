#pragma once

#include "launcher/updates/sha256_stream.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace moonvale {

// Hashes a stream of bytes on a thread of its own, so that hashing overlaps
// the download. append() copies the bytes into a ring of RING_SIZE bytes
// that the thread hashes from, and waits only while the ring is full; so
// however long the stream, no more than the ring is held. finish() waits
// for the rest and returns the digest. Dropping the object without
// finish() stops and joins the thread. When the system refuses the thread,
// append() hashes on the caller's thread instead: slower, never a failure.
// One caller thread.
class BackgroundSha256 {
  public:
    static constexpr std::size_t RING_SIZE = std::size_t{4} << 20;

    BackgroundSha256();
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    void append(std::span<const std::uint8_t> bytes);
    // The digest of everything appended; nullopt when hashing failed.
    [[nodiscard]] std::optional<Sha256Digest> finish();

  private:
    void run();
    void stop();

    Sha256Stream m_stream;
    std::vector<std::uint8_t> m_ring;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Counts since the start: bytes copied in, bytes hashed.
    std::uint64_t m_appended = 0;
    std::uint64_t m_hashed = 0;
    bool m_closed = false;
    bool m_ok = true;
    bool m_inline = false;
    std::thread m_thread;
};

} // namespace moonvale
