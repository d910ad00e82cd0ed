#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace moonvale::platform {

// The bytes this user may still write on the file system that holds folder
// (what is free for unprivileged writers, not space reserved for the
// administrator). nullopt when the system cannot tell, for instance when
// the folder does not exist. Any thread.
[[nodiscard]] std::optional<std::uint64_t> free_space(const std::filesystem::path& folder);

} // namespace moonvale::platform
