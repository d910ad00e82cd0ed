#include "platform/user_folders.hpp"

#include <cstdlib>

namespace moonvale::platform {

namespace {

std::optional<std::filesystem::path> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

} // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
    if (auto folder = variable("LOCALAPPDATA")) {
        return folder;
    }
    if (auto folder = variable("XDG_DATA_HOME")) {
        return folder;
    }
    if (auto home = variable("HOME")) {
        return *home / ".local" / "share";
    }
    return std::nullopt;
}

} // namespace moonvale::platform
