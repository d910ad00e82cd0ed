// The launcher's global operator new and delete: the heap's own blocks, each
// overwritten before it goes back to the heap (launcher/support/
// wiping_allocation). Every C++ object's buffer is released that way: a
// string that held a password or a ticket, the buffers a JSON parser or a
// growing string gave up, a record dropped by any code. Linked into the
// launcher executables (and their own test) only; other test programs keep
// the runtime's own or their heap watch. Over-aligned types get the same.
#include "launcher/support/wiping_allocation.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace {

void* allocate(std::size_t size) {
    for (;;) {
        if (void* block = moonvale::wiping_malloc(size == 0 ? 1 : size)) {
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void* allocate_or_null(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

// An over-aligned block lies inside a larger wiping block: the aligned
// address, with the start of the larger block kept just before it, so that
// its release wipes and frees the whole of it.
void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), alignof(void*));
    const std::size_t room = align - 1 + sizeof(void*);
    if (size > std::numeric_limits<std::size_t>::max() - room) {
        throw std::bad_alloc();
    }
    void* const block = allocate(size + room);
    const auto base = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t address = (base + room) & ~std::uintptr_t{align - 1};
    char* const aligned = static_cast<char*>(block) + (address - base);
    std::memcpy(aligned - sizeof(void*), &block, sizeof(void*));
    return aligned;
}

void* allocate_aligned_or_null(std::size_t size, std::align_val_t alignment) noexcept {
    try {
        return allocate_aligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void release_aligned(void* aligned) noexcept {
    if (aligned == nullptr) {
        return;
    }
    void* block = nullptr;
    std::memcpy(&block, static_cast<char*>(aligned) - sizeof(void*), sizeof(void*));
    moonvale::wiping_free(block);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_or_null(size);
}
void operator delete(void* block) noexcept {
    moonvale::wiping_free(block);
}
void operator delete[](void* block) noexcept {
    moonvale::wiping_free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    moonvale::wiping_free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    moonvale::wiping_free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    moonvale::wiping_free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    moonvale::wiping_free(block);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned_or_null(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_aligned_or_null(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept {
    release_aligned(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    release_aligned(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    release_aligned(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    release_aligned(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release_aligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release_aligned(block);
}
