/*
 * Runs the sign command from its arguments to the written manifest. Options are checked first,
 * then the key is loaded, then the game and the launcher each go through reading and patch making.
 * Signing may shorten both patch lists, so patch files are written only after it, and the manifest
 * goes out last. Earlier files are read lazily through closures that report a failed read in a
 * string shared with the command.
 */
#include "sign_command.hpp"

#include "artifact_input.hpp"
#include "command_options.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "manifest_signing.hpp"
#include "signing_key.hpp"
#include "tool_output.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace moonvale::tools {

namespace {

// The files of a comma-separated list (newest first), each read when the
// patch maker comes to it; a file that cannot be read leaves its error in
// `failure` and gives no patch.
std::vector<PatchBase> earlier_files(const std::optional<std::string>& list, std::string& failure) {
    std::vector<PatchBase> bases;
    std::string_view rest = list ? std::string_view(*list) : std::string_view();
    // Each pass cuts off the text before the next comma: "a,b" gives a, then b. A trailing comma
    // adds nothing, but "a,,b" gives an entry with an empty path in the middle. A missing or empty
    // list gives no bases.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::filesystem::path file(std::string(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // The path is copied into the closure because it belongs to one pass of the loop. The
        // failure string is held by reference, so it must outlive the returned bases.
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
    // With an error code this call does not throw, and a folder that already exists is not an
    // error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        print_error("cannot create '" + folder.string() + "': " + error.message());
        return false;
    }
    for (const MadePatch& made : patches) {
        const auto target = folder / (made.patch.sha256 + ".bin");
        // The first failed write ends the loop; patches written before it stay in the folder.
        if (auto written = write_file_atomically(target, made.bytes); !written) {
            print_error("cannot write '" + target.string() + "': " + written.error().message());
            return false;
        }
    }
    return true;
}

} // namespace

int sign_command(std::span<const std::string_view> arguments, const PatchMaker& maker) {
    // The order matters: the first six names are the required options, which the loop below picks
    // by position. A new optional name belongs after them.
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
    // Either list of earlier files needs the folder, and the folder needs at least one list; one
    // without the other is a usage error.
    if (patches_asked != patch_folder.has_value()) {
        return usage_error("'--patch-folder' and the earlier files go together", SIGN_USAGE);
    }
    // Reading through the optional is valid here because the loop above has returned if a required
    // option was missing.
    auto revision = parse_positive("--revision", *options->value("--revision"));
    auto launcher_build = parse_positive("--launcher-build", *options->value("--launcher-build"));
    if (!revision || !launcher_build) {
        // When both numbers are wrong, the revision's error is the one shown.
        return usage_error(revision ? launcher_build.error() : revision.error(), SIGN_USAGE);
    }

    // Loading the key before the artifacts makes a bad key fail before the long work of making
    // patches.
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
    // The game goes first and fills patches[0], the launcher patches[1]. The pointers lead into
    // release, so each pass fills in its own artifact there.
    for (auto [option, earlier, artifact] :
         {std::tuple{"--game", "--earlier-games", &release.game},
          std::tuple{"--launcher", "--earlier-launchers", &release.launcher}}) {
        auto file = read_artifact_file(*options->value(option));
        if (!file) {
            print_error(file.error());
            return EXIT_FAILED;
        }
        auto made = make_patches(*file, earlier_files(options->value(earlier), failure), print_error, maker);
        // make_patches merely skips a base that could not be read, so its result can look
        // successful. The failure string turns that skip into an error of the command.
        if (!made || !failure.empty()) {
            print_error(made ? failure : made.error());
            return EXIT_FAILED;
        }
        // The artifact is moved out only now, since make_patches still needed its hash and size.
        // The file's bytes are released at the end of each pass.
        patches[index++] = std::move(*made);
        *artifact = std::move(file->artifact);
    }
    // Patches dropped to make the manifest fit are erased from both lists, so the writes below
    // leave no file that the manifest does not name.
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
    // Only standard output gets a closing newline; the file given by --out holds exactly the
    // manifest.
    if (!write_stdout(*manifest + "\n")) {
        print_error("cannot write to standard output");
        return EXIT_FAILED;
    }
    return 0;
}

} // namespace moonvale::tools
