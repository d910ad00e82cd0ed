#pragma once

#include "launcher/account/service_connection.hpp"
#include "launcher/records/result.hpp"
#include "launcher/updates/artifact_download.hpp"
#include "launcher/updates/release.hpp"

#include <filesystem>
#include <string_view>

namespace moonvale {

// An artifact in place in the install folder, and whether this call put it
// there (false: it was already intact).
struct InstalledArtifact {
    std::filesystem::path path;
    bool written = false;
};

// Makes sure the artifact lies intact in the install folder, as
// fetch_artifact does, preferring a patch when one of the artifact's patches
// starts from an executable that lies intact in the folder:
//
//   1. the old executable "<old_sha256>.exe" is read and its SHA-256
//      checked (a damaged one is never patched);
//   2. the patch is downloaded to "<patch sha256>.patch" (download_release_file:
//      size and hash checked before it is written; a cut download goes on
//      with a range; progress counts the patch's bytes under `label`);
//   3. it is applied into a buffer of exactly the artifact's size, whose
//      SHA-256 must be the artifact's: only what the release signed is
//      installed. The executable is written atomically and the patch file
//      removed.
//
// Only the first patch whose old executable is intact is tried. Any failure
// on that way falls back to fetch_artifact (the whole file) without a word;
// only its failure is returned. At most old + new + patch bytes are held at
// once.
[[nodiscard]] Result<InstalledArtifact> install_artifact(const Artifact& artifact,
                                                         const std::filesystem::path& install_directory,
                                                         ServiceConnection& connection,
                                                         std::string_view ticket,
                                                         const ProgressReport& progress, Message label);

} // namespace moonvale
