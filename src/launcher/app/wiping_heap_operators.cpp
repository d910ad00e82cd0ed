// The launcher's global operator new and delete: the heap's own blocks, each
// overwritten before it goes back to the heap (launcher/support/
// wiping_allocation). Every C++ object's buffer is released that way: a
// string that held a password or a ticket, the buffers a JSON parser or a
// growing string gave up, a record dropped by any code. Linked into the
// launcher executables only; test programs keep the runtime's own or their
// heap watch.
#include "launcher/support/wiping_allocation.hpp"

#include <cstddef>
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
