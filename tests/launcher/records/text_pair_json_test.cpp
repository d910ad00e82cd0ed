// The reader of two-text records against the general record reader: both
// must accept exactly the same texts with the same values, since a saved
// login, a sign-in reply or a start-up line that one of them took must not
// be refused after a change of reader.
#include "launcher/records/record_json.hpp"
#include "launcher/records/text_pair_json.hpp"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

namespace moonvale {
namespace {

using namespace std::string_literals;

constexpr std::array<FieldSchema, 2> PAIR_FIELDS = {
    {{"username", FieldKind::Text}, {"ticket", FieldKind::Text}}};
constexpr RecordSchema PAIR_SCHEMA{PAIR_FIELDS};

std::optional<std::pair<std::string, std::string>> general(const std::string& json) {
    auto value = read_record(json, PAIR_SCHEMA);
    if (!value) {
        return std::nullopt;
    }
    return std::pair{value->fields[0].text, value->fields[1].text};
}

std::optional<std::pair<std::string, std::string>> flat(const std::string& json) {
    std::string first;
    std::string second;
    if (!read_text_pair(json, "username", "ticket", first, second)) {
        return std::nullopt;
    }
    return std::pair{first, second};
}

TEST(TextPairJson, AcceptsWhatTheGeneralReaderAccepts) {
    // Each text is put where an unknown member's value goes, where a known
    // member's value goes, and stands alone.
    const std::string skipped[] = {
        "0",
        "-0",
        "12",
        "01",
        "1.",
        ".5",
        "-",
        "1.5e3",
        "1E+2",
        "1e-2",
        "1e",
        "+1",
        "1e400",
        "-1e400",
        "1e-400",
        "123456789012345678901234567890",
        "18446744073709551616",
        "0.0000e999",
        "1" + std::string(400, '0'),
        "true",
        "false",
        "null",
        "nul",
        "True",
        "[]",
        "{}",
        "[1,]",
        "[,1]",
        "{\"a\":}",
        "{\"a\" 1}",
        "{1:2}",
        "[[[[[]]]]]",
        "[[[[[]]]]",
        "{\"a\":{\"b\":[{}]}}",
        "\"\"",
        "\"\\u00e9\\ud83d\\ude00\"",
        "\"\\ud83d\"",
        "\"\\ude00\"",
        "\"\\u12\"",
        "\"\\x\"",
        "\"a\tb\"",
        "\"a\x7f\"",
        "\"\xc3\xa9\"",
        "\"\xc0\x80\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf0\x9f\x98\x80\"",
        "\"\xe2\x82\"",
        "\"\xff\"",
        "\"\\u0000\"",
        "\"a\0b\""s,
        " 1 ",
        "\v1",
        "\f1",
        "1 2",
        "\"unterminated",
    };
    for (const std::string& value : skipped) {
        for (const std::string& json :
             {R"({"x":)" + value + R"(,"username":"Ann","ticket":"t0"})",
              R"({"username":"Ann","ticket":)" + value + "}", R"([)" + value + R"(,"t0"])", value}) {
            EXPECT_EQ(flat(json), general(json)) << json;
        }
    }
    const std::string whole[] = {
        " \t\r\n{ \"username\" : \"Ann\" , \"ticket\" : \"t0\" } \t\r\n",
        "\xEF\xBB\xBF{\"username\":\"Ann\",\"ticket\":\"t0\"}",
        "{\"username\":\"Ann\",\"ticket\":\"t0\"}\0"s,
        "{\"user\\u006eame\":\"Ann\",\"ticket\":\"t0\"}",
        "{\"username\\u0000\":\"Ann\",\"username\":\"Bob\",\"ticket\":\"t0\"}",
        "{\"\":1,\"username\":\"Ann\",\"ticket\":\"t0\"}",
        "{\"username\":\"Ann\",,\"ticket\":\"t0\"}",
        "{\"username\":\"Ann\"\"ticket\":\"t0\"}",
        "[\"Ann\" \"t0\"]",
        "[\"Ann\",\"t0\",]",
        "",
        "   ",
    };
    for (const std::string& json : whole) {
        EXPECT_EQ(flat(json), general(json)) << json;
    }
}

} // namespace
} // namespace moonvale
