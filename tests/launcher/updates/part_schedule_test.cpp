#include "launcher/updates/part_schedule.hpp"
#include "launcher/updates/parts_record.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace moonvale {
namespace {

constexpr std::uint64_t SIZE = 1000;

// Parts of 250 bytes handed out in order and received in the given order:
// the bytes held without a gap from the first grow only when the part
// right after them arrives.
TEST(PartSchedule, PartsArrivingInAnyOrderAreHeldInOrder) {
    struct Case {
        std::vector<std::size_t> arrival;
        std::vector<std::uint64_t> prefixes;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {250, 500, 750, 1000}},
        {{3, 2, 1, 0}, {0, 0, 0, 1000}},
        {{1, 3, 0, 2}, {0, 0, 500, 1000}},
        {{2, 0, 3, 1}, {0, 250, 250, 1000}},
    };
    for (const auto& test : cases) {
        PartSchedule schedule(SIZE, {});
        std::vector<ByteSpan> parts;
        while (auto part = schedule.hand_out(250)) {
            parts.push_back(*part);
        }
        ASSERT_EQ(parts.size(), 4U);
        EXPECT_EQ(schedule.unassigned_bytes(), 0U);
        for (std::size_t i = 0; i < test.arrival.size(); ++i) {
            schedule.received(parts[test.arrival[i]]);
            EXPECT_EQ(schedule.held_prefix(), test.prefixes[i]) << i;
        }
        EXPECT_TRUE(schedule.complete());
        EXPECT_EQ(schedule.held(), (ByteSpans{{0, SIZE}}));
    }
}

// A part cut half-way is given back for its rest only, and the next part
// handed out is exactly that rest, never bytes held.
TEST(PartSchedule, TheRestOfACutPartIsHandedOutAgainAndHeldBytesNever) {
    PartSchedule schedule(SIZE, {{100, 200}, {600, 700}});
    EXPECT_EQ(schedule.held_bytes(), 200U);
    const auto first = schedule.hand_out(400);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (ByteSpan{0, 100}));
    const auto second = schedule.hand_out(1000);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (ByteSpan{200, 600}));
    schedule.received({200, 350});
    schedule.give_back({350, 600});
    EXPECT_EQ(schedule.hand_out(1000), (ByteSpan{350, 600}));
    EXPECT_EQ(schedule.hand_out(1000), (ByteSpan{700, 1000}));
    EXPECT_FALSE(schedule.hand_out(1000));
    EXPECT_EQ(schedule.held_prefix(), 0U);
    schedule.received({0, 100});
    EXPECT_EQ(schedule.held_prefix(), 350U);
}

TEST(PartsRecord, ReadsBackWhatItWroteAndRefusesAnythingElse) {
    const ByteSpans held{{0, 4096}, {8192, 12000}};
    const auto text = encode_parts_record(SIZE * 100, held);
    EXPECT_EQ(decode_parts_record(text, SIZE * 100), held);
    EXPECT_EQ(decode_parts_record(encode_parts_record(SIZE, {}), SIZE), ByteSpans{});
    const char* refused[] = {
        "",
        "moonvale-parts 1\n999\n",               // another size
        "moonvale-parts 1\n1000\n0 1001\n",      // beyond the file
        "moonvale-parts 1\n1000\n10 5\n",        // empty span
        "moonvale-parts 1\n1000\n0 10\n10 20\n", // touching
        "moonvale-parts 1\n1000\n20 30\n0 10\n", // out of order
        "moonvale-parts 1\n1000\n0 10",          // cut short
        "moonvale-parts 1\n1000\n+0 10\n",       // not plain decimal
        "moonvale-parts 1\n1000\n00 10\n",       // leading zero
        "moonvale-parts 2\n1000\n0 10\n",        // another format
    };
    for (const char* text_case : refused) {
        EXPECT_FALSE(decode_parts_record(text_case, SIZE)) << text_case;
    }
}

} // namespace
} // namespace moonvale
