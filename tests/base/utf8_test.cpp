#include "base/utf8.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace moonvale {
namespace {

// Decodes the whole text for drawing: U+FFFD for each byte that starts no
// code point.
std::u32string drawn(std::string_view text) {
    std::u32string out;
    for (std::size_t offset = 0; offset < text.size();) {
        out.push_back(next_code_point(text, offset));
    }
    return out;
}

// Decodes the whole text strictly: nullopt at the first malformed sequence,
// whose offset must be left where the sequence starts.
std::optional<std::u32string> strict(std::string_view text) {
    std::u32string out;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t before = offset;
        const std::optional<char32_t> c = decode_code_point(text, offset);
        if (!c) {
            EXPECT_EQ(offset, before) << "a failed decode moved the offset";
            return std::nullopt;
        }
        out.push_back(*c);
    }
    return out;
}

// One decoder, two rules for what it cannot decode: the strict reader
// refuses the text, the drawing reader replaces each such byte.
TEST(Utf8Test, DecodesValidTextAndEitherRefusesOrReplacesEachBadByte) {
    struct Case {
        std::string text;
        std::u32string drawn;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"Log out", U"Log out", true},
        {"\xC3\xA9t\xC3\xA9", U"\u00e9t\u00e9", true},
        {"\xE2\x98\x85", U"\u2605", true},
        {"\xF0\x9F\x8C\x99", U"\U0001F319", true},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF", true},
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3), true},
        {"\xC3", U"\uFFFD", false},                               // truncated
        {"\xE2\x98", U"\uFFFD\uFFFD", false},                     // truncated, each byte replaced
        {"\xC0\xAF", U"\uFFFD\uFFFD", false},                     // overlong
        {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD", false},           // overlong, three bytes
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false},           // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false}, // above U+10FFFF
        {"a\x80z", U"a\uFFFDz", false},                           // stray continuation byte
        {"\xC3(", U"\uFFFD(", false},
        {"\xFF", U"\uFFFD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(drawn(c.text), c.drawn);
        EXPECT_EQ(strict(c.text), c.valid ? std::optional<std::u32string>(c.drawn) : std::nullopt);
        if (c.valid) {
            std::string encoded;
            for (const char32_t code_point : c.drawn) {
                append_code_point(encoded, code_point);
            }
            EXPECT_EQ(encoded, c.text) << "encoded back";
        }
    }
}

// The edges of each encoded length.
TEST(Utf8, EncodesEachLengthAtItsEdges) {
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {U'\x7F', "\x7F"},           {U'\x80', "\xC2\x80"},       {U'\u07FF', "\xDF\xBF"},
        {U'\u0800', "\xE0\xA0\x80"}, {U'\uFFFF', "\xEF\xBF\xBF"}, {U'\U00010000', "\xF0\x90\x80\x80"},
    };
    for (const auto& [code_point, text] : cases) {
        char bytes[4];
        const std::size_t length = encode_code_point(code_point, bytes);
        EXPECT_EQ(std::string(bytes, length), text) << static_cast<std::uint32_t>(code_point);
    }
}

} // namespace
} // namespace moonvale
