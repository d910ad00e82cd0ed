#include "platform/large_buffer.hpp"

#include <sys/mman.h>

namespace moonvale::platform {

std::optional<LargeBuffer> LargeBuffer::allocate(std::size_t size) {
    if (size == 0) {
        return LargeBuffer(nullptr, 0);
    }
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return std::nullopt;
    }
    // Transparent huge pages cut the page faults of filling 128 MiB from
    // 32768 to 64. Only a hint: without them the buffer works the same.
    (void)::madvise(memory, size, MADV_HUGEPAGE);
    return LargeBuffer(static_cast<std::uint8_t*>(memory), size);
}

void LargeBuffer::release() {
    if (m_data != nullptr) {
        ::munmap(m_data, m_size);
    }
    m_data = nullptr;
    m_size = 0;
}

} // namespace moonvale::platform
