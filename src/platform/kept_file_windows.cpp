#include "platform/file_handle_windows.hpp"
#include "platform/kept_file.hpp"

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

std::expected<std::uint64_t, std::error_code> KeptFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(as_handle(handle()), &size)) {
        return std::unexpected(last_error());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<std::size_t, std::error_code> KeptFile::read_at(std::uint64_t offset,
                                                              std::span<std::uint8_t> bytes) const {
    OVERLAPPED position = at_offset(offset);
    DWORD read = 0;
    const auto request = static_cast<DWORD>(std::min(bytes.size(), IO_CHUNK));
    if (!ReadFile(as_handle(handle()), bytes.data(), request, &read, &position)) {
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
        if (!WriteFile(as_handle(handle()), bytes.data(), request, &written, &position)) {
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
    if (!SetFileInformationByHandle(as_handle(handle()), FileEndOfFileInfo, &end, sizeof end)) {
        return last_error();
    }
    return {};
}

// Windows writes cached file data back on its own; FlushFileBuffers is the
// only call, and it waits.
void KeptFile::start_writeback(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}

std::error_code KeptFile::flush_to_storage() {
    return flush_by_handle(as_handle(handle()));
}

} // namespace moonvale::platform
