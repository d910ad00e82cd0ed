#include "launcher/updates/installed_releases.hpp"

#include "launcher/records/constants.hpp"
#include "launcher/support/small_file.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace moonvale {

namespace {

// The text after the last dot is exactly "json"; a name whose only dot is its
// first character has no extension. Works on the system's own form of the
// name, which on Windows need not convert to a narrow string.
bool has_manifest_extension(const std::filesystem::path& name) {
    using Char = std::filesystem::path::value_type;
    static constexpr Char JSON[] = {'j', 's', 'o', 'n'};
    const std::basic_string_view<Char> text = name.native();
    const auto dot = text.rfind(Char('.'));
    if (dot == std::basic_string_view<Char>::npos || dot == 0) {
        return false;
    }
    return std::ranges::equal(text.substr(dot + 1), JSON);
}

} // namespace

std::optional<Release> newest_listed_release(const std::filesystem::path& install_directory,
                                             const FolderEntries& next_entry, const Ed25519PublicKey& key) {
    std::optional<Release> newest;
    while (auto entry = next_entry()) {
        // A name the listing could not deliver is skipped like any other
        // unusable entry; the names after it still count.
        if (!*entry) {
            continue;
        }
        const platform::FolderEntry& listed = **entry;
        if (!has_manifest_extension(listed.name) || !listed.size || *listed.size > MANIFEST_LIMIT) {
            continue;
        }
        // The listed size may be stale: the read itself is bounded too.
        auto content = read_small_file(install_directory / listed.name, MANIFEST_LIMIT);
        if (!content) {
            continue;
        }
        auto release = open_envelope(*content, key);
        if (release && (!newest || release->revision >= newest->revision)) {
            newest = std::move(release);
        }
    }
    return newest;
}

std::optional<Release> newest_installed_release(const std::filesystem::path& install_directory,
                                                const Ed25519PublicKey& key) {
    auto listing = platform::FolderListing::open(install_directory);
    if (!listing) {
        return std::nullopt;
    }
    const FolderEntries next_entry = [&listing] { return listing->next(); };
    return newest_listed_release(install_directory, next_entry, key);
}

} // namespace moonvale
