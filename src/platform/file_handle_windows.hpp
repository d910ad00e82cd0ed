#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <windows.h>

namespace moonvale::platform {

// What the file classes that hold a handle without sharing (NewFile,
// KeptFile, through HeldFile) do through it, since a call by name would fail
// on a file that nobody else may open, and the check every opening makes.
// Windows only.

inline constexpr std::intptr_t NO_HANDLE = -1; // the value of INVALID_HANDLE_VALUE

// The largest single ReadFile or WriteFile request; the length is a DWORD.
inline constexpr std::size_t IO_CHUNK = std::size_t{1} << 30;

[[nodiscard]] inline HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// GetLastError as an error code.
[[nodiscard]] std::error_code last_error();

// Writes the file's cached data to its storage and waits for it.
[[nodiscard]] std::error_code flush_by_handle(HANDLE handle);

// Gives the open file the target's name, replacing a file there.
[[nodiscard]] std::error_code rename_by_handle(HANDLE handle, const std::filesystem::path& target);

// A plain file on disk: not a folder, not a link or other reparse point.
[[nodiscard]] bool is_plain_disk_file(HANDLE handle);

// Marks the open file for deletion; it goes when its last handle closes.
[[nodiscard]] bool delete_by_handle(HANDLE handle);

} // namespace moonvale::platform
