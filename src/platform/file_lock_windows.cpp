#include "platform/file_handle_windows.hpp"
#include "platform/file_lock.hpp"

#include <utility>
#include <windows.h>

namespace moonvale::platform {

// LockFileEx on the file's first byte (a lock may lie past the end): held
// by the handle, so two openings in one process exclude each other as two
// processes do. The file is shared for everything, so that every holder can
// open it and its removal (an uninstall) is not refused.
std::expected<FileLock, std::error_code> FileLock::take(const std::filesystem::path& path, Kind kind) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_error());
    }
    if (!is_plain_disk_file(handle)) {
        CloseHandle(handle);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    OVERLAPPED first_byte{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == Kind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(handle, flags, 0, 1, 0, &first_byte)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        }
        return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
    }
    return FileLock(reinterpret_cast<std::intptr_t>(handle));
}

// Unlocked before the close: a lock that only a close ends may outlive the
// handle for a moment.
void FileLock::release() {
    if (m_handle != NO_HANDLE) {
        HANDLE handle = as_handle(std::exchange(m_handle, NO_HANDLE));
        OVERLAPPED first_byte{};
        (void)UnlockFileEx(handle, 0, 1, 0, &first_byte);
        CloseHandle(handle);
    }
}

} // namespace moonvale::platform
