#pragma once

#include <filesystem>
#include <system_error>

namespace moonvale::platform {

// What the file classes (NewFile, KeptFile, RegularFile) share on POSIX
// systems. POSIX only.

// errno as an error code.
[[nodiscard]] std::error_code last_error();

// True when the path names the very file open as fd now.
[[nodiscard]] bool path_names(const std::filesystem::path& path, int fd);

} // namespace moonvale::platform
