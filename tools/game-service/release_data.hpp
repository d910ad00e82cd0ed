#pragma once

#include "release_patches.hpp"
#include "tool_result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moonvale::tools {

// The published content of the development service inside its data folder:
//   DIR/releases.json          the index: current revision per platform and
//                              the names of all published files
//   DIR/releases/<platform>.json   the signed manifest of the current release
//   DIR/releases/<sha256>.bin      a published file, named by its hash
// Only names listed in the index are ever opened, so what a client asks for
// can never reach any other file.
class ReleaseData {
  public:
    // manifest_override, when given, is served for the launcher platform's
    // manifest name instead of the published one (read afresh per request).
    ReleaseData(std::filesystem::path data_directory, std::optional<std::filesystem::path> manifest_override)
        : m_data_directory(std::move(data_directory)), m_manifest_override(std::move(manifest_override)) {}

    enum class Lookup { Found, NotAName, NotPublished, IndexUnreadable };
    struct Content {
        Lookup lookup = Lookup::NotPublished;
        std::filesystem::path file;
        bool is_manifest = false;
    };

    // What to serve for the name after "releases/". The index is read afresh
    // on every call, so a release published meanwhile is seen at once.
    // NotAName: the name holds a path separator, a NUL byte or "..", or is
    // empty. NotPublished: any other name the index does not list.
    [[nodiscard]] Content find(std::string_view name) const;

  private:
    std::filesystem::path m_data_directory;
    std::optional<std::filesystem::path> m_manifest_override;
};

struct PublishRequest {
    std::string version;
    std::uint64_t launcher_build = 0;
    std::filesystem::path game;
    std::filesystem::path launcher;
    std::string platform;
    std::filesystem::path secret_key;
};

// Publishes a release with the next revision of its platform (1 for the
// first): copies both files in under their hashes, then writes the signed
// manifest, then the index, each atomically, so a running service serves
// either the old release or the new one whole. Publishers of one data
// folder take turns. Returns the new revision. The patches from the recent
// releases are made with `maker` and each checked with the launcher's
// reader: one that does not give the new file back is left out with a line
// on standard error. A fault of the maker, or anything else that throws,
// is an error, and the release is not published.
[[nodiscard]] ToolResult<std::uint64_t> publish_release(const std::filesystem::path& data_directory,
                                                        const PublishRequest& request,
                                                        const PatchMaker& maker = make_binary_patch);

// Platform names are lower-case letters, digits, "-" and "_", 1 to 64 of them.
[[nodiscard]] bool is_valid_platform_name(std::string_view platform);

} // namespace moonvale::tools
