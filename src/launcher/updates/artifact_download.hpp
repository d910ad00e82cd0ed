#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "launcher/account/service_connection.hpp"
#include "launcher/common/result.hpp"
#include "launcher/updates/release.hpp"

namespace moonvale {

// Receives download progress: the label and the fraction received. Must not block.
using ProgressReport = std::function<void(Message label, float fraction)>;

// Makes sure the artifact lies intact in the install folder, downloading
// "releases/<sha256>.bin" when it is missing or damaged. The download is
// held in memory, checked for size and hash, then written atomically.
// Returns the executable path or the failure message.
[[nodiscard]] Result<std::filesystem::path> fetch_artifact(const Artifact& artifact,
                                                           const std::filesystem::path& install_directory,
                                                           ServiceConnection& connection, std::string_view ticket,
                                                           const ProgressReport& progress, Message label);

} // namespace moonvale
