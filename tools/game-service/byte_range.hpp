#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace moonvale::tools {

// Bytes first to last (both included) of a file.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// A single range no byte of the file is in: answered with 416.
struct Unsatisfiable {};

// What a Range header asks of a file of size bytes, as a static file server
// reads it: one "bytes=FIRST-", "bytes=FIRST-LAST" (LAST past the end means
// the end) or "bytes=-SUFFIX" range. nullopt (serve the whole file) for no
// header, several ranges, other units and anything malformed.
[[nodiscard]] std::optional<std::variant<ByteRange, Unsatisfiable>> requested_range(std::string_view header,
                                                                                    std::uint64_t size);

} // namespace moonvale::tools
