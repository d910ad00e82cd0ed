#pragma once

#include "launcher/records/result.hpp"

#include <filesystem>
#include <functional>

namespace moonvale {

// The install folder: the per-user local data folder joined with
// "Moonvale Duels", "installed" and PLATFORM. Fails with
// Message::CheckPermissionsAndFreeSpace when the system names no such folder.
// Touches no file.
[[nodiscard]] Result<std::filesystem::path> install_directory();

// The folder `find` names, made with its parents where it is missing. Passes
// on the failure of `find`; Message::CheckPermissionsAndFreeSpace when the
// folder cannot be made.
[[nodiscard]] Result<std::filesystem::path>
created_install_directory(const std::function<Result<std::filesystem::path>()>& find);

} // namespace moonvale
