#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace moonvale {

// The whole content of the regular file at path when it is at most limit
// bytes long. nullopt when the file is missing, cannot be read, is longer,
// or is not a regular file at all (a named pipe or a device is refused at
// once, never waited on). Reads at most limit + 1 bytes.
[[nodiscard]] std::optional<std::string> read_small_file(const std::filesystem::path& path,
                                                         std::size_t limit);

} // namespace moonvale
