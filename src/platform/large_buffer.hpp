#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace moonvale::platform {

// A block of memory for a whole file held at once (up to ARTIFACT_LIMIT),
// taken straight from the system rather than the heap: it asks for large
// pages where the system offers them, so filling it costs few page faults,
// and it goes back to the system as soon as the object is destroyed. The
// content starts zeroed. One owner at a time; any thread.
class LargeBuffer {
  public:
    // nullopt when the system cannot provide the memory. A size of 0 gives
    // an empty buffer.
    [[nodiscard]] static std::optional<LargeBuffer> allocate(std::size_t size);

    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    ~LargeBuffer();

    [[nodiscard]] std::span<std::uint8_t> bytes() const { return {m_data, m_size}; }

  private:
    LargeBuffer(std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    void release();

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace moonvale::platform
