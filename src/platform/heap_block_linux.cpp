#include "platform/heap_block.hpp"

#include <malloc.h>

namespace moonvale::platform {

std::size_t heap_block_size(void* block) noexcept {
    return ::malloc_usable_size(block);
}

} // namespace moonvale::platform
