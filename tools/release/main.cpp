// moonvale-release: the studio's release tool. Makes the release signing key,
// signs a release manifest for a game and a launcher file, and verifies a
// manifest with the launcher's own reader, and makes binary patches between
// two releases' files.
//
// Exit status: 0 success; 1 the work failed (or, for verify, the manifest is
// rejected); 2 bad arguments.

#include "artifact_input.hpp"
#include "bounded_read.hpp"
#include "command_options.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/binary_patch.hpp"
#include "launcher/updates/release.hpp"
#include "manifest_signing.hpp"
#include "new_file.hpp"
#include "patch_maker.hpp"
#include "release_patches.hpp"
#include "signing_key.hpp"

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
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
    "--game FILE --launcher FILE [--platform NAME] [--out FILE] "
    "[--earlier-games FILE[,FILE...]] [--earlier-launchers FILE[,FILE...]] [--patch-folder DIR]";
constexpr std::string_view VERIFY_USAGE = "usage: moonvale-release verify --public-key HEX [FILE]";
constexpr std::string_view MAKE_PATCH_USAGE = "usage: moonvale-release make-patch OLD NEW OUT";
constexpr std::string_view COMMANDS_USAGE = "usage: moonvale-release keygen|sign|verify|make-patch OPTIONS";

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

// The files of a comma-separated list (newest first), each read when the
// patch maker comes to it; a file that cannot be read leaves its error in
// `failure` and gives no patch.
std::vector<PatchBase> earlier_files(const std::optional<std::string>& list, std::string& failure) {
    std::vector<PatchBase> bases;
    std::string_view rest = list ? std::string_view(*list) : std::string_view();
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::filesystem::path file(std::string(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        bases.emplace_back([file, &failure]() -> std::optional<ArtifactFile> {
            auto read = read_artifact_file(file);
            if (!read) {
                failure = read.error();
                return std::nullopt;
            }
            return std::move(*read);
        });
    }
    return bases;
}

// Writes each patch into the folder under the name the service route gives
// release files, "<sha256>.bin".
bool write_patches(const std::filesystem::path& folder, const std::vector<MadePatch>& patches) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        print_error("cannot create '" + folder.string() + "': " + error.message());
        return false;
    }
    for (const MadePatch& made : patches) {
        const auto target = folder / (made.patch.sha256 + ".bin");
        if (auto written = write_file_atomically(target, made.bytes); !written) {
            print_error("cannot write '" + target.string() + "': " + written.error().message());
            return false;
        }
    }
    return true;
}

int sign(std::span<const std::string_view> arguments) {
    constexpr std::array<std::string_view, 11> known{
        "--secret-key", "--version", "--revision",      "--launcher-build",    "--game",        "--launcher",
        "--platform",   "--out",     "--earlier-games", "--earlier-launchers", "--patch-folder"};
    auto options = CommandOptions::parse(arguments, known, 0);
    if (!options) {
        return usage_error(options.error(), SIGN_USAGE);
    }
    for (std::string_view name : std::span(known).first(6)) {
        if (auto present = options->required(name); !present) {
            return usage_error(present.error(), SIGN_USAGE);
        }
    }
    const auto patch_folder = options->value("--patch-folder");
    const bool patches_asked = options->value("--earlier-games") || options->value("--earlier-launchers");
    if (patches_asked != patch_folder.has_value()) {
        return usage_error("'--patch-folder' and the earlier files go together", SIGN_USAGE);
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
    // Patches from the earlier files to the new ones, the oldest left out
    // first when the manifest would be too long.
    std::vector<MadePatch> patches[2];
    std::string failure;
    int index = 0;
    for (auto [option, earlier, artifact] :
         {std::tuple{"--game", "--earlier-games", &release.game},
          std::tuple{"--launcher", "--earlier-launchers", &release.launcher}}) {
        auto file = read_artifact_file(*options->value(option));
        if (!file) {
            print_error(file.error());
            return EXIT_FAILED;
        }
        patches[index++] = make_patches(*file, earlier_files(options->value(earlier), failure));
        if (!failure.empty()) {
            print_error(failure);
            return EXIT_FAILED;
        }
        *artifact = std::move(file->artifact);
    }
    auto manifest = sign_manifest_fitting(release, patches[0], patches[1], *key);
    if (!manifest) {
        print_error(manifest.error());
        return EXIT_FAILED;
    }
    // The patches are in place before the manifest that names them.
    if (patch_folder &&
        (!write_patches(*patch_folder, patches[0]) || !write_patches(*patch_folder, patches[1]))) {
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

// Writes OUT, the patch from OLD to NEW, after checking that the launcher's
// reader makes NEW from it.
int make_patch(std::span<const std::string_view> arguments) {
    auto options = CommandOptions::parse(arguments, {}, 3);
    if (!options) {
        return usage_error(options.error(), MAKE_PATCH_USAGE);
    }
    if (options->positionals().size() != 3) {
        return usage_error("OLD, NEW and OUT are needed", MAKE_PATCH_USAGE);
    }
    std::array<std::string, 2> files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = options->positionals()[i];
        auto bytes = read_bounded(path, ARTIFACT_LIMIT);
        if (!bytes) {
            print_error("cannot read '" + path + "': " + bytes.error());
            return EXIT_FAILED;
        }
        if (bytes->size() > ARTIFACT_LIMIT) {
            print_error("'" + path + "' is larger than a release file may be");
            return EXIT_FAILED;
        }
        files[i] = std::move(*bytes);
    }
    const auto as_bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    std::vector<std::uint8_t> patch;
    try {
        patch = make_binary_patch(as_bytes(files[0]), as_bytes(files[1]));
    } catch (const std::exception& failure) {
        print_error(std::string("cannot make the patch: ") + failure.what());
        return EXIT_FAILED;
    }
    std::vector<std::uint8_t> check(files[1].size());
    if (!apply_binary_patch(as_bytes(files[0]), patch, check) ||
        !std::equal(check.begin(), check.end(), as_bytes(files[1]).begin())) {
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
    if (command == "make-patch") {
        return make_patch(rest);
    }
    return usage_error("unknown command '" + std::string(command) + "'", COMMANDS_USAGE);
}
