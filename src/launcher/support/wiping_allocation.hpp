#pragma once

#include <cstddef>

namespace moonvale {

// Heap functions that overwrite every block with zeros before it goes back
// to the heap, a block given up by a growing realloc included, so that no
// released memory keeps what the block held. libcurl and OpenSSL take their
// memory through them: those libraries copy request bodies, header lines
// and received plaintext (the password, the ticket) into buffers of their
// own and free them without clearing. Same contracts as the C functions
// they stand for; any thread.
[[nodiscard]] void* wiping_malloc(std::size_t size) noexcept;
[[nodiscard]] void* wiping_calloc(std::size_t count, std::size_t size) noexcept;
[[nodiscard]] void* wiping_realloc(void* block, std::size_t size) noexcept;
[[nodiscard]] char* wiping_strdup(const char* text) noexcept;
void wiping_free(void* block) noexcept;

// Makes OpenSSL allocate through the functions above. OpenSSL accepts them
// only before its first allocation, so this runs first thing in main, before
// any other library can have used it; false when it came too late (OpenSSL
// then keeps its own functions). libcurl gets them from its global
// initialisation (curl_global_init_mem), before any other curl call.
[[nodiscard]] bool install_wiping_allocation_for_openssl() noexcept;

} // namespace moonvale
