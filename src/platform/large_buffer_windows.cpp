#include "platform/large_buffer.hpp"

#include <windows.h>

namespace moonvale::platform {

std::optional<LargeBuffer> LargeBuffer::allocate(std::size_t size) {
    if (size == 0) {
        return LargeBuffer(nullptr, 0);
    }
    // Committed pages of VirtualAlloc start zeroed. Large pages would need
    // the "lock pages in memory" privilege, which a player's account lacks.
    void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) {
        return std::nullopt;
    }
    return LargeBuffer(static_cast<std::uint8_t*>(memory), size);
}

void LargeBuffer::release() {
    if (m_data != nullptr) {
        VirtualFree(m_data, 0, MEM_RELEASE);
    }
    m_data = nullptr;
    m_size = 0;
}

} // namespace moonvale::platform
