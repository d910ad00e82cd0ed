// moonvale-release: the studio's release tool. Makes the release signing key,
// signs a release manifest for a game and a launcher file, and verifies a
// manifest with the launcher's own reader.
//
// Exit status: 0 success; 1 the work failed (or, for verify, the manifest is
// rejected); 2 bad arguments.

#include "artifact_input.hpp"
#include "bounded_read.hpp"
#include "command_options.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/release.hpp"
#include "manifest_signing.hpp"
#include "new_file.hpp"
#include "signing_key.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace moonvale;
using namespace moonvale::tools;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

constexpr std::string_view KEYGEN_USAGE =
    "usage: moonvale-release keygen --secret-key FILE --public-key FILE";
constexpr std::string_view SIGN_USAGE =
    "usage: moonvale-release sign --secret-key FILE --version TEXT --revision N --launcher-build N "
    "--game FILE --launcher FILE [--platform NAME] [--out FILE]";
constexpr std::string_view VERIFY_USAGE = "usage: moonvale-release verify --public-key HEX [FILE]";
constexpr std::string_view COMMANDS_USAGE = "usage: moonvale-release keygen|sign|verify OPTIONS";

void print_error(std::string_view line) {
    std::fprintf(stderr, "moonvale-release: %.*s\n", static_cast<int>(line.size()), line.data());
}

int usage_error(std::string_view reason, std::string_view usage) {
    std::fprintf(stderr, "moonvale-release: %.*s; %.*s\n", static_cast<int>(reason.size()), reason.data(),
                 static_cast<int>(usage.size()), usage.data());
    return EXIT_USAGE;
}

bool write_stdout(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

int keygen(std::span<const std::string_view> arguments) {
    constexpr std::array<std::string_view, 2> known{"--secret-key", "--public-key"};
    auto options = CommandOptions::parse(arguments, known, 0);
    if (!options) {
        return usage_error(options.error(), KEYGEN_USAGE);
    }
    auto secret_path = options->required("--secret-key");
    auto public_path = options->required("--public-key");
    if (!secret_path || !public_path) {
        return usage_error(secret_path ? public_path.error() : secret_path.error(), KEYGEN_USAGE);
    }
    if (std::filesystem::path(*secret_path) == std::filesystem::path(*public_path)) {
        return usage_error("the secret and the public key need two different files", KEYGEN_USAGE);
    }

    auto key = SigningKey::generate();
    auto pem = key ? key->pkcs8_pem() : ToolResult<std::string>(tool_error(key.error()));
    if (!pem) {
        print_error(pem.error());
        return EXIT_FAILED;
    }
    using std::filesystem::perms;
    auto secret_written = write_new_file(*secret_path, *pem, perms::owner_read | perms::owner_write);
    std::fill(pem->begin(), pem->end(), '\0');
    if (!secret_written) {
        print_error(secret_written.error());
        return EXIT_FAILED;
    }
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

int sign(std::span<const std::string_view> arguments) {
    constexpr std::array<std::string_view, 8> known{"--secret-key",     "--version", "--revision",
                                                    "--launcher-build", "--game",    "--launcher",
                                                    "--platform",       "--out"};
    auto options = CommandOptions::parse(arguments, known, 0);
    if (!options) {
        return usage_error(options.error(), SIGN_USAGE);
    }
    for (std::string_view name : std::span(known).first(6)) {
        if (auto present = options->required(name); !present) {
            return usage_error(present.error(), SIGN_USAGE);
        }
    }
    auto revision = parse_positive("--revision", *options->value("--revision"));
    auto launcher_build = parse_positive("--launcher-build", *options->value("--launcher-build"));
    if (!revision || !launcher_build) {
        return usage_error(revision ? launcher_build.error() : revision.error(), SIGN_USAGE);
    }

    auto key = SigningKey::load(*options->value("--secret-key"));
    if (!key) {
        print_error(key.error());
        return EXIT_FAILED;
    }
    Release release{.version = *options->value("--version"),
                    .platform = options->value("--platform").value_or(std::string(PLATFORM)),
                    .revision = *revision,
                    .launcher_build = *launcher_build,
                    .game = {},
                    .launcher = {}};
    for (auto [option, artifact] :
         {std::pair{"--game", &release.game}, std::pair{"--launcher", &release.launcher}}) {
        auto file = read_artifact_file(*options->value(option));
        if (!file) {
            print_error(file.error());
            return EXIT_FAILED;
        }
        *artifact = std::move(file->artifact);
    }
    auto manifest = sign_manifest(release, *key);
    if (!manifest) {
        print_error(manifest.error());
        return EXIT_FAILED;
    }

    if (auto out = options->value("--out")) {
        if (auto written = write_file_atomically(*out, *manifest); !written) {
            print_error("cannot write '" + *out + "': " + written.error().message());
            return EXIT_FAILED;
        }
        return 0;
    }
    if (!write_stdout(*manifest + "\n")) {
        print_error("cannot write to standard output");
        return EXIT_FAILED;
    }
    return 0;
}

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
    if (!write_stdout(write_release_json(*release) + "\n")) {
        print_error("cannot write to standard output");
        return EXIT_FAILED;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (arguments.empty()) {
        return usage_error("no command given", COMMANDS_USAGE);
    }
    const std::string_view command = arguments.front();
    const auto rest = std::span(arguments).subspan(1);
    if (command == "keygen") {
        return keygen(rest);
    }
    if (command == "sign") {
        return sign(rest);
    }
    if (command == "verify") {
        return verify(rest);
    }
    return usage_error("unknown command '" + std::string(command) + "'", COMMANDS_USAGE);
}
