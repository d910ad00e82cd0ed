#pragma once

#include <filesystem>

#include "launcher/common/result.hpp"

namespace moonvale {

// The install folder: the per-user local data folder joined with
// "Moonvale Duels", "installed" and PLATFORM. Fails with
// Message::CheckPermissionsAndFreeSpace when the system names no such folder.
// Touches no file.
[[nodiscard]] Result<std::filesystem::path> install_directory();

} // namespace moonvale
