#include "platform/file_handle_windows.hpp"
#include "platform/held_file.hpp"

#include <windows.h>

namespace moonvale::platform {

// Opened without any sharing: while this handle lives no other process can
// open the file, so the open itself is the lock (the one
// remove_abandoned_file tests). DELETE access lets the handle rename and
// delete the file, which a call by name could not.
std::expected<HeldFile, std::error_code> HeldFile::open(const std::filesystem::path& path, Opening opening) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                opening == Opening::CreateNew ? CREATE_NEW : OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        }
        return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
    }
    if (!is_plain_disk_file(handle)) {
        CloseHandle(handle);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    return HeldFile(reinterpret_cast<std::intptr_t>(handle), path);
}

std::error_code HeldFile::rename_open_file(const std::filesystem::path& target) {
    return rename_by_handle(as_handle(m_handle), target);
}

std::error_code HeldFile::delete_open_file() {
    return delete_by_handle(as_handle(m_handle)) ? std::error_code() : last_error();
}

std::error_code HeldFile::close_handle(std::intptr_t handle) {
    return CloseHandle(as_handle(handle)) ? std::error_code() : last_error();
}

} // namespace moonvale::platform
