#include "launcher/updates/install_folder_bound.hpp"

#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/support/small_file.hpp"
#include "launcher/updates/install_lock.hpp"
#include "platform/file_system.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace moonvale {

namespace {

constexpr std::chrono::hours PARTIAL_LIFETIME{72};

struct ListedManifest {
    std::filesystem::path name;
    Release release;
};

// The name's stem and extension split at its first dot, when the whole
// name is ASCII (every name the launcher gives is).
struct SplitName {
    std::string stem;
    std::string extension;
};

std::optional<SplitName> split_name(const std::filesystem::path& name) {
    const auto& native = name.native();
    if (!std::ranges::all_of(native, [](auto c) { return c > 0x20 && c < 0x7F; })) {
        return std::nullopt;
    }
    const std::string text(native.begin(), native.end());
    const auto dot = text.find('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    return SplitName{text.substr(0, dot), text.substr(dot + 1)};
}

bool is_revision_name(std::string_view stem) {
    return !stem.empty() && std::ranges::all_of(stem, [](char c) { return c >= '0' && c <= '9'; });
}

// A temporary file of an atomic write of an executable, a download or a
// manifest; only one whose writer has ended can be removed.
bool is_launcher_temporary(const std::filesystem::path& name, const SplitName& split) {
    return (is_sha256_text(split.stem) || is_revision_name(split.stem)) &&
           is_temporary_name_of(name, split.stem);
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

bool is_stale(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    return !error && std::filesystem::file_time_type::clock::now() - written > PARTIAL_LIFETIME;
}

} // namespace

void bound_install_folder(const std::filesystem::path& install_directory, const Ed25519PublicKey& key) {
    // Without the lock another launcher's install is under way: what it has
    // written may not be named by any manifest yet.
    const auto lock = lock_install_folder(install_directory, FolderUse::Bound);
    auto listing = platform::FolderListing::open(install_directory);
    if (!listing) {
        return;
    }
    std::vector<std::filesystem::path> names;
    std::vector<ListedManifest> manifests;
    while (auto entry = listing->next()) {
        if (!*entry) {
            continue;
        }
        const platform::FolderEntry& listed = **entry;
        const auto split = split_name(listed.name);
        if (split && is_launcher_temporary(listed.name, *split)) {
            (void)platform::remove_abandoned_file(install_directory / listed.name);
            continue;
        }
        if (!lock) {
            continue;
        }
        names.push_back(listed.name);
        if (!split || split->extension != "json" || !listed.size || *listed.size > MANIFEST_LIMIT) {
            continue;
        }
        auto content = read_small_file(install_directory / listed.name, MANIFEST_LIMIT);
        if (auto release = content ? open_envelope(*content, key) : std::nullopt) {
            manifests.push_back(ListedManifest{listed.name, std::move(*release)});
        }
    }
    if (manifests.empty()) {
        return;
    }

    // The two newest revisions are kept, with every manifest that has one of them.
    std::set<std::uint64_t, std::greater<>> revisions;
    for (const ListedManifest& manifest : manifests) {
        revisions.insert(manifest.release.revision);
    }
    const std::uint64_t oldest_kept =
        revisions.size() > 1 ? *std::next(revisions.begin()) : *revisions.begin();

    std::set<std::string> executables;
    std::set<std::string> downloads;
    for (const ListedManifest& manifest : manifests) {
        if (manifest.release.revision < oldest_kept) {
            remove_quietly(install_directory / manifest.name);
            continue;
        }
        for (const Artifact* artifact : {&manifest.release.game, &manifest.release.launcher}) {
            executables.insert(artifact->sha256);
            downloads.insert(artifact->sha256);
            for (const Patch& patch : artifact->patches) {
                downloads.insert(patch.sha256);
            }
        }
    }

    for (const std::filesystem::path& name : names) {
        const auto split = split_name(name);
        if (!split || !is_sha256_text(split->stem)) {
            continue;
        }
        const auto path = install_directory / name;
        const bool named_download = downloads.contains(split->stem);
        if (split->extension == "exe") {
            if (!executables.contains(split->stem)) {
                remove_quietly(path);
            }
        } else if (split->extension == "patch") {
            if (!named_download) {
                remove_quietly(path);
            }
        } else if (split->extension == "partial" || split->extension.ends_with(".partial")) {
            // A download still under way in another launcher holds its file:
            // that one stays.
            if (!named_download || is_stale(path)) {
                (void)platform::remove_abandoned_file(path);
            }
        }
    }
}

} // namespace moonvale
