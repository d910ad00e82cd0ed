#include "patch_maker.hpp"

#include "launcher/updates/binary_patch_format.hpp"
#include "patch_candidates.hpp"

#include <algorithm>
#include <bit>
#include <future>
#include <stdexcept>
#include <zstd.h>

namespace moonvale {

namespace patch_candidates {

namespace format = binary_patch_format;

void append_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void append_header(std::vector<std::uint8_t>& patch, std::uint8_t method, std::uint64_t old_size,
                   std::uint64_t new_size) {
    patch.insert(patch.end(), format::MAGIC.begin(), format::MAGIC.end());
    patch.push_back(format::VERSION);
    patch.push_back(method);
    append_u64(patch, old_size);
    append_u64(patch, new_size);
}

namespace {

constexpr int LEVEL = 19;
// zstd's smallest window (ZSTD_WINDOWLOG_MIN, an experimental name).
constexpr int MIN_WINDOW_LOG = 10;

struct FreeEncoder {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

void check(std::size_t code) {
    if (ZSTD_isError(code)) {
        throw std::runtime_error(ZSTD_getErrorName(code));
    }
}

} // namespace

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> reference,
                                   std::span<const std::uint8_t> data, int window_log_cap) {
    const std::unique_ptr<ZSTD_CCtx, FreeEncoder> encoder(ZSTD_createCCtx());
    if (!encoder) {
        throw std::bad_alloc();
    }
    const std::uint64_t span = std::max<std::uint64_t>(reference.size() + data.size(), 1);
    const int window_log =
        std::clamp(static_cast<int>(std::bit_width(span - 1)), MIN_WINDOW_LOG, window_log_cap);
    check(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_compressionLevel, LEVEL));
    check(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_windowLog, window_log));
    check(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_checksumFlag, 1));
    check(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_contentSizeFlag, 1));
    if (!reference.empty()) {
        check(ZSTD_CCtx_setParameter(encoder.get(), ZSTD_c_enableLongDistanceMatching, 1));
        check(ZSTD_CCtx_refPrefix(encoder.get(), reference.data(), reference.size()));
    }
    std::vector<std::uint8_t> frame(ZSTD_compressBound(data.size()));
    const std::size_t length =
        ZSTD_compress2(encoder.get(), frame.data(), frame.size(), data.data(), data.size());
    check(length);
    frame.resize(length);
    return frame;
}

std::vector<std::uint8_t> zstd_prefix(std::span<const std::uint8_t> old_file,
                                      std::span<const std::uint8_t> new_file) {
    std::vector<std::uint8_t> patch;
    append_header(patch, static_cast<std::uint8_t>(format::Method::ZstdPrefix), old_file.size(),
                  new_file.size());
    const auto frame = compress(old_file, new_file, format::PREFIX_WINDOW_LOG_MAX);
    patch.insert(patch.end(), frame.begin(), frame.end());
    return patch;
}

} // namespace patch_candidates

std::vector<std::uint8_t> make_binary_patch(std::span<const std::uint8_t> old_file,
                                            std::span<const std::uint8_t> new_file) {
    auto match_difference =
        std::async(std::launch::async, patch_candidates::match_difference, old_file, new_file);
    auto best = patch_candidates::zstd_prefix(old_file, new_file);
    auto other = match_difference.get();
    if (other.size() < best.size()) {
        best = std::move(other);
    }
    return best;
}

} // namespace moonvale
