// clang-format off
#define NOMINMAX
#include <windows.h>
// clang-format on

#include "platform/executable_file.hpp"

#include <string>

namespace moonvale::platform {

namespace {

HANDLE handle_of(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The identity of a file on its volume.
struct FileIdentity {
    DWORD volume = 0;
    DWORD index_high = 0;
    DWORD index_low = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

bool identify(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        return false;
    }
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return true;
}

// The full path of the running executable, or empty when it cannot be had.
std::wstring running_executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
    return {};
}

} // namespace

std::optional<ExecutableFile> ExecutableFile::open(const std::filesystem::path& path, std::uint64_t largest) {
    // Shared for reading only: while the handle is open nobody can open the
    // file for writing or deleting, so it can be neither changed, renamed
    // nor replaced between the check and the start.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information);
    // The last write time in 100-nanosecond steps since 1601.
    const auto written = (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                         information.ftLastWriteTime.dwLowDateTime;
    const FileStamp stamp{information.dwVolumeSerialNumber,
                          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow,
                          (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow,
                          static_cast<std::int64_t>(written / 10000000),
                          static_cast<std::int64_t>(written % 10000000 * 100)};
    ExecutableFile opened(reinterpret_cast<std::intptr_t>(file), path, stamp);
    const std::optional<std::uint64_t> size = opened.size();
    if (!known || !size || *size > largest) {
        return std::nullopt;
    }
    return opened;
}

void ExecutableFile::close_handle(std::intptr_t handle) {
    CloseHandle(handle_of(handle));
}

std::optional<std::uint64_t> ExecutableFile::size() const {
    LARGE_INTEGER size{};
    if (m_handle == NO_HANDLE || !GetFileSizeEx(handle_of(m_handle), &size) || size.QuadPart < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::size_t> ExecutableFile::read_at(std::uint64_t offset,
                                                   std::span<std::uint8_t> bytes) const {
    if (m_handle == NO_HANDLE) {
        return std::nullopt;
    }
    constexpr std::size_t LARGEST_READ = std::size_t{1} << 30;
    const DWORD want = static_cast<DWORD>(bytes.size() < LARGEST_READ ? bytes.size() : LARGEST_READ);
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xffffffffu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(handle_of(m_handle), bytes.data(), want, &read, &position)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        return std::nullopt;
    }
    return static_cast<std::size_t>(read);
}

bool ExecutableFile::is_running_executable() const {
    const std::wstring running_path = running_executable_path();
    if (running_path.empty() || m_handle == NO_HANDLE) {
        return true;
    }
    // No access asked for, all sharing allowed: this only reads the identity.
    HANDLE running =
        CreateFileW(running_path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (running == INVALID_HANDLE_VALUE) {
        return true;
    }
    FileIdentity running_identity;
    FileIdentity my_identity;
    const bool known = identify(running, running_identity) && identify(handle_of(m_handle), my_identity);
    CloseHandle(running);
    return !known || running_identity == my_identity;
}

std::filesystem::path running_executable() {
    return std::filesystem::path(running_executable_path());
}

} // namespace moonvale::platform
