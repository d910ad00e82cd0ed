#pragma once

#include "launcher/updates/part_schedule.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moonvale {

// The record kept beside a download's kept file that says which of its
// bytes were received and are on storage: the file's size on the first
// line, then one line "FIRST END" per span, in order, decimal.
//   "moonvale-parts 1\n67108864\n0 4194304\n8388608 12582912\n"
[[nodiscard]] std::string encode_parts_record(std::uint64_t size, const ByteSpans& held);

// The spans of a record written by encode_parts_record for a file of
// `size` bytes; nullopt for anything else (another size, spans out of
// order, overlapping, touching, empty or beyond size, more than
// PARTS_RECORD_SPAN_LIMIT of them, any other text).
[[nodiscard]] std::optional<ByteSpans> decode_parts_record(std::string_view text, std::uint64_t size);

inline constexpr std::size_t PARTS_RECORD_SPAN_LIMIT = 4096;
// The most bytes a record can take.
inline constexpr std::size_t PARTS_RECORD_LIMIT = 32 + PARTS_RECORD_SPAN_LIMIT * 42;

} // namespace moonvale
