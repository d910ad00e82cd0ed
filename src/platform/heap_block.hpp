#pragma once

#include <cstddef>

namespace moonvale::platform {

// How many bytes of a block from std::malloc, std::calloc or std::realloc
// the caller may use: at least the size asked for, often a little more. The
// block must be live. Any thread.
[[nodiscard]] std::size_t heap_block_size(void* block) noexcept;

} // namespace moonvale::platform
