#include "launcher/updates/binary_patch.hpp"

#include "launcher/updates/binary_patch_format.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <zstd.h>

namespace moonvale {
namespace {

namespace format = binary_patch_format;

struct FreeDecoder {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};
using Decoder = std::unique_ptr<ZSTD_DCtx, FreeDecoder>;

std::uint64_t read_little_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

// True when frame is exactly one zstd frame (no skippable frame, nothing
// after it).
bool is_one_zstd_frame(std::span<const std::uint8_t> frame) {
    if (frame.size() < 4 || read_little_endian(frame.first(4)) != ZSTD_MAGICNUMBER) {
        return false;
    }
    const std::size_t length = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
    return !ZSTD_isError(length) && length == frame.size();
}

// The content size a frame declares, if it declares one.
std::optional<std::uint64_t> declared_size(std::span<const std::uint8_t> frame) {
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN) {
        return std::nullopt;
    }
    return declared;
}

// Decodes one frame that may reference old_file into result in a single
// pass; it must fill result exactly.
bool decode_with_old_file(std::span<const std::uint8_t> old_file, std::span<const std::uint8_t> frame,
                          std::span<std::uint8_t> result) {
    if (!is_one_zstd_frame(frame)) {
        return false;
    }
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR ||
        (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != result.size())) {
        return false;
    }
    const Decoder decoder(ZSTD_createDCtx());
    if (!decoder ||
        ZSTD_isError(
            ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax, format::PREFIX_WINDOW_LOG_MAX)) ||
        ZSTD_isError(ZSTD_DCtx_refPrefix(decoder.get(), old_file.data(), old_file.size()))) {
        return false;
    }
    const std::size_t written =
        ZSTD_decompressDCtx(decoder.get(), result.data(), result.size(), frame.data(), frame.size());
    return !ZSTD_isError(written) && written == result.size();
}

// One frame decoded a buffer at a time through a window of at most
// 2^window_log bytes.
class FrameStream {
  public:
    FrameStream(std::span<const std::uint8_t> frame, int window_log)
        : m_decoder(ZSTD_createDCtx()), m_input{frame.data(), frame.size(), 0} {
        m_failed = !is_one_zstd_frame(frame) || !m_decoder ||
                   ZSTD_isError(ZSTD_DCtx_setParameter(m_decoder.get(), ZSTD_d_windowLogMax, window_log));
        if (!m_failed) {
            m_buffer.resize(ZSTD_DStreamOutSize());
        }
    }

    // Fills out with the next bytes; false when the frame ends first or is
    // damaged.
    bool read(std::uint8_t* out, std::uint64_t count) {
        while (count > 0) {
            if (m_position == m_end) {
                refill();
                if (m_position == m_end) {
                    return false;
                }
            }
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, m_end - m_position));
            std::memcpy(out, m_buffer.data() + m_position, take);
            m_position += take;
            out += take;
            count -= take;
        }
        return true;
    }

    // One LEB128 number in its shortest form; nullopt on a damaged stream.
    std::optional<std::uint64_t> next_number() {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < format::MAX_NUMBER_BYTES; ++i) {
            std::uint8_t byte = 0;
            if (!read(&byte, 1)) {
                return std::nullopt;
            }
            const std::uint64_t bits = byte & 0x7f;
            if (i == format::MAX_NUMBER_BYTES - 1 && bits > 1) {
                return std::nullopt;
            }
            value |= bits << (7 * i);
            if ((byte & 0x80) == 0) {
                if (i > 0 && bits == 0) {
                    return std::nullopt;
                }
                return value;
            }
        }
        return std::nullopt;
    }

    // True when the frame has ended exactly after what was read.
    bool at_end() {
        if (m_position == m_end) {
            refill();
        }
        return !m_failed && m_position == m_end && m_frame_done && m_input.pos == m_input.size;
    }

  private:
    void refill() {
        m_position = 0;
        m_end = 0;
        if (m_failed || m_frame_done) {
            return;
        }
        ZSTD_outBuffer output{m_buffer.data(), m_buffer.size(), 0};
        while (output.pos == 0) {
            const std::size_t consumed = m_input.pos;
            const std::size_t left = ZSTD_decompressStream(m_decoder.get(), &output, &m_input);
            if (ZSTD_isError(left)) {
                m_failed = true;
                return;
            }
            if (left == 0) {
                m_frame_done = true;
                break;
            }
            if (output.pos == 0 && m_input.pos == consumed) {
                // No progress: the frame is cut short.
                m_failed = true;
                return;
            }
        }
        m_end = output.pos;
    }

    Decoder m_decoder;
    ZSTD_inBuffer m_input;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_position = 0;
    std::size_t m_end = 0;
    bool m_frame_done = false;
    bool m_failed = false;
};

// The difference bytes, read from their runs.
class DifferenceRuns {
  public:
    explicit DifferenceRuns(std::span<const std::uint8_t> frame)
        : m_stream(frame, format::DIFFERENCE_WINDOW_LOG) {}

    // Fills out with the next difference bytes; false when the runs end
    // first or are damaged.
    bool read(std::uint8_t* out, std::uint64_t count) {
        while (count > 0) {
            if (m_zeros == 0 && m_bytes == 0) {
                const auto zeros = m_stream.next_number();
                const auto bytes = m_stream.next_number();
                if (!zeros || !bytes || (*zeros == 0 && *bytes == 0)) {
                    return false;
                }
                m_zeros = *zeros;
                m_bytes = *bytes;
            }
            const std::uint64_t zeros = std::min(count, m_zeros);
            std::memset(out, 0, static_cast<std::size_t>(zeros));
            m_zeros -= zeros;
            out += zeros;
            count -= zeros;
            const std::uint64_t bytes = m_zeros == 0 ? std::min(count, m_bytes) : 0;
            if (!m_stream.read(out, bytes)) {
                return false;
            }
            m_bytes -= bytes;
            out += bytes;
            count -= bytes;
        }
        return true;
    }

    // True when the last run ended exactly after what was read.
    bool at_end() { return m_zeros == 0 && m_bytes == 0 && m_stream.at_end(); }

  private:
    FrameStream m_stream;
    std::uint64_t m_zeros = 0;
    std::uint64_t m_bytes = 0;
};

// Moves old_position by seek, which must keep it within [0, limit].
bool seek_within(std::uint64_t& old_position, std::int64_t seek, std::uint64_t limit) {
    if (seek < 0) {
        const std::uint64_t back = static_cast<std::uint64_t>(-(seek + 1)) + 1;
        if (back > old_position) {
            return false;
        }
        old_position -= back;
        return true;
    }
    if (static_cast<std::uint64_t>(seek) > limit - old_position) {
        return false;
    }
    old_position += static_cast<std::uint64_t>(seek);
    return true;
}

// The literal bytes are decoded first into the end of result; the records
// then fill result from its start, each literal moving down to its place.
// The write position never passes the next unread literal byte (everything
// before it is add bytes or literals already moved), so one forward pass
// needs no buffer beyond result.
bool apply_match_difference(std::span<const std::uint8_t> old_file, std::span<const std::uint8_t> body,
                            std::span<std::uint8_t> result) {
    if (body.size() < format::MATCH_DIFFERENCE_LENGTHS_SIZE) {
        return false;
    }
    const std::uint64_t lengths[3] = {read_little_endian(body.subspan(0, 8)),
                                      read_little_endian(body.subspan(8, 8)),
                                      read_little_endian(body.subspan(16, 8))};
    auto frames = body.subspan(format::MATCH_DIFFERENCE_LENGTHS_SIZE);
    std::span<const std::uint8_t> parts[3];
    for (int i = 0; i < 3; ++i) {
        if (lengths[i] > frames.size()) {
            return false;
        }
        parts[i] = frames.first(lengths[i]);
        frames = frames.subspan(lengths[i]);
    }
    if (!frames.empty() || !is_one_zstd_frame(parts[2])) {
        return false;
    }
    const auto literal_size = declared_size(parts[2]);
    const std::uint64_t new_size = result.size();
    if (!literal_size || *literal_size > new_size) {
        return false;
    }
    std::uint64_t literal_position = new_size - *literal_size;
    if (!decode_with_old_file(old_file, parts[2], result.subspan(literal_position))) {
        return false;
    }

    FrameStream control(parts[0], format::CONTROL_WINDOW_LOG);
    DifferenceRuns difference(parts[1]);
    std::uint64_t new_position = 0;
    std::uint64_t old_position = 0;
    while (new_position < new_size) {
        const auto zigzag = control.next_number();
        const auto add = control.next_number();
        const auto copy = control.next_number();
        if (!zigzag || !add || !copy || (*add == 0 && *copy == 0)) {
            return false;
        }
        const auto seek = static_cast<std::int64_t>((*zigzag >> 1) ^ (~(*zigzag & 1) + 1));
        if (!seek_within(old_position, seek, old_file.size())) {
            return false;
        }
        if (*add > new_size - new_position || *copy > new_size - new_position - *add ||
            *add > old_file.size() - old_position || *copy > new_size - literal_position) {
            return false;
        }
        // The add bytes end before the next literal byte unless the
        // difference bytes run out first, which the read below reports.
        if (*add > literal_position - new_position) {
            return false;
        }
        std::uint8_t* out = result.data() + new_position;
        if (!difference.read(out, *add)) {
            return false;
        }
        const std::uint8_t* from = old_file.data() + old_position;
        for (std::uint64_t i = 0; i < *add; ++i) {
            out[i] = static_cast<std::uint8_t>(out[i] + from[i]);
        }
        new_position += *add;
        old_position += *add;
        if (*copy > 0) {
            std::memmove(result.data() + new_position, result.data() + literal_position, *copy);
        }
        new_position += *copy;
        literal_position += *copy;
    }
    return literal_position == new_size && control.at_end() && difference.at_end();
}

} // namespace

bool apply_binary_patch(std::span<const std::uint8_t> old_file, std::span<const std::uint8_t> patch,
                        std::span<std::uint8_t> result) {
    if (patch.size() < format::HEADER_SIZE ||
        !std::equal(format::MAGIC.begin(), format::MAGIC.end(), patch.begin()) ||
        patch[4] != format::VERSION) {
        return false;
    }
    if (read_little_endian(patch.subspan(6, 8)) != old_file.size() ||
        read_little_endian(patch.subspan(14, 8)) != result.size()) {
        return false;
    }
    const auto body = patch.subspan(format::HEADER_SIZE);
    switch (static_cast<format::Method>(patch[5])) {
    case format::Method::ZstdPrefix:
        return decode_with_old_file(old_file, body, result);
    case format::Method::MatchDifference:
        return apply_match_difference(old_file, body, result);
    }
    return false;
}

} // namespace moonvale
