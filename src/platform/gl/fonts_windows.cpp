/*
 * Maps two Arial file names to fixed Windows paths, without checking that the file exists; others
 * give nullopt.
 */
#include "platform/gl/system_fonts.hpp"

namespace moonvale::platform {

std::optional<std::filesystem::path> find_system_font(std::string_view file_name) {
    if (file_name != "arial.ttf" && file_name != "arialbd.ttf") {
        return std::nullopt;
    }
    return std::filesystem::path(L"C:\\Windows\\Fonts") / std::filesystem::path(file_name);
}

} // namespace moonvale::platform
