#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace moonvale {

// Makes a binary patch from old_file to new_file in the launcher's format
// (src/launcher/updates/binary_patch_format.hpp): each method's candidate is
// made on a thread of its own and the smallest is returned, so
// apply_binary_patch(old_file, patch, buffer of new_file.size()) gives
// new_file back. Both files are at most 1 GiB. Memory: the suffix array (4
// bytes per byte of the old file), the matcher's streams of each threshold
// tried, and the zstd encoders, of which only as many run side by side as
// fit in 8 bytes per byte of the old file (always at least one, up to about
// 80 MiB): about 95 MiB for a pair of 2.4 MB, 1.5 GiB for a pair of 128 MiB.
// The patch is the same whatever the order in which the encoders run.
// Throws std::bad_alloc when memory runs out, and std::runtime_error when
// the suffix sorter or zstd fails otherwise; it never returns a bad patch.
[[nodiscard]] std::vector<std::uint8_t> make_binary_patch(std::span<const std::uint8_t> old_file,
                                                          std::span<const std::uint8_t> new_file);

} // namespace moonvale
