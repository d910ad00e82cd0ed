// The patch maker's memory on a small pair, counted over every thread
// (support/heap_peak), in a test program of its own.

#include "launcher/updates/binary_patch.hpp"
#include "patch_maker.hpp"
#include "support/heap_peak.hpp"
#include "support/test_bytes.hpp"

#include <gtest/gtest.h>
#include <string>

namespace moonvale {
namespace {

// A release file of 2.4 MB and its next version: scattered edits, an
// inserted and a deleted block.
struct SmallPair {
    SmallPair() {
        old_file = testing::random_bytes(2'400'000);
        new_file = old_file;
        for (std::size_t at = 1'000; at < new_file.size(); at += 8'191) {
            new_file[at] = static_cast<char>(new_file[at] ^ 0x5a);
        }
        new_file.insert(1'200'000, old_file.substr(100'000, 20'000));
        new_file.erase(600'000, 15'000);
    }
    std::string old_file;
    std::string new_file;
};

// Small pairs stay small: the maker's candidates take turns, so the heap
// holds about one level-19 encoder (80 MiB for this pair) and the files, not
// one encoder per candidate side by side.
TEST(PatchMakerMemory, ASmallPairNeedsLessThan100MiB) {
    if (!testing::HeapPeak::available()) {
        GTEST_SKIP() << "the heap of every thread is counted only in sanitizer builds";
    }
    const SmallPair pair;
    std::vector<std::uint8_t> patch;
    std::size_t peak = 0;
    {
        const testing::HeapPeak heap;
        patch = make_binary_patch(testing::bytes_of(pair.old_file), testing::bytes_of(pair.new_file));
        peak = heap.peak();
    }
    EXPECT_LT(peak, std::size_t{100} << 20) << peak;
    std::string made(pair.new_file.size(), '\0');
    ASSERT_TRUE(apply_binary_patch(testing::bytes_of(pair.old_file), patch,
                                   {reinterpret_cast<std::uint8_t*>(made.data()), made.size()}));
    EXPECT_EQ(made, pair.new_file);
}

} // namespace
} // namespace moonvale
