#pragma once

// The most heap the whole process holds at once over a stretch of time: every
// block of every thread, allocated through malloc or operator new, by this
// program or by the libraries it calls (zstd's encoders included). It is
// learnt from the sanitizer's allocation hooks, so it is known only in
// sanitizer builds; a program takes the hooks once, so it belongs in a test
// program of its own. Linux only.

#include <cstddef>

namespace moonvale::testing {

class HeapPeak {
  public:
    // Starts counting from what the process holds now.
    HeapPeak();
    ~HeapPeak();
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    // Whether this build can count (a sanitizer build).
    [[nodiscard]] static bool available();

    // Bytes held above the start at the worst moment so far.
    [[nodiscard]] std::size_t peak() const;
};

} // namespace moonvale::testing
