// The launcher's replaced operator new and delete, linked into this program
// as into the launcher: every block they hand back to the heap, over-aligned
// ones included, holds nothing of what it held. AddressSanitizer tells of
// every block released through free() (by any code, the runtime's own
// aligned delete too) before it is reused, so the test looks at what each
// released block still holds; without the sanitizer it cannot look.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <string_view>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));

namespace {

constexpr std::string_view SECRET = "ticket 5c0ffee5c0ffee5c0ffee5c0ffee5c0ffee5c0ffee5c0ffee5c0ffee5c0f";

thread_local bool t_watching = false;
thread_local int t_secrets_released = 0;

void on_release(const volatile void* block) {
    if (block == nullptr || !t_watching) {
        return;
    }
    const auto* bytes = const_cast<const char*>(static_cast<const volatile char*>(block));
    if (std::string_view(bytes, __sanitizer_get_allocated_size(block)).find(SECRET) !=
        std::string_view::npos) {
        ++t_secrets_released;
    }
}

void on_allocation(const volatile void*, std::size_t) {}

bool watch_releases() {
    return __sanitizer_install_malloc_and_free_hooks != nullptr &&
           __sanitizer_get_allocated_size != nullptr &&
           __sanitizer_install_malloc_and_free_hooks(on_allocation, on_release) != 0;
}

const bool g_watching_releases = watch_releases();

// How many released blocks held the secret while `run` ran on this thread.
int secrets_released_by(const std::function<void()>& run) {
    t_secrets_released = 0;
    t_watching = true;
    run();
    t_watching = false;
    return t_secrets_released;
}

// Wider alignment than the heap gives on its own: the aligned forms serve it.
struct alignas(64) OverAligned {
    char text[SECRET.size()];
};
static_assert(alignof(OverAligned) > __STDCPP_DEFAULT_NEW_ALIGNMENT__);

template <typename T> T* holding_secret(T* object) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object) % alignof(T), 0u);
    std::memcpy(object, SECRET.data(), SECRET.size());
    return object;
}

TEST(WipingHeapOperators, ReleasedBlocksOfEveryFormHoldNothingOfTheirContent) {
    if (!g_watching_releases) {
        GTEST_SKIP() << "released blocks can be looked at only under AddressSanitizer";
    }
    EXPECT_EQ(secrets_released_by(
                  [] { std::free(std::memcpy(std::malloc(SECRET.size()), SECRET.data(), SECRET.size())); }),
              1)
        << "the watch sees a block released unwiped";

    constexpr auto ALIGNMENT = std::align_val_t{alignof(OverAligned)};
    const struct {
        const char* form;
        std::function<void()> run;
    } cases[] = {
        {"new, sized delete", [] { delete holding_secret(new OverAligned); }},
        {"new[], sized delete[]", [] { delete[] holding_secret(new OverAligned[3]); }},
        {"nothrow new, delete", [] { delete holding_secret(new (std::nothrow) OverAligned); }},
        {"nothrow new[], delete[]", [] { delete[] holding_secret(new (std::nothrow) OverAligned[2]); }},
        {"aligned delete",
         [] {
             ::operator delete(
                 holding_secret(static_cast<OverAligned*>(::operator new(sizeof(OverAligned), ALIGNMENT))),
                 ALIGNMENT);
         }},
        {"aligned delete[]",
         [] {
             ::operator delete[](holding_secret(static_cast<OverAligned*>(
                                     ::operator new[](2 * sizeof(OverAligned), ALIGNMENT))),
                                 ALIGNMENT);
         }},
        {"nothrow aligned delete",
         [] {
             ::operator delete(holding_secret(static_cast<OverAligned*>(
                                   ::operator new(sizeof(OverAligned), ALIGNMENT, std::nothrow))),
                               ALIGNMENT, std::nothrow);
         }},
        {"nothrow aligned delete[]",
         [] {
             ::operator delete[](holding_secret(static_cast<OverAligned*>(
                                     ::operator new[](sizeof(OverAligned), ALIGNMENT, std::nothrow))),
                                 ALIGNMENT, std::nothrow);
         }},
        {"4096-byte alignment",
         [] {
             constexpr auto PAGE = std::align_val_t{4096};
             void* block = ::operator new(100, PAGE);
             EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u);
             std::memcpy(block, SECRET.data(), SECRET.size());
             ::operator delete(block, 100, PAGE);
         }},
        {"plain new, sized delete", [] { delete holding_secret(new std::array<char, SECRET.size()>); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secrets_released_by(c.run), 0) << c.form;
    }
}

// A size so large that the room for the alignment would wrap it around to a
// small block.
TEST(WipingHeapOperators, AnOverAlignedSizeBeyondTheAddressSpaceIsRefused) {
    volatile std::size_t size = SIZE_MAX - 8;
    EXPECT_EQ(::operator new(size, std::align_val_t{64}, std::nothrow), nullptr);
    EXPECT_THROW((void)::operator new[](size, std::align_val_t{64}), std::bad_alloc);
}

} // namespace
