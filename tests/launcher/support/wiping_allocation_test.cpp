// The heap functions libcurl and OpenSSL get: a block keeps its bytes when a
// realloc moves it, and with the heap watch (its own program) neither a
// freed block nor one a growing realloc gave up still holds what it held.
#include "launcher/support/wiping_allocation.hpp"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace moonvale {
namespace {

TEST(WipingAllocation, ReallocKeepsTheBytesWhereverTheBlockEndsUp) {
    // Growing past the block (moved), within it (kept), shrinking (kept).
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{24}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<char*>(wiping_malloc(40));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, "0123456789abcdefghijklmnopqrstuvwxyz!?#", 40);
        block = static_cast<char*>(wiping_realloc(block, size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(block, std::min<std::size_t>(size, 40)),
                  std::string("0123456789abcdefghijklmnopqrstuvwxyz!?#", std::min<std::size_t>(size, 40)));
        wiping_free(block);
    }
    EXPECT_EQ(wiping_realloc(wiping_malloc(8), 0), nullptr);
    void* fresh = wiping_realloc(nullptr, 16);
    EXPECT_NE(fresh, nullptr);
    wiping_free(fresh);
    char* copy = wiping_strdup("Bearer f00d");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Bearer f00d");
    wiping_free(copy);
    auto* zeros = static_cast<unsigned char*>(wiping_calloc(3, 5));
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(std::count(zeros, zeros + 15, 0), 15);
    wiping_free(zeros);
}

} // namespace
} // namespace moonvale
