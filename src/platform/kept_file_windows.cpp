#include "platform/kept_file.hpp"
#include "platform/file_handle_windows.hpp"

#include <algorithm>
#include <utility>
#include <windows.h>

namespace moonvale::platform {

namespace {

OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

} // namespace

// Opened without any sharing: while this handle lives no other process can
// open the file, so the open itself is the lock. DELETE access lets the
// handle rename and delete the file.
std::expected<KeptFile, std::error_code> KeptFile::open(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
        }
        return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(handle);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    return KeptFile(reinterpret_cast<std::intptr_t>(handle), path);
}

void KeptFile::close() {
    if (m_handle != NO_HANDLE) {
        CloseHandle(as_handle(std::exchange(m_handle, NO_HANDLE)));
    }
}

std::expected<std::uint64_t, std::error_code> KeptFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(as_handle(m_handle), &size)) {
        return std::unexpected(last_error());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<std::size_t, std::error_code> KeptFile::read_at(std::uint64_t offset,
                                                              std::span<std::uint8_t> bytes) const {
    OVERLAPPED position = at_offset(offset);
    DWORD read = 0;
    const auto request = static_cast<DWORD>(std::min(bytes.size(), IO_CHUNK));
    if (!ReadFile(as_handle(m_handle), bytes.data(), request, &read, &position)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        return std::unexpected(last_error());
    }
    return static_cast<std::size_t>(read);
}

std::error_code KeptFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        OVERLAPPED position = at_offset(offset);
        const auto request = static_cast<DWORD>(std::min(bytes.size(), IO_CHUNK));
        DWORD written = 0;
        if (!WriteFile(as_handle(m_handle), bytes.data(), request, &written, &position)) {
            return last_error();
        }
        if (written == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        bytes = bytes.subspan(written);
        offset += written;
    }
    return {};
}

std::error_code KeptFile::truncate(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(as_handle(m_handle), FileEndOfFileInfo, &end, sizeof end)) {
        return last_error();
    }
    return {};
}

// Windows writes cached file data back on its own; FlushFileBuffers is the
// only call, and it waits.
void KeptFile::start_writeback(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}

std::error_code KeptFile::flush_to_storage() {
    return flush_by_handle(as_handle(m_handle));
}

// Renamed through the handle: a rename by name would fail, since the file
// is open without sharing.
std::error_code KeptFile::rename_to(const std::filesystem::path& target) {
    if (const std::error_code error = rename_by_handle(as_handle(m_handle), target)) {
        return error;
    }
    m_path = target;
    return {};
}

std::error_code KeptFile::remove() {
    std::error_code result;
    if (m_handle != NO_HANDLE && !delete_by_handle(as_handle(m_handle))) {
        result = last_error();
    }
    close();
    return result;
}

} // namespace moonvale::platform
