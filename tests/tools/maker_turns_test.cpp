#include "maker_turns.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace moonvale::patch_candidates {
namespace {

// Counts how many holders of a turn run at the same moment.
class Overlap {
  public:
    void run() {
        const int now = ++m_running;
        int seen = m_most.load();
        while (now > seen && !m_most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --m_running;
    }
    [[nodiscard]] int most() const { return m_most; }

  private:
    std::atomic<int> m_running{0};
    std::atomic<int> m_most{0};
};

// Runs `count` turns of `cost` on threads of their own, taken from `owner`
// (the turns, or a turn held); returns how many ran at once at the most.
template <typename Owner> int most_running_at_once(Owner& owner, int count, std::size_t cost) {
    Overlap overlap;
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&] {
                const MakerTurns::Turn turn(owner, cost);
                overlap.run();
            });
        }
    }
    return overlap.most();
}

// Every turn gets its own, and no more run at once than the bound holds:
// one by one when two do not fit.
TEST(MakerTurns, NoMoreRunAtOnceThanTheBoundHolds) {
    struct Case {
        std::size_t bound, cost;
        int count, most;
    };
    for (const Case& c : {Case{100, 60, 8, 1}, Case{90, 30, 12, 3}, Case{10, 30, 4, 1}}) {
        MakerTurns turns(c.bound);
        EXPECT_LE(most_running_at_once(turns, c.count, c.cost), c.most) << c.bound << " " << c.cost;
    }
}

// Within an outer turn that holds most of the bound, inner turns still run
// (one at a time, since two do not fit beside it), and a turn on its own
// waits for the outer one.
TEST(MakerTurns, TurnsWithinAHeldTurnRunBesideItOneByOne) {
    MakerTurns turns(100);
    std::atomic<bool> outer_done{false};
    std::atomic<bool> alone_ran_during_outer{false};
    std::optional<MakerTurns::Turn> outer(std::in_place, turns, 70);
    std::jthread alone([&] {
        const MakerTurns::Turn turn(turns, 50);
        alone_ran_during_outer = !outer_done;
    });
    const int inner_most = most_running_at_once(*outer, 4, 20);
    outer_done = true;
    outer.reset();
    alone.join();
    EXPECT_EQ(inner_most, 1);
    EXPECT_FALSE(alone_ran_during_outer);
}

} // namespace
} // namespace moonvale::patch_candidates
