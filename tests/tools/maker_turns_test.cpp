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

// Costs that only fit one by one: eight turns run one after the other and
// all get theirs.
TEST(MakerTurns, TurnsThatDoNotFitTogetherRunOneByOne) {
    MakerTurns turns(100);
    Overlap overlap;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            const MakerTurns::Turn turn(turns, 60);
            overlap.run();
        });
    }
    threads.clear();
    EXPECT_EQ(overlap.most(), 1);
}

// Within an outer turn that holds most of the bound, inner turns still run
// (one at a time, since two do not fit beside it), and a turn on its own
// waits for the outer one.
TEST(MakerTurns, TurnsWithinAHeldTurnRunBesideItOneByOne) {
    MakerTurns turns(100);
    Overlap inner;
    std::atomic<bool> outer_done{false};
    std::atomic<bool> alone_ran_during_outer{false};
    std::optional<MakerTurns::Turn> outer(std::in_place, turns, 70);
    std::jthread alone([&] {
        const MakerTurns::Turn turn(turns, 50);
        alone_ran_during_outer = !outer_done;
    });
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                const MakerTurns::Turn turn(*outer, 20);
                inner.run();
            });
        }
    }
    outer_done = true;
    outer.reset();
    alone.join();
    EXPECT_EQ(inner.most(), 1);
    EXPECT_FALSE(alone_ran_during_outer);
}

// Costs that fit three at a time never run four at a time.
TEST(MakerTurns, NoMoreRunTogetherThanTheBoundHolds) {
    MakerTurns turns(90);
    Overlap overlap;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 12; ++i) {
        threads.emplace_back([&] {
            const MakerTurns::Turn turn(turns, 30);
            overlap.run();
        });
    }
    threads.clear();
    EXPECT_LE(overlap.most(), 3);
}

} // namespace
} // namespace moonvale::patch_candidates
