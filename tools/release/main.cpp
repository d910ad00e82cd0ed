// moonvale-release: the studio's release tool. Makes the release signing key,
// signs a release manifest for a game and a launcher file, and verifies a
// manifest with the launcher's own reader, and makes binary patches between
// two releases' files.
//
// Exit status: 0 success; 1 the work failed (or, for verify, the manifest is
// rejected), with one line on standard error, also when something throws
// (memory running out); 2 bad arguments.

#include "bounded_read.hpp"
#include "command_options.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/release.hpp"
#include "new_file.hpp"
#include "patch_maker.hpp"
#include "release_patches.hpp"
#include "sign_command.hpp"
#include "signing_key.hpp"
#include "tool_output.hpp"

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace moonvale;
using namespace moonvale::tools;

constexpr std::string_view KEYGEN_USAGE =
    "usage: moonvale-release keygen --secret-key FILE --public-key FILE";
constexpr std::string_view VERIFY_USAGE = "usage: moonvale-release verify --public-key HEX [FILE]";
constexpr std::string_view MAKE_PATCH_USAGE = "usage: moonvale-release make-patch OLD NEW OUT";
constexpr std::string_view COMMANDS_USAGE = "usage: moonvale-release keygen|sign|verify|make-patch OPTIONS";

// Checks both paths before it makes a key, then writes the secret file as PKCS #8 PEM and the
// public one as a line of hexadecimal text. The public half is taken from the key object only
// after the secret file has been written.
int keygen(std::span<const std::string_view> arguments) {
    constexpr std::array<std::string_view, 2> known{"--secret-key", "--public-key"};
    auto options = CommandOptions::parse(arguments, known, 0);
    if (!options) {
        return usage_error(options.error(), KEYGEN_USAGE);
    }
    auto secret_path = options->required("--secret-key");
    auto public_path = options->required("--public-key");
    // One missing option is reported at a time; with both absent, the message is about the secret
    // key.
    if (!secret_path || !public_path) {
        return usage_error(secret_path ? public_path.error() : secret_path.error(), KEYGEN_USAGE);
    }
    if (std::filesystem::path(*secret_path) == std::filesystem::path(*public_path)) {
        return usage_error("the secret and the public key need two different files", KEYGEN_USAGE);
    }

    auto key = SigningKey::generate();
    // A failure to generate the key is carried over into pem, so the single check below covers
    // both steps.
    auto pem = key ? key->pkcs8_pem() : ToolResult<std::string>(tool_error(key.error()));
    if (!pem) {
        print_error(pem.error());
        return EXIT_FAILED;
    }
    using std::filesystem::perms;
    // Mode 0600: only the owner may read or write the secret key.
    auto secret_written = write_new_file(*secret_path, *pem, perms::owner_read | perms::owner_write);
    // Comes before the result is checked, so that the failure return below is covered as well.
    std::fill(pem->begin(), pem->end(), '\0');
    if (!secret_written) {
        print_error(secret_written.error());
        return EXIT_FAILED;
    }
    // Mode 0644: everyone may read the public key, but only the owner may change it.
    auto public_written =
        write_new_file(*public_path, public_key_hex(key->public_key()) + "\n",
                       perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    if (!public_written) {
        // Half a key pair is no use to anyone: take the secret key back.
        std::error_code ignored;
        std::filesystem::remove(*secret_path, ignored);
        print_error(public_written.error());
        return EXIT_FAILED;
    }
    return 0;
}

// Opens the manifest with the given public key and prints the release in it as JSON. A missing or
// malformed key is a usage error, while a manifest that cannot be read or is refused gives
// EXIT_FAILED. The refusal prints just "rejected", without a reason.
int verify(std::span<const std::string_view> arguments) {
    constexpr std::array<std::string_view, 1> known{"--public-key"};
    auto options = CommandOptions::parse(arguments, known, 1);
    if (!options) {
        return usage_error(options.error(), VERIFY_USAGE);
    }
    auto hex = options->required("--public-key");
    if (!hex) {
        return usage_error(hex.error(), VERIFY_USAGE);
    }
    auto key = parse_public_key_hex(*hex);
    if (!key) {
        return usage_error("the public key must be 64 hexadecimal digits", VERIFY_USAGE);
    }

    // Without FILE the manifest comes from standard input. parse allows one positional argument at
    // most, so index 0 is the only one to look at.
    const bool from_stdin = options->positionals().empty();
    auto bytes = from_stdin ? read_bounded(stdin, MANIFEST_LIMIT)
                            : read_bounded(options->positionals()[0], MANIFEST_LIMIT);
    if (!bytes) {
        print_error("cannot read '" +
                    (from_stdin ? std::string("standard input") : options->positionals()[0]) +
                    "': " + bytes.error());
        return EXIT_FAILED;
    }
    // Beyond MANIFEST_LIMIT the launcher stops reading and rejects the manifest.
    auto release = bytes->size() > MANIFEST_LIMIT ? std::nullopt : open_envelope(*bytes, *key);
    if (!release) {
        std::fputs("rejected\n", stderr);
        return EXIT_FAILED;
    }
    // The JSON is the result of the command, so a failed write, to a full disk for instance, must
    // not end with status 0.
    if (!write_stdout(write_release_json(*release) + "\n")) {
        print_error("cannot write to standard output");
        return EXIT_FAILED;
    }
    return 0;
}

// Writes OUT, the patch from OLD to NEW, after checking that the launcher's
// reader makes NEW from it.
int make_patch(std::span<const std::string_view> arguments) {
    // No option names are known here, so an argument that starts with "--" is refused even if it
    // is meant as a file name.
    auto options = CommandOptions::parse(arguments, {}, 3);
    if (!options) {
        return usage_error(options.error(), MAKE_PATCH_USAGE);
    }
    // parse only caps the number at three; too few arguments have to be caught here.
    if (options->positionals().size() != 3) {
        return usage_error("OLD, NEW and OUT are needed", MAKE_PATCH_USAGE);
    }
    // Index 0 holds OLD and index 1 holds NEW, matching the first two positional arguments. OUT is
    // not read.
    std::array<std::string, 2> files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = options->positionals()[i];
        auto bytes = read_bounded(path, ARTIFACT_LIMIT);
        if (!bytes) {
            print_error("cannot read '" + path + "': " + bytes.error());
            return EXIT_FAILED;
        }
        // An input over the limit is not an error to read_bounded: it returns ARTIFACT_LIMIT + 1
        // bytes, and the caller has to test for that.
        if (bytes->size() > ARTIFACT_LIMIT) {
            print_error("'" + path + "' is larger than a release file may be");
            return EXIT_FAILED;
        }
        files[i] = std::move(*bytes);
    }
    // The spans do not own anything; they point into the strings in files, which must stay
    // unchanged while the patch is made and checked.
    const auto as_bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    std::vector<std::uint8_t> patch;
    // Caught here rather than left to main, so that the message names the step that failed.
    try {
        patch = make_binary_patch(as_bytes(files[0]), as_bytes(files[1]));
    } catch (const std::exception& failure) {
        print_error(std::string("cannot make the patch: ") + failure.what());
        return EXIT_FAILED;
    }
    // Comes before the write, so a patch that fails this check leaves OUT untouched.
    if (!patch_gives_back(as_bytes(files[0]), patch, as_bytes(files[1]))) {
        print_error("the patch does not give the new file back");
        return EXIT_FAILED;
    }
    const std::string& out = options->positionals()[2];
    if (auto written = write_file_atomically(out, std::span<const std::uint8_t>(patch)); !written) {
        print_error("cannot write '" + out + "': " + written.error().message());
        return EXIT_FAILED;
    }
    return 0;
}

// Picks the command by its exact name and hands it the arguments after that name. What the command
// returns becomes the exit status of the process.
int run(std::span<const std::string_view> arguments) {
    if (arguments.empty()) {
        // Has to come first, because front() needs at least one element.
        return usage_error("no command given", COMMANDS_USAGE);
    }
    const std::string_view command = arguments.front();
    const auto rest = arguments.subspan(1);
    if (command == "keygen") {
        return keygen(rest);
    }
    if (command == "sign") {
        // Signing receives the patch maker as an argument, the same function that make_patch calls
        // directly.
        return sign_command(rest, make_binary_patch);
    }
    if (command == "verify") {
        return verify(rest);
    }
    if (command == "make-patch") {
        return make_patch(rest);
    }
    return usage_error("unknown command '" + std::string(command) + "'", COMMANDS_USAGE);
}

} // namespace

int main(int argc, char** argv) {
    // Leaves out the program name. When argc is 0 there is none to skip, and a fixed step of 1
    // would start the range beyond its end. The views point into argv, which lasts as long as the
    // process.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Whatever throws (memory running out, most often) ends the command
    // with its reason rather than an abort without a word.
    try {
        return run(arguments);
    } catch (const std::exception& failure) {
        print_error(std::string("stopped: ") + failure.what());
        return EXIT_FAILED;
    }
}
