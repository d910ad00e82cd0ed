#pragma once

// The sanitizers' allocation hooks and block sizes (sanitizer/allocator_interface.h),
// declared weak: without a sanitizer they are null.

#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));
