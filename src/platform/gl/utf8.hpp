#pragma once

#include <cstddef>
#include <string_view>

namespace moonvale::platform {

// Reads the code point that starts at text[offset] and advances offset past
// it. Malformed or truncated sequences, overlong forms and surrogates give
// U+FFFD and consume one byte.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& offset);

} // namespace moonvale::platform
