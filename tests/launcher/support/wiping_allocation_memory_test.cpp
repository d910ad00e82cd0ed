// What the wiping heap functions release: the heap watch (support/
// heap_watch, which sees every free() under AddressSanitizer) finds the
// secret in a block released with plain free(), and in none released by
// wiping_free or given up by a growing wiping_realloc.
#include "launcher/support/wiping_allocation.hpp"
#include "support/heap_watch.hpp"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace moonvale {
namespace {

const std::string SECRET = "Bearer 0f1e2d3c4b5a69788796a5b4c3d2e1f0";

char* holding_the_secret(void* (*allocate)(std::size_t) noexcept) {
    auto* block = static_cast<char*>(allocate(SECRET.size() + 1));
    std::memcpy(block, SECRET.c_str(), SECRET.size() + 1);
    return block;
}

TEST(WipingAllocationMemory, ReleasedBlocksHoldNothingOfWhatTheyHeld) {
    if (!testing::HeapWatch::sees_every_release()) {
        GTEST_SKIP() << "the heap watch sees free() only under AddressSanitizer";
    }
    {
        testing::HeapWatch watch({SECRET});
        std::free(holding_the_secret(wiping_malloc));
        watch.stop();
        EXPECT_EQ(watch.secrets_released(), 1u) << "the watch sees a plain free()";
    }
    {
        testing::HeapWatch watch({SECRET});
        wiping_free(holding_the_secret(wiping_malloc));
        wiping_free(wiping_strdup(SECRET.c_str()));
        // Far beyond the block, so that the heap must move it.
        char* grown = static_cast<char*>(wiping_realloc(holding_the_secret(wiping_malloc), 1 << 20));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(std::strcmp(grown, SECRET.c_str()), 0);
        std::memset(grown, 0, SECRET.size());
        wiping_free(grown);
        watch.stop();
        EXPECT_EQ(watch.secrets_released(), 0u);
    }
}

} // namespace
} // namespace moonvale
