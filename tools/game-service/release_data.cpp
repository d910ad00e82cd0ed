/*
 * Answers lookups of published names and publishes new releases into the same data folder, with
 * the index file as the link between the two. A lookup checks the name, reads the index from disk
 * and gives back a path for the caller to open. A publish reads its inputs, takes the folder lock,
 * loads the index, makes patches and a signed manifest, and then writes files, index, manifest and
 * index again. Lookups take no lock, so they depend on that write order and on each file being
 * replaced atomically.
 */
#include "release_data.hpp"

#include "artifact_input.hpp"
#include "bounded_read.hpp"
#include "directory_lock.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "manifest_signing.hpp"
#include "release_patches.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace moonvale::tools {

namespace {

constexpr std::size_t INDEX_FILE_LIMIT = 16 * 1024 * 1024;
constexpr std::string_view INDEX_FILE = "releases.json";
constexpr std::string_view RELEASES_FOLDER = "releases";
// Lies beside the index rather than in the releases folder. Its name does not have the artifact
// form, so no index that read_index accepts can list it.
constexpr std::string_view LOCK_FILE = "publish.lock";

// The game and launcher of one published release, by their hashes.
struct PublishedPair {
    // Both hashes are kept without ".bin"; recent_files and read_index add the suffix where a file
    // name is needed.
    std::string game;
    std::string launcher;
};

// The index file in memory. Publishing adds to `files` and removes nothing, so the files of
// earlier releases stay listed and can still be fetched; only `recent` is cut to a fixed length.
struct Index {
    std::map<std::string, std::uint64_t> revisions;           // platform -> current revision
    std::set<std::string> files;                              // published "<sha256>.bin" names
    std::map<std::string, std::vector<PublishedPair>> recent; // platform -> newest releases first
};

// Accepts exactly 68 characters: 64 lower-case hex digits and ".bin". The length test has to come
// first, because begin() + 64 is valid only in a name that long. Upper-case digits are refused, so
// one hash has one file name.
bool is_artifact_name(std::string_view name) {
    constexpr std::string_view SUFFIX = ".bin";
    return name.size() == 64 + SUFFIX.size() && name.ends_with(SUFFIX) &&
           std::all_of(name.begin(), name.begin() + 64,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The explicit length 3 keeps the NUL byte in the search set; a plain literal would end before it.
// Two dots are refused anywhere, so "a..b" fails as well as "../a". A single "." passes here and
// is then turned down by the index lookup.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

// nullopt when the index exists but cannot be read or understood; an empty
// index when there is none yet.
std::optional<Index> read_index(const std::filesystem::path& data_directory) {
    const auto file = data_directory / INDEX_FILE;
    std::error_code exists_error;
    // exists() gives false both for a missing file and for a failed check, and the error code
    // tells them apart. Treating a failed check as "no index yet" would let a publish start again
    // from an empty one.
    if (!std::filesystem::exists(file, exists_error)) {
        return exists_error ? std::nullopt : std::optional<Index>(Index{});
    }
    auto text = read_bounded(file, INDEX_FILE_LIMIT);
    if (!text || text->size() > INDEX_FILE_LIMIT) {
        return std::nullopt;
    }
    // Broken JSON, a missing "revisions" or "files" key and a value of the wrong type all throw
    // here, and the handler below turns them into nullopt.
    try {
        const auto document = nlohmann::json::parse(*text);
        Index index;
        for (const auto& [platform, revision] : document.at("revisions").items()) {
            // An accepted platform becomes the file name "<platform>.json" in find, so a key that
            // could name another folder makes the whole index unreadable.
            if (!is_valid_platform_name(platform)) {
                return std::nullopt;
            }
            index.revisions.emplace(platform, revision.get<std::uint64_t>());
        }
        for (const auto& name : document.at("files")) {
            auto text_name = name.get<std::string>();
            if (!is_artifact_name(text_name)) {
                return std::nullopt;
            }
            index.files.insert(std::move(text_name));
        }
        // Indexes written before patches were made have no list of recent
        // releases: the next release then has no patches.
        if (const auto recent = document.find("recent"); recent != document.end()) {
            for (const auto& [platform, pairs] : recent->items()) {
                auto& list = index.recent[platform];
                for (const auto& pair : pairs) {
                    PublishedPair published{pair.at(0).get<std::string>(), pair.at(1).get<std::string>()};
                    // These hashes are later joined to the folder path in recent_files, so they
                    // must pass the same test as the published names.
                    if (!is_artifact_name(published.game + ".bin") ||
                        !is_artifact_name(published.launcher + ".bin")) {
                        return std::nullopt;
                    }
                    list.push_back(std::move(published));
                }
            }
        }
        return index;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Writes the form that read_index reads: each recent release becomes a two-element array with the
// game hash first and the launcher hash second. A change to either function needs the matching
// change in the other.
std::string index_json(const Index& index) {
    nlohmann::json recent = nlohmann::json::object();
    for (const auto& [platform, pairs] : index.recent) {
        // Starting from an empty array writes a platform without recent releases as [] instead of
        // null.
        auto& list = recent[platform] = nlohmann::json::array();
        for (const PublishedPair& pair : pairs) {
            list.push_back({pair.game, pair.launcher});
        }
    }
    nlohmann::json document{{"revisions", index.revisions}, {"files", index.files}, {"recent", recent}};
    return document.dump(1) + "\n";
}

// The published files of the recent releases that `pick` chooses (game or
// launcher), newest first, each read and hashed again when its turn comes.
std::vector<PatchBase> recent_files(const std::filesystem::path& folder,
                                    const std::vector<PublishedPair>& recent,
                                    std::string PublishedPair::* pick) {
    std::vector<PatchBase> bases;
    for (const PublishedPair& pair : recent) {
        const auto file = folder / (pair.*pick + ".bin");
        // The path is captured by value because the callable runs after this loop has ended. A
        // file that cannot be read gives nullopt, and the reason is dropped.
        bases.emplace_back([file]() -> std::optional<ArtifactFile> {
            auto read = read_artifact_file(file);
            return read ? std::optional<ArtifactFile>(std::move(*read)) : std::nullopt;
        });
    }
    return bases;
}

std::string write_error(const std::filesystem::path& file, const std::error_code& error) {
    return "cannot write '" + file.string() + "': " + error.message();
}

void print_left_out(const std::string& line) {
    std::fprintf(stderr, "moonvale-game-service: %s\n", line.c_str());
}

} // namespace

// With no dots or slashes allowed, platform + ".json" is a single name directly inside the
// releases folder. "linux-x86_64" passes; "Linux" fails on its capital letter.
bool is_valid_platform_name(std::string_view platform) {
    return !platform.empty() && platform.size() <= 64 &&
           std::all_of(platform.begin(), platform.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
}

// The tests run from cheap to costly: the form of the name, then the override, then the index on
// disk. Nothing is opened for the caller, so a Found file can still fail to open later.
ReleaseData::Content ReleaseData::find(std::string_view name) const {
    if (!is_plain_name(name)) {
        return {.lookup = Lookup::NotAName, .file = {}, .is_manifest = false};
    }
    const std::string manifest_name = std::string(PLATFORM) + ".json";
    // This comes before the index is read, so the override is served even when the index is
    // missing or damaged.
    if (m_manifest_override && name == manifest_name) {
        return {.lookup = Lookup::Found, .file = *m_manifest_override, .is_manifest = true};
    }
    auto index = read_index(m_data_directory);
    if (!index) {
        return {.lookup = Lookup::IndexUnreadable, .file = {}, .is_manifest = false};
    }
    const auto folder = m_data_directory / RELEASES_FOLDER;
    if (name.ends_with(".json")) {
        // "linux.json" has 10 characters, so the first 5 give the platform "linux". The name
        // ".json" gives an empty platform, which read_index does not accept as a key, so it ends
        // as NotPublished.
        const std::string platform(name.substr(0, name.size() - 5));
        if (index->revisions.contains(platform)) {
            return {.lookup = Lookup::Found, .file = folder / (platform + ".json"), .is_manifest = true};
        }
    } else if (index->files.contains(std::string(name))) {
        return {.lookup = Lookup::Found, .file = folder / std::string(name), .is_manifest = false};
    }
    return {.lookup = Lookup::NotPublished, .file = {}, .is_manifest = false};
}

namespace {

// Does the work of publish_release. Everything that can fail without touching published content,
// from the inputs to the signature, is done before the first release file is written. The lock
// object stays in scope until the function returns, so it covers the reading of the index and both
// rewrites.
ToolResult<std::uint64_t> publish_with(const std::filesystem::path& data_directory,
                                       const PublishRequest& request, const PatchMaker& maker) {
    if (!is_valid_platform_name(request.platform)) {
        return tool_error("the platform name '" + request.platform +
                          "' is not 1 to 64 lower-case letters, digits, '-' or '_'");
    }
    auto key = SigningKey::load(request.secret_key);
    if (!key) {
        return tool_error(key.error());
    }
    auto game = read_artifact_file(request.game);
    if (!game) {
        return tool_error(game.error());
    }
    auto launcher = read_artifact_file(request.launcher);
    if (!launcher) {
        return tool_error(launcher.error());
    }

    // Creating this folder also creates the data folder above it, which must exist before the lock
    // file can be placed there. A folder that already exists is not an error.
    const auto folder = data_directory / RELEASES_FOLDER;
    std::error_code folder_error;
    std::filesystem::create_directories(folder, folder_error);
    if (folder_error) {
        return tool_error("cannot create '" + folder.string() + "': " + folder_error.message());
    }
    // Taken before the index is read. Otherwise two publishers could both read revision 4 and both
    // publish a revision 5, and the later index would lose the files of the other.
    auto lock = DirectoryLock::acquire(data_directory / LOCK_FILE);
    if (!lock) {
        return tool_error(lock.error());
    }
    auto index = read_index(data_directory);
    // A damaged index ends the publish. Going on with an empty one would restart the revisions at
    // 1 and drop every listed file.
    if (!index) {
        return tool_error("'" + (data_directory / INDEX_FILE).string() +
                          "' cannot be read as a release index");
    }

    // operator[] adds a new platform with revision 0, so its first release gets 1. The artifacts
    // are copied here because `game` and `launcher` are moved from further down, while their
    // hashes are needed again at the end.
    Release release{.version = request.version,
                    .platform = request.platform,
                    .revision = index->revisions[request.platform] + 1,
                    .launcher_build = request.launcher_build,
                    .game = game->artifact,
                    .launcher = launcher->artifact};
    // At the largest 64-bit value the addition wraps round to 0, which no other case can produce.
    if (release.revision == 0) {
        return tool_error("the revision counter of '" + request.platform + "' is exhausted");
    }
    // A reference into the index, so the changes made to it below are saved when the index is
    // written.
    auto& recent = index->recent[request.platform];
    // The stored list may be longer than the current bound, and cutting it first limits the number
    // of patches made.
    if (recent.size() > PATCH_BASES) {
        recent.resize(PATCH_BASES);
    }
    auto game_patches =
        make_patches(*game, recent_files(folder, recent, &PublishedPair::game), print_left_out, maker);
    if (!game_patches) {
        return tool_error(game_patches.error());
    }
    auto launcher_patches = make_patches(*launcher, recent_files(folder, recent, &PublishedPair::launcher),
                                         print_left_out, maker);
    if (!launcher_patches) {
        return tool_error(launcher_patches.error());
    }
    // Signing happens before any release file is written, so a failure here leaves the published
    // files, manifest and index as they were.
    auto manifest = sign_manifest_fitting(release, *game_patches, *launcher_patches, *key);
    if (!manifest) {
        return tool_error(manifest.error());
    }

    // Patch files are release files like the executables: content-addressed
    // under the same route.
    std::vector<ArtifactFile> files{std::move(*game), std::move(*launcher)};
    for (auto* patches : {&*game_patches, &*launcher_patches}) {
        for (MadePatch& made : *patches) {
            files.push_back(
                ArtifactFile{.artifact = Artifact{.sha256 = made.patch.sha256, .size = made.patch.size},
                             .bytes = std::move(made.bytes)});
        }
    }
    for (const ArtifactFile& file : files) {
        const std::string name = file.artifact.sha256 + ".bin";
        const auto target = folder / name;
        // A file that is already in place and matches is kept, for instance when a release ships
        // the same launcher as the last one. One that is missing or does not match is written.
        if (!artifact_matches(file.artifact, target)) {
            if (auto written = write_file_atomically(target, file.bytes); !written) {
                return tool_error(write_error(target, written.error()));
            }
        }
        // Names are listed even when the file was already there; the set keeps a repeated name
        // once.
        index->files.insert(name);
    }
    // The files are listed before the manifest that names them is served.
    const auto index_file = data_directory / INDEX_FILE;
    // This write still holds the old revision. If it or the manifest write fails, the old manifest
    // stays in place and the extra listed files do no harm to it.
    if (auto written = write_file_atomically(index_file, index_json(*index)); !written) {
        return tool_error(write_error(index_file, written.error()));
    }
    const auto manifest_file = folder / (request.platform + ".json");
    // Replacing the manifest is the switch to the new release: a lookup before it leads to the old
    // manifest and one after it to the new. The files named by either are listed by now.
    if (auto written = write_file_atomically(manifest_file, *manifest); !written) {
        return tool_error(write_error(manifest_file, written.error()));
    }
    index->revisions[request.platform] = release.revision;
    // Newest goes first, so the next publish makes patches from this release. The hashes come from
    // `release`, as the artifacts read at the start have been moved away.
    recent.insert(recent.begin(), PublishedPair{release.game.sha256, release.launcher.sha256});
    // The insertion can exceed the bound by one, and the oldest pair is dropped. With a bound of
    // 3, C B A becomes D C B.
    if (recent.size() > PATCH_BASES) {
        recent.resize(PATCH_BASES);
    }
    if (auto written = write_file_atomically(index_file, index_json(*index)); !written) {
        return tool_error(write_error(index_file, written.error()));
    }
    return release.revision;
}

} // namespace

ToolResult<std::uint64_t> publish_release(const std::filesystem::path& data_directory,
                                          const PublishRequest& request, const PatchMaker& maker) {
    // Whatever throws (memory running out, most often) fails the publish
    // with its reason rather than ending the program without a word.
    try {
        return publish_with(data_directory, request, maker);
    } catch (const std::exception& failure) {
        // publish_with has been left by now, so its lock object is gone. Files it had already
        // written stay on disk.
        return tool_error(std::string("stopped: ") + failure.what());
    }
}

} // namespace moonvale::tools
