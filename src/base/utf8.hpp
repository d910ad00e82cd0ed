#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace moonvale {

// Decodes the code point that starts at text[offset] (offset < text.size())
// and advances offset past it. nullopt, with offset unchanged, for a
// malformed or truncated sequence, an overlong form, an encoded surrogate or
// a value above U+10FFFF. Pure, any thread.
[[nodiscard]] std::optional<char32_t> decode_code_point(std::string_view text, std::size_t& offset);

// The same decoding for text that is drawn: where decode_code_point finds
// no code point, U+FFFD stands for the first byte and offset moves past
// that one byte, so every text decodes to the end. Pure, any thread.
[[nodiscard]] char32_t next_code_point(std::string_view text, std::size_t& offset);

// Writes the UTF-8 form of a code point (at most U+10FFFF, not a surrogate)
// into bytes and returns its length, 1 to 4. Pure, any thread.
[[nodiscard]] std::size_t encode_code_point(char32_t code_point, char (&bytes)[4]);

// Appends the UTF-8 form of a code point to text (the caller reserves room
// where a grown buffer must not be left behind). Any thread.
void append_code_point(std::string& text, char32_t code_point);

} // namespace moonvale
