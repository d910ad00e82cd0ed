#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/updates/binary_patch.hpp"
#include "launcher/updates/release.hpp"
#include "signing_key.hpp"
#include "support/child_process.hpp"
#include "support/file_text.hpp"
#include "support/temporary_folder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace moonvale {
namespace {

using testing::ProcessOutput;
using testing::read_whole_file;
using testing::run_process;
using testing::TemporaryFolder;

const std::string TOOL = MOONVALE_RELEASE_TOOL;

ProcessOutput release_tool(const std::vector<std::string>& arguments, const std::string& input = {}) {
    return run_process(TOOL, arguments, {.input = input});
}

std::string hash_of(std::string_view bytes) {
    return to_lower_hex(sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
}

bool is_one_error_line(const std::string& err) {
    return err.starts_with("moonvale-release: ") && err.ends_with("\n") && err.find('\n') == err.size() - 1;
}

// A folder with a fresh key pair (made by the tool) and two small files.
class ReleaseToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto made =
            release_tool({"keygen", "--secret-key", secret_key, "--public-key", public_key_file});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        public_key = read_whole_file(public_key_file).substr(0, 64);
        folder.write("game.exe", game_bytes);
        folder.write("launcher.exe", launcher_bytes);
    }

    std::vector<std::string> sign_arguments(std::string revision = "7") const {
        return {"sign",
                "--secret-key",
                secret_key,
                "--version",
                "1.4.2 \"Dawn\"",
                "--revision",
                revision,
                "--launcher-build",
                "6",
                "--game",
                folder / "game.exe",
                "--launcher",
                folder / "launcher.exe"};
    }

    Release expected_release(std::uint64_t revision = 7) const {
        return Release{.version = "1.4.2 \"Dawn\"",
                       .platform = "windows-x64",
                       .revision = revision,
                       .launcher_build = 6,
                       .game = {.sha256 = hash_of(game_bytes), .size = game_bytes.size()},
                       .launcher = {.sha256 = hash_of(launcher_bytes), .size = launcher_bytes.size()}};
    }

    Ed25519PublicKey key() const { return *tools::parse_public_key_hex(public_key); }

    TemporaryFolder folder;
    std::string secret_key = folder / "release.pem";
    std::string public_key_file = folder / "release.pub";
    std::string public_key;
    std::string game_bytes = std::string(70000, 'g') + "end of game";
    std::string launcher_bytes = "launcher \x01\x02\x03";
};

TEST_F(ReleaseToolTest, KeygenWritesAPrivateSecretKeyAndAHexPublicKey) {
    struct stat status{};
    ASSERT_EQ(::stat(secret_key.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(read_whole_file(secret_key).starts_with("-----BEGIN PRIVATE KEY-----\n"));

    const std::string text = read_whole_file(public_key_file);
    ASSERT_EQ(text.size(), 65u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), 64u);
    EXPECT_EQ(tools::public_key_hex(tools::SigningKey::load(secret_key)->public_key()), public_key);
}

TEST_F(ReleaseToolTest, KeygenRefusesToOverwriteEitherFile) {
    const std::string secret_before = read_whole_file(secret_key);
    auto again = release_tool({"keygen", "--secret-key", secret_key, "--public-key", folder / "other.pub"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_TRUE(is_one_error_line(again.err)) << again.err;
    EXPECT_EQ(read_whole_file(secret_key), secret_before);
    EXPECT_FALSE(std::filesystem::exists(folder / "other.pub"));

    // A taken public-key name leaves no lone secret key behind.
    const std::string public_before = read_whole_file(public_key_file);
    auto taken =
        release_tool({"keygen", "--secret-key", folder / "other.pem", "--public-key", public_key_file});
    EXPECT_EQ(taken.exit_code, 1);
    EXPECT_TRUE(is_one_error_line(taken.err)) << taken.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "other.pem"));
    EXPECT_EQ(read_whole_file(public_key_file), public_before);
}

TEST_F(ReleaseToolTest, SignedManifestIsAcceptedByTheLaunchersReaderAndByVerify) {
    auto arguments = sign_arguments();
    arguments.insert(arguments.end(), {"--out", folder / "windows-x64.json"});
    const auto signed_out = release_tool(arguments);
    ASSERT_EQ(signed_out.exit_code, 0) << signed_out.err;
    EXPECT_EQ(signed_out.out, "");

    const std::string manifest = read_whole_file(folder / "windows-x64.json");
    EXPECT_EQ(open_envelope(manifest, key()), expected_release());
    // The payload is the compact table-order JSON itself.
    EXPECT_EQ(parse_envelope(manifest)->payload, write_release_json(expected_release()));

    const std::string expected_line = write_release_json(expected_release()) + "\n";
    const auto from_file = release_tool({"verify", "--public-key", public_key, folder / "windows-x64.json"});
    EXPECT_EQ(from_file.exit_code, 0) << from_file.err;
    EXPECT_EQ(from_file.out, expected_line);
    const auto from_stdin = release_tool({"verify", "--public-key", public_key}, manifest);
    EXPECT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_EQ(from_stdin.out, expected_line);
}

// With the game and launcher files of earlier releases (newest first) the
// manifest lists a patch from each that is clearly smaller than the whole
// file (none for a launcher that shares nothing with its new one), and the patch files lie in the patch
// folder under the names the service gives release files; each makes the new file from its old one.
TEST_F(ReleaseToolTest, SignMakesPatchesFromEarlierFiles) {
    std::string earlier = game_bytes;
    earlier.replace(100, 8, "previous");
    folder.write("earlier-game.exe", earlier);
    std::string oldest = earlier;
    oldest.replace(5000, 6, "oldest");
    folder.write("oldest-game.exe", oldest);
    folder.write("earlier-launcher.exe", "something else entirely");
    auto arguments = sign_arguments();
    arguments.insert(arguments.end(),
                     {"--out", folder / "windows-x64.json", "--earlier-games",
                      folder / "earlier-game.exe" + "," + folder / "oldest-game.exe", "--earlier-launchers",
                      folder / "earlier-launcher.exe", "--patch-folder", folder / "patches"});
    const auto signed_out = release_tool(arguments);
    ASSERT_EQ(signed_out.exit_code, 0) << signed_out.err;
    const auto release = open_envelope(read_whole_file(folder / "windows-x64.json"), key());
    ASSERT_TRUE(release);
    ASSERT_EQ(release->game.patches.size(), 2u);
    EXPECT_EQ(release->game.patches[1].old_sha256, hash_of(oldest));
    const Patch& patch = release->game.patches[0];
    EXPECT_EQ(patch.old_sha256, hash_of(earlier));
    const std::string patch_bytes =
        read_whole_file(std::filesystem::path(folder / "patches") / (patch.sha256 + ".bin"));
    EXPECT_EQ(hash_of(patch_bytes), patch.sha256);
    EXPECT_EQ(patch_bytes.size(), patch.size);
    std::string made(game_bytes.size(), '\0');
    EXPECT_TRUE(
        apply_binary_patch({reinterpret_cast<const std::uint8_t*>(earlier.data()), earlier.size()},
                           {reinterpret_cast<const std::uint8_t*>(patch_bytes.data()), patch_bytes.size()},
                           {reinterpret_cast<std::uint8_t*>(made.data()), made.size()}));
    EXPECT_EQ(made, game_bytes);
    EXPECT_TRUE(release->launcher.patches.empty());

    // Earlier files need a folder for the patches, and the folder needs them.
    auto without_folder = sign_arguments();
    without_folder.insert(without_folder.end(), {"--earlier-games", folder / "earlier-game.exe"});
    EXPECT_EQ(release_tool(without_folder).exit_code, 2);
    auto missing = sign_arguments();
    missing.insert(missing.end(),
                   {"--earlier-games", folder / "gone.exe", "--patch-folder", folder / "more"});
    const auto refused = release_tool(missing);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(is_one_error_line(refused.err)) << refused.err;
}

TEST_F(ReleaseToolTest, SignWritesToStandardOutputWithoutOut) {
    auto arguments = sign_arguments("9");
    arguments.insert(arguments.end(), {"--platform", "linux-x64"});
    const auto signed_out = release_tool(arguments);
    ASSERT_EQ(signed_out.exit_code, 0) << signed_out.err;
    auto envelope = parse_envelope(signed_out.out);
    ASSERT_TRUE(envelope);
    Release expected = expected_release(9);
    expected.platform = "linux-x64";
    EXPECT_EQ(parse_release(envelope->payload), expected);
    EXPECT_TRUE(verify_ed25519(
        key(), {reinterpret_cast<const std::uint8_t*>(envelope->payload.data()), envelope->payload.size()},
        envelope->signature));
    // The launcher accepts only its own platform.
    EXPECT_EQ(open_envelope(signed_out.out, key()), std::nullopt);
}

TEST_F(ReleaseToolTest, VerifyRejectsWhatTheLauncherRejects) {
    const auto signed_out = release_tool(sign_arguments());
    ASSERT_EQ(signed_out.exit_code, 0) << signed_out.err;
    const std::string manifest = signed_out.out;

    std::string tampered = manifest;
    tampered[tampered.find("1.4.2")] = '2';
    const auto other_key = tools::SigningKey::generate();
    ASSERT_TRUE(other_key);

    const auto key_text = public_key;
    struct Case {
        std::string name;
        std::string input;
        std::string key;
    };
    const std::vector<Case> cases{
        {"one payload byte changed", tampered, key_text},
        {"another key", manifest, tools::public_key_hex(other_key->public_key())},
        {"trailing text", manifest + "x", key_text},
        {"empty input", "", key_text},
        {"not json", "{\"payload\":", key_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open_envelope(c.input, *tools::parse_public_key_hex(c.key)), std::nullopt);
        const auto verified = release_tool({"verify", "--public-key", c.key}, c.input);
        EXPECT_EQ(verified.exit_code, 1);
        EXPECT_EQ(verified.err, "rejected\n");
        EXPECT_EQ(verified.out, "");
    }
}

// Manifests written by other means: verify answers exactly as the
// launcher's reader does, and prints the release in table order.
TEST_F(ReleaseToolTest, VerifyAgreesWithOpenEnvelope) {
    const auto signer = tools::SigningKey::load(secret_key);
    ASSERT_TRUE(signer);
    const std::string artifact = "{\"size\":5,\"sha256\":\"" + std::string(64, 'a') + "\"}";
    const std::vector<std::string> payloads{
        // Other member order, white space and an unknown member.
        "{ \"launcher\": " + artifact + ", \"game\": " + artifact +
            ", \"launcher_build\": 6, \"extra\": [1], \"revision\": 3, \"platform\": \"windows-x64\", "
            "\"version\": \"v\" }",
        // The array form.
        "[\"v\",\"windows-x64\",3,6,[\"" + std::string(64, 'b') + "\",1],[\"" + std::string(64, 'c') +
            "\",2]]",
        // Field rules broken: revision 0, platform case, size above the limit,
        // a digest in upper-case digits.
        "[\"v\",\"windows-x64\",0,6,[\"" + std::string(64, 'b') + "\",1],[\"" + std::string(64, 'c') +
            "\",2]]",
        "[\"v\",\"Windows-x64\",3,6,[\"" + std::string(64, 'b') + "\",1],[\"" + std::string(64, 'c') +
            "\",2]]",
        "[\"v\",\"windows-x64\",3,6,[\"" + std::string(64, 'b') + "\",134217729],[\"" + std::string(64, 'c') +
            "\",2]]",
        "[\"v\",\"windows-x64\",3,6,[\"" + std::string(64, 'B') + "\",1],[\"" + std::string(64, 'c') +
            "\",2]]",
    };
    std::size_t accepted = 0;
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload);
        auto signature =
            signer->sign({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
        ASSERT_TRUE(signature);
        const std::string manifest =
            write_envelope_json({.payload = payload, .signature = {signature->begin(), signature->end()}}) +
            "\n";
        const auto opened = open_envelope(manifest, key());
        const auto verified = release_tool({"verify", "--public-key", public_key}, manifest);
        if (opened) {
            ++accepted;
            EXPECT_EQ(verified.exit_code, 0) << verified.err;
            EXPECT_EQ(verified.out, write_release_json(*opened) + "\n");
        } else {
            EXPECT_EQ(verified.exit_code, 1);
            EXPECT_EQ(verified.err, "rejected\n");
        }
    }
    EXPECT_EQ(accepted, 2u);
}

TEST_F(ReleaseToolTest, VerifyReadsAtMostTheManifestLimit) {
    const auto signed_out = release_tool(sign_arguments());
    ASSERT_EQ(signed_out.exit_code, 0) << signed_out.err;
    std::string manifest = signed_out.out;
    ASSERT_LT(manifest.size(), MANIFEST_LIMIT);
    const std::string at_limit = manifest + std::string(MANIFEST_LIMIT - manifest.size(), ' ');
    const std::string over_limit = at_limit + " ";

    folder.write("at-limit.json", at_limit);
    folder.write("over-limit.json", over_limit);
    EXPECT_EQ(release_tool({"verify", "--public-key", public_key, folder / "at-limit.json"}).exit_code, 0);
    const auto over_file = release_tool({"verify", "--public-key", public_key, folder / "over-limit.json"});
    EXPECT_EQ(over_file.exit_code, 1);
    EXPECT_EQ(over_file.err, "rejected\n");
    const auto over_stdin =
        release_tool({"verify", "--public-key", public_key}, over_limit + std::string(100000, ' '));
    EXPECT_EQ(over_stdin.exit_code, 1);
    EXPECT_EQ(over_stdin.err, "rejected\n");
}

TEST_F(ReleaseToolTest, BadArgumentsExitWithUsage) {
    auto sign_with = [&](std::string option, std::string value) {
        auto arguments = sign_arguments();
        auto at = std::find(arguments.begin(), arguments.end(), option);
        if (at == arguments.end()) {
            arguments.insert(arguments.end(), {option, value});
        } else {
            *(at + 1) = value;
        }
        return arguments;
    };
    auto sign_without = [&](std::string option) {
        auto arguments = sign_arguments();
        auto at = std::find(arguments.begin(), arguments.end(), option);
        arguments.erase(at, at + 2);
        return arguments;
    };
    const std::vector<std::vector<std::string>> cases{
        {},
        {"publish"},
        {"verify"},
        {"verify", "--public-key"},
        {"verify", "--public-key", std::string(63, 'a')},
        {"verify", "--public-key", std::string(64, 'g')},
        {"verify", "--public-key", public_key, "a.json", "b.json"},
        {"verify", "--public-key", public_key, "--public-key", public_key},
        {"keygen", "--secret-key", folder / "new.pem"},
        {"keygen", "--secret-key", folder / "same", "--public-key", folder / "same"},
        {"keygen", "--secret-key", folder / "new.pem", "--public-key", folder / "new.pub", "--force", "yes"},
        sign_with("--revision", "0"),
        sign_with("--revision", "-1"),
        sign_with("--revision", "+1"),
        sign_with("--revision", "1e3"),
        sign_with("--revision", "18446744073709551616"),
        sign_with("--launcher-build", "six"),
        sign_without("--game"),
        sign_without("--version"),
    };
    for (const auto& arguments : cases) {
        std::string joined;
        for (const auto& argument : arguments) {
            joined += argument + " ";
        }
        SCOPED_TRACE(joined);
        const auto result = release_tool(arguments);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_TRUE(is_one_error_line(result.err)) << result.err;
        EXPECT_NE(result.err.find("usage: moonvale-release"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "new.pem"));
    EXPECT_FALSE(std::filesystem::exists(folder / "same"));
}

TEST_F(ReleaseToolTest, UnusableInputsFailWithOneLineAndLeaveNoOutput) {
    folder.write("empty.exe", "");
    // Sparse files: the sizes are real, the disk blocks are not.
    const auto sized = [&](std::string name, std::uintmax_t size) {
        folder.write(name, "");
        std::filesystem::resize_file(folder / name, size);
        return folder / name;
    };
    const std::string over_limit = sized("big.exe", ARTIFACT_LIMIT + 1);

    auto sign_with = [&](std::string option, std::string value) {
        auto arguments = sign_arguments();
        *(std::find(arguments.begin(), arguments.end(), option) + 1) = value;
        arguments.insert(arguments.end(), {"--out", folder / "out.json"});
        return arguments;
    };
    const std::vector<std::vector<std::string>> cases{
        sign_with("--game", folder / "empty.exe"),
        sign_with("--launcher", folder / "missing.exe"),
        sign_with("--game", over_limit),
        sign_with("--game", folder.path().string()),
        sign_with("--secret-key", public_key_file),
        sign_with("--secret-key", folder / "missing.pem"),
        sign_with("--version", "\xff\xfe"),
        // A manifest the launcher would refuse to read.
        sign_with("--version", std::string(8000, 'v')),
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[2] + " " + arguments[10] + " " + arguments[12]);
        const auto result = release_tool(arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(is_one_error_line(result.err)) << result.err;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.json"));
    }

    // An output folder that does not exist: nothing is left anywhere.
    auto arguments = sign_arguments();
    arguments.insert(arguments.end(), {"--out", folder / "no-such-folder/out.json"});
    const auto result = release_tool(arguments);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(is_one_error_line(result.err)) << result.err;

    const auto unreadable = release_tool({"verify", "--public-key", public_key, folder / "missing.json"});
    EXPECT_EQ(unreadable.exit_code, 1);
    EXPECT_TRUE(is_one_error_line(unreadable.err)) << unreadable.err;
}

// A version character adds one byte to the manifest; the signature's text
// takes 129 to 257 bytes, by the digits of its 64 numbers. A version that
// fits with the longest signature is signed, one that is too long with the
// shortest is refused with nothing written.
TEST_F(ReleaseToolTest, SignsOnlyManifestsTheLauncherCanRead) {
    auto with_version = [&](std::string version, std::string out) {
        auto arguments = sign_arguments();
        *(std::find(arguments.begin(), arguments.end(), "--version") + 1) = std::move(version);
        arguments.insert(arguments.end(), {"--out", std::move(out)});
        return release_tool(arguments);
    };
    ASSERT_EQ(with_version("v", folder / "short.json").exit_code, 0);
    const std::string sample = read_whole_file(folder / "short.json");
    const auto envelope = parse_envelope(sample);
    ASSERT_TRUE(envelope);
    std::size_t signature_text = 2 + envelope->signature.size() - 1;
    for (const std::uint8_t value : envelope->signature) {
        signature_text += std::to_string(value).size();
    }
    const std::size_t without_version_and_signature = sample.size() - 1 - signature_text;
    const std::size_t longest_sure_fit = MANIFEST_LIMIT - without_version_and_signature - 257;
    const std::size_t shortest_sure_overflow = MANIFEST_LIMIT - without_version_and_signature - 129 + 1;

    const auto fits = with_version(std::string(longest_sure_fit, 'v'), folder / "fits.json");
    ASSERT_EQ(fits.exit_code, 0) << fits.err;
    const std::string manifest = read_whole_file(folder / "fits.json");
    EXPECT_LE(manifest.size(), MANIFEST_LIMIT);
    const auto opened = open_envelope(manifest, key());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->version, std::string(longest_sure_fit, 'v'));

    const auto too_long = with_version(std::string(shortest_sure_overflow, 'v'), folder / "too-long.json");
    EXPECT_EQ(too_long.exit_code, 1);
    EXPECT_TRUE(is_one_error_line(too_long.err)) << too_long.err;
    EXPECT_NE(too_long.err.find("8192"), std::string::npos) << too_long.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "too-long.json"));
}

TEST_F(ReleaseToolTest, AcceptsAnArtifactOfExactlyTheLimit) {
    folder.write("largest.exe", "");
    std::filesystem::resize_file(folder / "largest.exe", ARTIFACT_LIMIT);
    auto arguments = sign_arguments();
    *(std::find(arguments.begin(), arguments.end(), "--game") + 1) = folder / "largest.exe";
    const auto result = release_tool(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto release = open_envelope(result.out, key());
    ASSERT_TRUE(release);
    EXPECT_EQ(release->game.size, ARTIFACT_LIMIT);
    // SHA-256 of 128 MiB of zero bytes.
    EXPECT_EQ(release->game.sha256, "254bcc3fc4f27172636df4bf32de9f107f620d559b20d760197e452b97453917");
}

TEST_F(ReleaseToolTest, MakePatchWritesAPatchTheLauncherApplies) {
    const std::string next_game =
        game_bytes.substr(0, 30000) + "a changed function" + game_bytes.substr(30000);
    folder.write("next-game.exe", next_game);
    const auto made =
        release_tool({"make-patch", folder / "game.exe", folder / "next-game.exe", folder / "game.patch"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.out + made.err, "");
    const std::string patch = read_whole_file(folder / "game.patch");
    EXPECT_LT(patch.size(), 200u);
    std::vector<std::uint8_t> result(next_game.size());
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    ASSERT_TRUE(apply_binary_patch(bytes(game_bytes), bytes(patch), result));
    EXPECT_TRUE(std::equal(result.begin(), result.end(), next_game.begin()));

    const auto no_out = release_tool({"make-patch", folder / "game.exe", folder / "next-game.exe"});
    EXPECT_EQ(no_out.exit_code, 2);
    EXPECT_TRUE(is_one_error_line(no_out.err)) << no_out.err;
    const auto missing =
        release_tool({"make-patch", folder / "absent.exe", folder / "next-game.exe", folder / "x"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(is_one_error_line(missing.err)) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
}

} // namespace
} // namespace moonvale
