#include "launcher/common/constants.hpp"
#include "launcher/updates/release.hpp"

#include <algorithm>
#include <fstream>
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

// The file's content if it is at most MANIFEST_LIMIT bytes now; the listing's
// size may be stale, so the read itself is bounded.
std::optional<std::string> read_bounded(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string content(MANIFEST_LIMIT + 1, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (file.bad()) {
        return std::nullopt;
    }
    const auto got = static_cast<std::size_t>(file.gcount());
    if (got > MANIFEST_LIMIT) {
        return std::nullopt;
    }
    content.resize(got);
    return content;
}

} // namespace

std::optional<Release> newest_installed_release(const std::filesystem::path& install_directory,
                                                const Ed25519PublicKey& key) {
    std::error_code error;
    std::filesystem::directory_iterator entries(install_directory, error);
    if (error) {
        return std::nullopt;
    }
    std::optional<Release> newest;
    for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const std::filesystem::directory_entry& entry = *it;
        if (!has_manifest_extension(entry.path().filename())) {
            continue;
        }
        std::error_code size_error;
        const auto listed_size = entry.file_size(size_error);
        if (size_error || listed_size > MANIFEST_LIMIT) {
            continue;
        }
        auto content = read_bounded(entry.path());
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

} // namespace moonvale
