/*
 * Pins down which JSON texts the release readers accept and the exact text the writers produce.
 * Small JSON strings are spliced together from raw literals, parsed, and compared either with a
 * whole expected value or with std::nullopt, which is how the parsers report refusal. The cases
 * build up from a single artifact with its optional patches, through a release holding two
 * artifacts, to the envelope that carries a payload string and signature bytes. The writers are
 * checked by exact text and by feeding their output back to the matching reader.
 */
#include "launcher/updates/release.hpp"
#include "support/test_signing.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace moonvale {
namespace {

// 64 characters is the length of a SHA-256 in hex, and the two values differ so that swapped
// hashes show up as a mismatch. The exact text expected in ReadsWhatTheWriterWrites also relies on
// testing::valid_release() using these same two values.
const std::string HASH_A(64, 'a');
const std::string HASH_B(64, 'b');

// The token is pasted in without quotes, so a caller can try any JSON value or even malformed
// text: "5" gives "size":5, while "\"1\"" gives a string.
std::string artifact_object(std::string_view size_token) {
    return R"({"sha256":")" + HASH_A + R"(","size":)" + std::string(size_token) + "}";
}

TEST(ArtifactReader, UnsignedIntegersOnly) {
    struct Case {
        std::string token;
        // Empty means the token must be refused, which is distinct from an accepted size of 0.
        std::optional<std::uint64_t> size;
    };
    // 18446744073709551615 is 2^64 - 1, the largest value the field holds; one more must be
    // refused, not wrapped to 0. Spelling matters as well as value: 1.0, 1e3 and -0 are whole
    // numbers but still refused, and +1 and 01 are not valid JSON numbers at all.
    const Case cases[] = {
        {"0", 0},
        {"1", 1},
        {"134217729", 134217729},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"1E3", std::nullopt},
        {"0.5", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"+1", std::nullopt},
        {"01", std::nullopt},
        {"\"1\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const Case& c : cases) {
        auto artifact = parse_artifact(artifact_object(c.token));
        if (c.size) {
            // A fatal check, because the next line dereferences the result; a failure here also
            // ends the loop, leaving later tokens untried.
            ASSERT_TRUE(artifact) << c.token;
            EXPECT_EQ(*artifact, (Artifact{HASH_A, *c.size})) << c.token;
        } else {
            EXPECT_EQ(artifact, std::nullopt) << c.token;
        }
    }
}

TEST(ArtifactReader, RecordRules) {
    const Artifact expected{HASH_A, 5};
    EXPECT_EQ(parse_artifact(R"({"size":5,"sha256":")" + HASH_A + R"("})"), expected);
    // The array form is positional, hash first and then size; the same two values swapped are
    // refused further down.
    EXPECT_EQ(parse_artifact(R"([")" + HASH_A + R"(",5])"), expected);
    // Unknown members are skipped whatever they hold, so 1.5 and -1 do no harm here although
    // either would be refused as the artifact's own size.
    EXPECT_EQ(parse_artifact(R"({"x":{"size":1.5},"size":5,"sha256":")" + HASH_A + R"(","y":[-1]})"),
              expected);
    EXPECT_EQ(parse_artifact(artifact_object("5") + "\n"), expected);
    // Space, tab, CR and LF are the only whitespace JSON allows, so these may trail the record
    // while the form feed below may not.
    EXPECT_EQ(parse_artifact(artifact_object("5") + " \t\r\n"), expected);

    EXPECT_EQ(parse_artifact(R"({"sha256":")" + HASH_A + R"("})"), std::nullopt);
    // A repeated member is refused even when both values agree.
    EXPECT_EQ(parse_artifact(R"({"sha256":")" + HASH_A + R"(","size":5,"size":5})"), std::nullopt);
    EXPECT_EQ(parse_artifact(R"({"sha256":5,"size":5})"), std::nullopt);
    EXPECT_EQ(parse_artifact(R"([5,")" + HASH_A + R"("])"), std::nullopt);
    EXPECT_EQ(parse_artifact(R"([")" + HASH_A + R"("])"), std::nullopt);
    EXPECT_EQ(parse_artifact(R"([")" + HASH_A + R"(",5,6])"), std::nullopt);
    EXPECT_EQ(parse_artifact(artifact_object("5") + "x"), std::nullopt);
    EXPECT_EQ(parse_artifact(artifact_object("5") + "\f"), std::nullopt);
}

TEST(ArtifactReader, PatchesAreAnOptionalListOfRecords) {
    const std::string HASH_C(64, 'c');
    const std::string patch_object =
        R"({"old_sha256":")" + HASH_B + R"(","sha256":")" + HASH_C + R"(","size":9})";
    const std::string patch_array = R"([")" + HASH_B + R"(",")" + HASH_C + R"(",9])";
    const Artifact one{HASH_A, 5, {Patch{HASH_B, HASH_C, 9}}};
    // The same patch listed twice is kept twice: the reader does not remove or refuse duplicates.
    const Artifact two{HASH_A, 5, {Patch{HASH_B, HASH_C, 9}, Patch{HASH_B, HASH_C, 9}}};
    // Left open after "patches": so that each case supplies the list and the closing brace itself.
    const std::string head = R"({"sha256":")" + HASH_A + R"(","size":5,"patches":)";
    EXPECT_EQ(parse_artifact(head + "[" + patch_object + "]}"), one);
    EXPECT_EQ(parse_artifact(head + "[" + patch_array + "," + patch_object + "]}"), two);
    // An empty list reads the same as no patches member at all.
    EXPECT_EQ(parse_artifact(head + "[]}"), (Artifact{HASH_A, 5}));
    EXPECT_EQ(parse_artifact(R"([")" + HASH_A + R"(",5,[)" + patch_array + "]]"), one);
    EXPECT_EQ(parse_artifact(head + "[" + patch_object + R"(],"more":[1,{}]})"), one);

    // One bad patch refuses the whole artifact; it is not dropped from the list. The last case is
    // a record in array form with one element beyond its patches.
    const std::string broken[] = {
        head + "{}}",
        head + R"("x"})",
        head + "null}",
        head + "[1]}",
        head + "[[]]}",
        head + "[" + patch_object + "]" + R"(,"patches":[]})",
        head + R"([{"old_sha256":")" + HASH_B + R"(","size":9}]})",
        head + R"([{"old_sha256":")" + HASH_B + R"(","sha256":")" + HASH_C + R"(","size":-9}]})",
        head + R"([{"old_sha256":")" + HASH_B + R"(","sha256":")" + HASH_C + R"(","size":9,"size":9}]})",
        head + R"([[")" + HASH_B + R"(",")" + HASH_C + R"("]]})",
        head + R"([[")" + HASH_B + R"(",")" + HASH_C + R"(",9,1]]})",
        R"([")" + HASH_A + R"(",5,[],[]])",
    };
    for (const std::string& json : broken) {
        EXPECT_EQ(parse_artifact(json), std::nullopt) << json;
    }
}

TEST(ReleaseReader, ReadsWhatTheWriterWrites) {
    const Release release = testing::valid_release();
    const std::string json = write_release_json(release);
    // Comparing the full text fixes the member order and the absence of whitespace, and shows that
    // an artifact without patches gets no "patches" member.
    EXPECT_EQ(json, R"({"version":"1.4.2","platform":"windows-x64","revision":12,"launcher_build":6,)"
                    R"("game":{"sha256":")" +
                        HASH_A + R"(","size":1000},"launcher":{"sha256":")" + HASH_B + R"(","size":2000}})");
    EXPECT_EQ(parse_release(json), release);

    Release patched = release;
    patched.game.patches = {Patch{HASH_B, std::string(64, 'c'), 77}};
    const std::string patched_json = write_release_json(patched);
    EXPECT_NE(patched_json.find(R"("size":1000,"patches":[{"old_sha256":")" + HASH_B + R"(","sha256":")" +
                                std::string(64, 'c') + R"(","size":77}]})"),
              std::string::npos)
        << patched_json;
    EXPECT_EQ(parse_release(patched_json), patched);
}

TEST(ReleaseReader, ArrayFormsNestedEitherWay) {
    // Revision 3 and launcher build 7 differ, as do the two artifacts, so reading array elements
    // in the wrong order cannot pass.
    const Release expected{"v", "windows-x64", 3, 7, {HASH_A, 10}, {HASH_B, 20}};
    const std::string game_object = R"({"sha256":")" + HASH_A + R"(","size":10})";
    const std::string launcher_array = R"([")" + HASH_B + R"(",20])";
    EXPECT_EQ(parse_release(R"(["v","windows-x64",3,7,)" + game_object + "," + launcher_array + "]"),
              expected);
    // The members come in reverse order with an unknown one added: in the object form names
    // decide, not position.
    EXPECT_EQ(
        parse_release(R"({"launcher":)" + launcher_array + R"(,"game":)" + game_object +
                      R"(,"launcher_build":7,"revision":3,"platform":"windows-x64","version":"v","n":{}})"),
        expected);
    // Too few and too many elements, and an element of the wrong kind.
    EXPECT_EQ(parse_release(R"(["v","windows-x64",3,7,)" + game_object + "]"), std::nullopt);
    EXPECT_EQ(parse_release(R"(["v","windows-x64",3,7,)" + game_object + "," + launcher_array + ",1]"),
              std::nullopt);
    EXPECT_EQ(parse_release(R"(["v","windows-x64","3",7,)" + game_object + "," + launcher_array + "]"),
              std::nullopt);
    EXPECT_EQ(parse_release(R"(["v","windows-x64",3,7,)" + game_object + R"(,"x"])"), std::nullopt);
}

TEST(ReleaseReader, MissingOrRepeatedFieldsAnywhere) {
    const std::string game = R"({"sha256":")" + HASH_A + R"(","size":10})";
    const std::string launcher = R"({"sha256":")" + HASH_B + R"(","size":20})";
    const std::string body = R"("version":"v","platform":"windows-x64","revision":3,"launcher_build":7,)";
    // The intact text must parse first; otherwise the refusals below could come from a mistake in
    // the shared pieces rather than from the one change each makes.
    EXPECT_TRUE(parse_release("{" + body + R"("game":)" + game + R"(,"launcher":)" + launcher + "}"));
    EXPECT_EQ(parse_release("{" + body + R"("game":)" + game + "}"), std::nullopt);
    EXPECT_EQ(
        parse_release("{" + body + R"("revision":3,"game":)" + game + R"(,"launcher":)" + launcher + "}"),
        std::nullopt);
    EXPECT_EQ(parse_release("{" + body + R"("game":)" + game + R"(,"launcher":{"size":20}})"), std::nullopt);
    // The repeat sits inside the nested launcher object and still refuses the whole release.
    EXPECT_EQ(parse_release("{" + body + R"("game":)" + game + R"(,"launcher":{"sha256":")" + HASH_B +
                            R"(","size":20,"sha256":")" + HASH_B + R"("}})"),
              std::nullopt);
    EXPECT_EQ(parse_release("{" + body + R"("game":)" + game + R"(,"launcher":")" + HASH_B + R"("})"),
              std::nullopt);
}

TEST(EnvelopeReader, SignatureIsAnArrayOfByteValues) {
    EXPECT_EQ(parse_envelope(R"({"payload":"p","signature":[0,1,255]})"), (Envelope{"p", {0, 1, 255}}));
    // The reader sets no minimum signature length: an empty array gives an empty vector.
    EXPECT_EQ(parse_envelope(R"(["p",[]])"), (Envelope{"p", {}}));
    EXPECT_EQ(parse_envelope(R"({"signature":[7],"payload":"\"q\"","extra":[[1]]})"),
              (Envelope{"\"q\"", {7}}));
    // 256 is one past the largest byte and must be refused, not cut down to 0.
    EXPECT_EQ(parse_envelope(R"({"payload":"p","signature":[256]})"), std::nullopt);
    EXPECT_EQ(parse_envelope(R"({"payload":"p","signature":[-1]})"), std::nullopt);
    EXPECT_EQ(parse_envelope(R"({"payload":"p","signature":[1.0]})"), std::nullopt);
    EXPECT_EQ(parse_envelope(R"({"payload":"p","signature":["1"]})"), std::nullopt);
    EXPECT_EQ(parse_envelope(R"({"payload":"p","signature":[[1]]})"), std::nullopt);
    EXPECT_EQ(parse_envelope(R"({"payload":"p","signature":"AAEC"})"), std::nullopt);
    EXPECT_EQ(parse_envelope(R"({"payload":"p","signature":{}})"), std::nullopt);
    EXPECT_EQ(parse_envelope(R"({"payload":{},"signature":[]})"), std::nullopt);
}

TEST(EnvelopeWriter, CompactWithIntegerSignature) {
    // The payload is JSON carried inside a JSON string, so its quotes are escaped, while the slash
    // is written as it is.
    EXPECT_EQ(write_envelope_json({"{\"a\":\"/\"}", {0, 9, 255}}),
              R"({"payload":"{\"a\":\"/\"}","signature":[0,9,255]})");
    // A newline, a control character and a two-byte UTF-8 sequence must survive the round trip;
    // how the writer escapes them is not fixed here.
    const Envelope envelope{"x\n\x01\xC3\xA9", std::vector<std::uint8_t>(64, 200)};
    EXPECT_EQ(parse_envelope(write_envelope_json(envelope)), envelope);
}

} // namespace
} // namespace moonvale
