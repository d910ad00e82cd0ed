#include "launcher/updates/binary_patch.hpp"
#include "patch_candidates.hpp"
#include "patch_maker.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace moonvale {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes that look a little like code: short words from a small vocabulary
// and little-endian offsets, so that matches are partial and not trivial.
Bytes code_like(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    Bytes bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const std::uint64_t word = generator();
        switch (word % 4) {
        case 0:
            bytes.insert(bytes.end(), {0x48, 0x89, 0xe5});
            break;
        case 1:
            bytes.insert(bytes.end(), {0xe8, static_cast<std::uint8_t>(word >> 8),
                                       static_cast<std::uint8_t>(word >> 16), 0, 0});
            break;
        case 2:
            bytes.push_back(static_cast<std::uint8_t>(word >> 24));
            break;
        default:
            bytes.insert(bytes.end(), {0xc3, 0x90, 0x90});
        }
    }
    bytes.resize(size);
    return bytes;
}

Bytes spliced(const Bytes& base, std::size_t at, std::size_t erase, const Bytes& insert) {
    Bytes out(base.begin(), base.begin() + at);
    out.insert(out.end(), insert.begin(), insert.end());
    out.insert(out.end(), base.begin() + at + erase, base.end());
    return out;
}

// Every 4-byte call offset after position from plus delta: what relinking a
// program does to the code after a changed function.
Bytes shifted_offsets(Bytes bytes, std::size_t from, std::uint8_t delta) {
    for (std::size_t i = from; i + 4 < bytes.size(); ++i) {
        if (bytes[i] == 0xe8) {
            bytes[i + 1] = static_cast<std::uint8_t>(bytes[i + 1] + delta);
            i += 4;
        }
    }
    return bytes;
}

struct Pair {
    std::string name;
    Bytes old_file;
    Bytes new_file;
};

std::vector<Pair> tricky_pairs() {
    const Bytes base = code_like(200'000, 7);
    const Bytes block(base.begin() + 10'000, base.begin() + 30'000);
    Bytes moved = spliced(base, 10'000, 20'000, {});
    moved = spliced(moved, 150'000, 0, block);
    Bytes edited = base;
    for (std::size_t at = 5'000; at < edited.size(); at += 9'973) {
        edited[at] ^= 0x5a;
    }
    return {
        {"empty old file", {}, base},
        {"empty new file", base, {}},
        {"both empty", {}, {}},
        {"one byte each", {1}, {2}},
        {"identical", base, base},
        {"inserted block", base, spliced(base, 100'000, 0, code_like(5'000, 8))},
        {"deleted block", base, spliced(base, 60'000, 25'000, {})},
        {"moved block", base, moved},
        {"scattered edits", base, edited},
        {"shifted offsets", base, shifted_offsets(base, 50'000, 16)},
        {"unrelated", base, code_like(150'000, 9)},
    };
}

void expect_applies(const Pair& pair, const Bytes& patch, const char* maker) {
    Bytes result(pair.new_file.size(), 0xee);
    EXPECT_TRUE(apply_binary_patch(pair.old_file, patch, result)) << maker << ": " << pair.name;
    EXPECT_TRUE(result == pair.new_file) << maker << ": " << pair.name;
}

TEST(MakeBinaryPatch, EveryMethodRoundTripsAndTheSmallestIsKept) {
    for (const Pair& pair : tricky_pairs()) {
        patch_candidates::MakerTurns turns(SIZE_MAX);
        const Bytes zstd = patch_candidates::zstd_prefix(pair.old_file, pair.new_file, turns);
        const Bytes difference = patch_candidates::match_difference(pair.old_file, pair.new_file, turns);
        const Bytes best = make_binary_patch(pair.old_file, pair.new_file);
        expect_applies(pair, zstd, "zstd prefix");
        expect_applies(pair, difference, "match difference");
        expect_applies(pair, best, "make_binary_patch");
        EXPECT_EQ(best.size(), std::min(zstd.size(), difference.size())) << pair.name;
    }
}

// The point of a patch: a small change costs a small patch, far below the
// new file compressed alone.
TEST(MakeBinaryPatch, SmallChangesMakeSmallPatches) {
    for (const Pair& pair : tricky_pairs()) {
        if (pair.old_file.empty() || pair.new_file.size() < 100'000 || pair.name == "unrelated") {
            continue;
        }
        const std::size_t whole = patch_candidates::compress({}, pair.new_file, 27).size();
        EXPECT_LT(make_binary_patch(pair.old_file, pair.new_file).size() * 5, whole) << pair.name;
    }
}

// Shifted offsets are where matching with differences beats plain matches.
TEST(MakeBinaryPatch, DifferencesWinOnShiftedOffsets) {
    const Pair pair = tricky_pairs()[9];
    ASSERT_EQ(pair.name, "shifted offsets");
    patch_candidates::MakerTurns turns(SIZE_MAX);
    EXPECT_LT(patch_candidates::match_difference(pair.old_file, pair.new_file, turns).size(),
              patch_candidates::zstd_prefix(pair.old_file, pair.new_file, turns).size());
}

} // namespace
} // namespace moonvale
