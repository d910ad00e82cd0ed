#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace moonvale::platform {

// Where the system keeps the font that the launcher knows by its Windows file
// name ("arial.ttf", "arialbd.ttf"). Windows: that file in "C:\Windows\Fonts".
// Elsewhere: fontconfig's best match for "Arial" or "Arial:bold". nullopt for
// other names or when nothing matches; the file may still be missing.
[[nodiscard]] std::optional<std::filesystem::path> find_system_font(std::string_view file_name);

} // namespace moonvale::platform
