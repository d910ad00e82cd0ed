// Feeds arbitrary bytes as a binary patch to apply_binary_patch, against a
// fixed old file, with a result buffer of the size the patch's header names
// (at most 1 MiB): no crash, nothing read or written outside the spans (the
// buffer is exactly that size on the heap, so AddressSanitizer sees any
// write past it). An input whose first byte is 'C' is taken as the records
// of a match-difference patch instead (its second byte sets how many literal
// bytes there are): the target wraps the rest in valid zstd frames, so the
// record reader is fuzzed behind the frames' checksums.
#include "launcher/updates/binary_patch.hpp"
#include "launcher/updates/binary_patch_format.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <zstd.h>

using namespace moonvale;
namespace format = binary_patch_format;

namespace {

constexpr std::size_t RESULT_CAP = 1 << 20;
constexpr std::size_t CONTROL_RESULT_SIZE = 3000;

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// 4 KiB of bytes from a fixed linear congruential sequence, with runs, so
// that seed patches can match parts of it.
std::vector<std::uint8_t> make_old_file() {
    std::vector<std::uint8_t> old_file(4096);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < old_file.size(); ++i) {
        state = state * 1103515245u + 12345u;
        old_file[i] =
            (i / 64) % 3 == 0 ? static_cast<std::uint8_t>(i / 64) : static_cast<std::uint8_t>(state >> 24);
    }
    return old_file;
}

const std::vector<std::uint8_t> OLD_FILE = make_old_file();

std::uint64_t read_u64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

void append_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void append_number(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

std::vector<std::uint8_t> frame_of(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> frame(ZSTD_compressBound(data.size()));
    const std::size_t length = ZSTD_compress(frame.data(), frame.size(), data.data(), data.size(), 1);
    require(!ZSTD_isError(length));
    frame.resize(length);
    return frame;
}

void apply_with_result_of(std::span<const std::uint8_t> patch, std::size_t size) {
    std::vector<std::uint8_t> result(size);
    (void)apply_binary_patch(OLD_FILE, patch, result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (input.size() >= 2 && input[0] == 'C') {
        // Records of a match-difference patch, with 16 * input[1] literal
        // bytes (at most all of the result) and difference bytes for the rest.
        const std::size_t literal_size = std::min<std::size_t>(input[1] * 16u, CONTROL_RESULT_SIZE);
        // The difference bytes, all zero, as one run (none when there are none).
        std::vector<std::uint8_t> difference;
        if (literal_size < CONTROL_RESULT_SIZE) {
            append_number(difference, CONTROL_RESULT_SIZE - literal_size);
            append_number(difference, 0);
        }
        const std::vector<std::uint8_t> literal(literal_size, 'L');
        const std::vector<std::uint8_t> frames[] = {frame_of(input.subspan(2)), frame_of(difference),
                                                    frame_of(literal)};
        std::vector<std::uint8_t> patch(format::MAGIC.begin(), format::MAGIC.end());
        patch.push_back(format::VERSION);
        patch.push_back(static_cast<std::uint8_t>(format::Method::MatchDifference));
        append_u64(patch, OLD_FILE.size());
        append_u64(patch, CONTROL_RESULT_SIZE);
        for (const auto& frame : frames) {
            append_u64(patch, frame.size());
        }
        for (const auto& frame : frames) {
            patch.insert(patch.end(), frame.begin(), frame.end());
        }
        apply_with_result_of(patch, CONTROL_RESULT_SIZE);
        return 0;
    }
    const std::uint64_t named = size >= format::HEADER_SIZE ? read_u64(data + 14) : 0;
    apply_with_result_of(input, named <= RESULT_CAP ? named : RESULT_CAP);
    return 0;
}
