#pragma once

#include <cstdint>
#include <span>

namespace moonvale {

// Applies a binary patch (binary_patch_format.hpp) to old_file, writing the
// file it produces into result. True only when the patch is well formed, was
// made for a file of old_file's size, and produced exactly result.size()
// bytes; the caller passes a buffer of the size the signed manifest gives,
// and still checks the result's hash. A patch is untrusted input: nothing is
// read or written outside the three spans, decoding stops as soon as the
// output would grow beyond result.size(), and the work is bounded by the
// sizes of the spans. On false, result holds unspecified bytes.
//
// Memory beyond the spans: at most three zstd decoding contexts, two of
// them streaming through windows of 1 and 4 MiB: about 6 MiB in all.
// Any thread may call it; it keeps no state between calls.
[[nodiscard]] bool apply_binary_patch(std::span<const std::uint8_t> old_file,
                                      std::span<const std::uint8_t> patch, std::span<std::uint8_t> result);

} // namespace moonvale
