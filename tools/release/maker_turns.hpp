#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace moonvale::patch_candidates {

// Lets the patch maker's candidates (patch_candidates.hpp) be made side by
// side while the memory they hold together, their zstd encoders' above all,
// stays within a bound. A turn is taken either on its own or within a turn
// already held (for work that shares what the outer turn holds). One turn
// on its own, and one within each held turn, may always run, so every wait
// ends once the running ones are done. The patches do not depend on the
// order in which the turns are given.
class MakerTurns {
  public:
    explicit MakerTurns(std::size_t bound) : m_bound(bound) {}
    MakerTurns(const MakerTurns&) = delete;
    MakerTurns& operator=(const MakerTurns&) = delete;

    // Holds `cost` bytes of the bound for its lifetime, waiting first until
    // they fit or nothing else runs beside it (on its own, or within the
    // same outer turn).
    class Turn {
      public:
        Turn(MakerTurns& turns, std::size_t cost);
        Turn(Turn& outer, std::size_t cost);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

      private:
        void take();

        MakerTurns& m_turns;
        Turn* m_outer;
        std::size_t m_cost;
        std::size_t m_running_within = 0;
    };

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_bound;
    std::size_t m_held = 0;
    std::size_t m_running = 0;
};

} // namespace moonvale::patch_candidates
