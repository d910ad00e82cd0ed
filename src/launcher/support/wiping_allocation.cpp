/*
 * Wraps the C heap so that a block is zeroed over the full size the heap reports, which can exceed
 * the size requested. Growth releases the old block through the same path, and OpenSSL's adapters
 * drop the file and line arguments.
 */
#include "launcher/support/wiping_allocation.hpp"

#include "platform/heap_block.hpp"

#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>

namespace moonvale {

namespace {

void* openssl_malloc(std::size_t size, const char* /*file*/, int /*line*/) {
    return wiping_malloc(size);
}

void* openssl_realloc(void* block, std::size_t size, const char* /*file*/, int /*line*/) {
    return wiping_realloc(block, size);
}

void openssl_free(void* block, const char* /*file*/, int /*line*/) {
    wiping_free(block);
}

} // namespace

void* wiping_malloc(std::size_t size) noexcept {
    return std::malloc(size);
}

void* wiping_calloc(std::size_t count, std::size_t size) noexcept {
    return std::calloc(count, size);
}

void* wiping_realloc(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return wiping_malloc(size);
    }
    if (size == 0) {
        wiping_free(block);
        return nullptr;
    }
    // The block is never moved by the heap itself: a move would release the
    // old bytes as they are.
    const std::size_t held = platform::heap_block_size(block);
    // With 64 bytes held, a request for 40 returns the same pointer; the unused tail is wiped only
    // when the block is freed.
    if (size <= held) {
        return block;
    }
    void* larger = std::malloc(size);
    // The old block stays valid and the caller's, as with realloc.
    if (larger == nullptr) {
        return nullptr;
    }
    // The copy must precede the free, which zeroes the source.
    std::memcpy(larger, block, held);
    wiping_free(block);
    return larger;
}

char* wiping_strdup(const char* text) noexcept {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(wiping_malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

void wiping_free(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    // A plain memset just before free could be optimised away.
    OPENSSL_cleanse(block, platform::heap_block_size(block));
    std::free(block);
}

bool install_wiping_allocation_for_openssl() noexcept {
    return CRYPTO_set_mem_functions(openssl_malloc, openssl_realloc, openssl_free) == 1;
}

} // namespace moonvale
