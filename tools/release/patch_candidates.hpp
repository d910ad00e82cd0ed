#pragma once

#include "maker_turns.hpp"

#include <cstdint>
#include <span>
#include <vector>

// The makers of each method's patch, whole patches with their header; the
// patch maker runs them side by side and keeps the smallest.
namespace moonvale::patch_candidates {

// Each maker holds a turn (maker_turns.hpp) for all the memory it works
// with, its encoders' included.

// The new file as one zstd frame with the old file as its prefix.
[[nodiscard]] std::vector<std::uint8_t> zstd_prefix(std::span<const std::uint8_t> old_file,
                                                    std::span<const std::uint8_t> new_file,
                                                    MakerTurns& turns);

// Matches found through a suffix array of the old file, their byte
// differences and the unmatched bytes, as a control, a difference and a
// literal frame; the smallest of a few match thresholds.
[[nodiscard]] std::vector<std::uint8_t> match_difference(std::span<const std::uint8_t> old_file,
                                                         std::span<const std::uint8_t> new_file,
                                                         MakerTurns& turns);

// One zstd frame of data at the patch maker's level, with reference as its
// prefix (empty: none) and the window window_log(reference + data, cap).
[[nodiscard]] std::vector<std::uint8_t> compress(std::span<const std::uint8_t> reference,
                                                 std::span<const std::uint8_t> data, int window_log_cap);

// The window compress() gives a frame covering `span` bytes.
[[nodiscard]] int window_log(std::uint64_t span, int window_log_cap);

// At most what compress() holds for a frame of data_size bytes in a window
// of 2^window_log bytes, with or without a reference.
[[nodiscard]] std::size_t encoder_cost(int window_log, bool with_reference, std::size_t data_size);

// The patch header for method (binary_patch_format).
void append_header(std::vector<std::uint8_t>& patch, std::uint8_t method, std::uint64_t old_size,
                   std::uint64_t new_size);

void append_u64(std::vector<std::uint8_t>& out, std::uint64_t value);

} // namespace moonvale::patch_candidates
