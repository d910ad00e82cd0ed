#pragma once

#include <filesystem>
#include <optional>

namespace moonvale::platform {

// The per-user folder for local application data. Windows: LOCALAPPDATA
// only. Elsewhere: LOCALAPPDATA when set, else $XDG_DATA_HOME, else
// $HOME/.local/share. nullopt when none of them is set (empty counts as
// unset). Reads the environment on every call; touches no file.
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder();

} // namespace moonvale::platform
