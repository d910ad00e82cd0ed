#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The makers of each method's patch, whole patches with their header; the
// patch maker runs them side by side and keeps the smallest.
namespace moonvale::patch_candidates {

// The new file as one zstd frame with the old file as its prefix.
[[nodiscard]] std::vector<std::uint8_t> zstd_prefix(std::span<const std::uint8_t> old_file,
                                                    std::span<const std::uint8_t> new_file);

// Matches found through a suffix array of the old file, their byte
// differences and the unmatched bytes, as a control, a difference and a
// literal frame; the smallest of a few match thresholds.
[[nodiscard]] std::vector<std::uint8_t> match_difference(std::span<const std::uint8_t> old_file,
                                                         std::span<const std::uint8_t> new_file);

// One zstd frame of data at the patch maker's level, with reference as its
// prefix (empty: none) and a window covering both.
[[nodiscard]] std::vector<std::uint8_t> compress(std::span<const std::uint8_t> reference,
                                                 std::span<const std::uint8_t> data, int window_log_cap);

// The patch header for method (binary_patch_format).
void append_header(std::vector<std::uint8_t>& patch, std::uint8_t method, std::uint64_t old_size,
                   std::uint64_t new_size);

void append_u64(std::vector<std::uint8_t>& out, std::uint64_t value);

} // namespace moonvale::patch_candidates
