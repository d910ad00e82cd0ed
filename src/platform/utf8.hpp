#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace moonvale::platform {

// Decodes the code point that starts at text[offset] (offset < text.size())
// and advances offset past it. nullopt, with offset unchanged, for a
// malformed or truncated sequence, an overlong form, an encoded surrogate or
// a value above U+10FFFF. Pure, any thread.
[[nodiscard]] std::optional<char32_t> decode_code_point(std::string_view text, std::size_t& offset);

// The same decoding for text that is drawn: where decode_code_point finds
// no code point, U+FFFD stands for the first byte and offset moves past
// that one byte, so every text decodes to the end. Pure, any thread.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& offset);

} // namespace moonvale::platform
