/*
 * Wraps the shared decoder so that reading text never fails, only substitutes.
 */
#include "platform/gl/utf8.hpp"

#include "platform/utf8.hpp"

namespace moonvale::platform {

char32_t next_code_point(std::string_view text, std::size_t& offset) {
    if (const std::optional<char32_t> c = decode_code_point(text, offset)) {
        return *c;
    }
    // Without this step, a caller's loop would stall on the malformed byte.
    ++offset;
    return 0xFFFD;
}

} // namespace moonvale::platform
