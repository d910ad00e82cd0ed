#include "platform/user_folders.hpp"

#include <string>
#include <windows.h>

namespace moonvale::platform {

std::optional<std::filesystem::path> local_app_data_folder() {
    DWORD needed = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (needed <= 1) {
        return std::nullopt;
    }
    std::wstring value(needed, L'\0');
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), needed);
    if (length == 0 || length >= needed) {
        return std::nullopt;
    }
    value.resize(length);
    return std::filesystem::path(value);
}

} // namespace moonvale::platform
