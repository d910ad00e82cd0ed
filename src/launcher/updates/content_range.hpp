#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace moonvale {

// The range a 206 reply says its body holds: bytes first to last (both
// included) of a representation of complete bytes.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t complete = 0;
};

// Reads a Content-Range value of the form "bytes FIRST-LAST/COMPLETE"
// (the unit in any case, decimal digits only, first <= last < complete). Anything else, an
// unknown complete length ("*") and the "bytes */N" of a 416 included,
// gives nullopt.
[[nodiscard]] std::optional<ContentRange> parse_content_range(std::string_view value);

} // namespace moonvale
