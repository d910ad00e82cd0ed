#include "platform/file_system.hpp"

#include <algorithm>
#include <utility>
#include <windows.h>

namespace moonvale::platform {

namespace {

constexpr std::intptr_t NO_HANDLE = -1; // the value of INVALID_HANDLE_VALUE

// The largest single WriteFile request; the length argument is a DWORD.
constexpr std::size_t WRITE_CHUNK = std::size_t{1} << 30;

std::error_code last_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(GetCurrentProcessId());
}

std::expected<NewFile, std::error_code> NewFile::create(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_error());
    }
    return NewFile(reinterpret_cast<std::intptr_t>(handle));
}

NewFile::NewFile(NewFile&& other) noexcept : m_handle(std::exchange(other.m_handle, NO_HANDLE)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        m_handle = std::exchange(other.m_handle, NO_HANDLE);
    }
    return *this;
}

NewFile::~NewFile() {
    (void)close();
}

std::error_code NewFile::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto request = static_cast<DWORD>(std::min(bytes.size(), WRITE_CHUNK));
        DWORD written = 0;
        if (!WriteFile(as_handle(m_handle), bytes.data(), request, &written, nullptr)) {
            return last_error();
        }
        if (written == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        bytes = bytes.subspan(written);
    }
    return {};
}

std::error_code NewFile::flush_to_storage() {
    if (!FlushFileBuffers(as_handle(m_handle))) {
        return last_error();
    }
    return {};
}

std::error_code NewFile::close() {
    if (m_handle == NO_HANDLE) {
        return {};
    }
    if (!CloseHandle(as_handle(std::exchange(m_handle, NO_HANDLE)))) {
        return last_error();
    }
    return {};
}

// A rename on NTFS is recorded in the file system's journal with the file;
// there is no folder handle to flush.
std::error_code flush_directory(const std::filesystem::path& /*folder*/) {
    return {};
}

} // namespace moonvale::platform
