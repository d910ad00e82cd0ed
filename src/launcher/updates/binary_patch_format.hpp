#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The layout of a binary patch, shared by the launcher's reader and the
// studio's maker. All integers are little-endian.
//
//   offset  size  field
//   0       4     magic "MVBP"
//   4       1     format version (1)
//   5       1     method (BinaryPatchMethod)
//   6       8     size of the old file the patch applies to
//   14      8     size of the file it produces
//   22      ...   the method's body
//
// ZstdPrefix: the body is exactly one zstd frame whose content is the new
// file, compressed with the old file as its referenced prefix (long-distance
// matching, a window covering old and new file).
//
// MatchDifference: the body is two 8-byte lengths, then a control frame and
// a data frame of exactly those lengths, both zstd. The data frame holds as
// many bytes as the new file and is decoded with the old file as its
// referenced prefix. The control frame holds records of three LEB128
// numbers in their shortest form: a zigzag-coded seek, add and copy. A
// record first moves the old position by seek (it must stay within the old
// file), then covers add + copy (at least one) bytes of the new file from
// the current position: the first add bytes are the data bytes plus the old
// file's bytes from the old position (modulo 256), after which the old
// position has moved by add; the next copy bytes are the data bytes as they
// stand. The records cover the new file exactly and the frame ends there.
namespace moonvale::binary_patch_format {

inline constexpr std::array<std::uint8_t, 4> MAGIC = {'M', 'V', 'B', 'P'};
inline constexpr std::uint8_t VERSION = 1;
inline constexpr std::size_t HEADER_SIZE = 22;
inline constexpr std::size_t MATCH_DIFFERENCE_LENGTHS_SIZE = 16;

enum class Method : std::uint8_t {
    ZstdPrefix = 1,
    MatchDifference = 2,
};

// The window a control frame may use: the reader streams it through a
// buffer of this size, whatever the patch's size.
inline constexpr int CONTROL_WINDOW_LOG = 20;

// The largest window a frame that references the old file may declare:
// enough for an old and a new file of 1 GiB each. The reader decodes such a
// frame in one pass into the result buffer, so the window costs no memory.
inline constexpr int PREFIX_WINDOW_LOG_MAX = 31;

// The longest LEB128 number of a control record (a 64-bit value).
inline constexpr std::size_t MAX_NUMBER_BYTES = 10;

} // namespace moonvale::binary_patch_format
