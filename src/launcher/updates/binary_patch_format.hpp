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
//   5       1     method (Method below)
//   6       8     size of the old file the patch applies to
//   14      8     size of the file it produces
//   22      ...   the method's body
//
// Every zstd frame of a patch is exactly one frame (no skippable frames)
// and fills its place in the body exactly.
//
// ZstdPrefix: the body is one zstd frame whose content is the new file,
// compressed with the old file as its referenced prefix (long-distance
// matching, a window covering old and new file).
//
// MatchDifference: the body is three 8-byte lengths, then a control, a
// difference and a literal frame of exactly those lengths.
// - The control frame (window at most CONTROL_WINDOW_LOG) holds records of
//   three LEB128 numbers in their shortest form: a zigzag-coded seek, add
//   and copy. A record first moves the old position by seek (it must stay
//   within the old file), then covers add + copy (at least one) bytes of the
//   new file from the current position: add bytes that are the next
//   difference bytes plus the old file's bytes from the old position
//   (modulo 256), after which the old position has moved by add, then copy
//   bytes that are the next literal bytes. The records cover the new file
//   exactly, and use up the difference and the literal bytes exactly.
// - The difference frame (window at most DIFFERENCE_WINDOW_LOG) holds the
//   difference bytes of all records in order, as runs: a LEB128 count of
//   zero bytes, a LEB128 count of bytes that follow as they stand, then
//   those bytes; a run covers at least one byte, and the runs end exactly
//   with the last difference byte.
// - The literal frame declares its content size and holds the copy bytes of
//   all records in order; it may reference the old file as its prefix.
namespace moonvale::binary_patch_format {

inline constexpr std::array<std::uint8_t, 4> MAGIC = {'M', 'V', 'B', 'P'};
inline constexpr std::uint8_t VERSION = 1;
inline constexpr std::size_t HEADER_SIZE = 22;
inline constexpr std::size_t MATCH_DIFFERENCE_LENGTHS_SIZE = 24;

enum class Method : std::uint8_t {
    ZstdPrefix = 1,
    MatchDifference = 2,
};

// The windows of the streamed frames: the reader decodes them through
// buffers of this size, whatever the patch's size.
inline constexpr int CONTROL_WINDOW_LOG = 20;
inline constexpr int DIFFERENCE_WINDOW_LOG = 22;

// The largest window a frame that references the old file may declare:
// enough for an old and a new file of 1 GiB each. The reader decodes such a
// frame in one pass into the result buffer, so the window costs no memory.
inline constexpr int PREFIX_WINDOW_LOG_MAX = 31;

// The longest LEB128 number of a control record (a 64-bit value).
inline constexpr std::size_t MAX_NUMBER_BYTES = 10;

} // namespace moonvale::binary_patch_format
