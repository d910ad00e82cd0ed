#pragma once

#include "launcher/updates/release.hpp"
#include "tool_result.hpp"

#include <filesystem>
#include <string>

namespace moonvale::tools {

// A file to be published, read whole, with the Artifact that describes it.
struct ArtifactFile {
    Artifact artifact;
    std::string bytes;
};

// Reads the file through a bound of ARTIFACT_LIMIT + 1 bytes and hashes what
// was read, so the description always matches the bytes held. An empty
// file, a file above ARTIFACT_LIMIT and an unreadable one are errors.
[[nodiscard]] ToolResult<ArtifactFile> read_artifact_file(const std::filesystem::path& file);

} // namespace moonvale::tools
