#include "base/utf16.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace moonvale {
namespace {

struct Encoded {
    std::string utf8;
    std::vector<std::uint8_t> utf16le;
};

TEST(Utf16, ConvertsBothWaysAtEveryEncodingLength) {
    const std::vector<Encoded> cases = {
        {"", {}},
        {"{\"a\":1}", {'{', 0, '"', 0, 'a', 0, '"', 0, ':', 0, '1', 0, '}', 0}},
        {"\xC3\xA9", {0xE9, 0x00}},                     // U+00E9
        {"\xE2\x82\xAC", {0xAC, 0x20}},                 // U+20AC
        {"\xEF\xBF\xBF", {0xFF, 0xFF}},                 // U+FFFF, the last single unit
        {"\xF0\x90\x80\x80", {0x00, 0xD8, 0x00, 0xDC}}, // U+10000, the first pair
        {"\xF0\x9F\x98\x80", {0x3D, 0xD8, 0x00, 0xDE}}, // U+1F600
        {"\xF4\x8F\xBF\xBF", {0xFF, 0xDB, 0xFF, 0xDF}}, // U+10FFFF
        {std::string("a\0b", 3), {'a', 0, 0, 0, 'b', 0}},
    };
    for (const auto& [utf8, utf16le] : cases) {
        EXPECT_EQ(utf16le_bytes_from_utf8(utf8), utf16le) << utf8;
        EXPECT_EQ(utf8_from_utf16le_bytes(utf16le), utf8) << utf8;
    }
}

TEST(Utf16, RejectsMalformedUtf8) {
    const std::vector<std::string> cases = {
        "\x80",                 // continuation without a lead byte
        "\xC3",                 // truncated at the end
        "\xE2\x82",             // truncated three-byte sequence
        "\xE2\x28\xA1",         // second byte is no continuation
        "\xC0\x80",             // overlong zero
        "\xC1\xBF",             // overlong two-byte form
        "\xE0\x80\x80",         // overlong three-byte form
        "\xF0\x80\x80\x80",     // overlong four-byte form
        "\xED\xA0\x80",         // encoded high surrogate U+D800
        "\xED\xBF\xBF",         // encoded low surrogate U+DFFF
        "\xF4\x90\x80\x80",     // U+110000, beyond Unicode
        "\xF8\x88\x80\x80\x80", // five-byte form
        "\xFF",
        "ok\xC3",
    };
    for (const auto& text : cases) {
        EXPECT_EQ(utf16_from_utf8(text), std::nullopt) << ::testing::PrintToString(text);
        EXPECT_EQ(utf16le_bytes_from_utf8(text), std::nullopt) << ::testing::PrintToString(text);
    }
}

TEST(Utf16, RejectsMalformedUtf16Blobs) {
    const std::vector<std::vector<std::uint8_t>> cases = {
        {'a'},                                // odd length
        {'a', 0, 'b'},                        // odd length after a whole unit
        {0x00, 0xD8},                         // lone high surrogate at the end
        {0x00, 0xD8, 'a', 0},                 // high surrogate followed by a plain unit
        {0x00, 0xDC},                         // lone low surrogate
        {0x00, 0xDC, 0x00, 0xD8},             // pair in the wrong order
        {0x00, 0xD8, 0x00, 0xD8, 0x00, 0xDC}, // two highs, then a low
    };
    for (const auto& blob : cases) {
        EXPECT_EQ(utf8_from_utf16le_bytes(blob), std::nullopt) << ::testing::PrintToString(blob);
    }
}

} // namespace
} // namespace moonvale
