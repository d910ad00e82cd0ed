#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace moonvale::platform {

// A lock named by a file, between processes and between the objects of one
// process alike: any number of shared holders, or one exclusive holder.
// The file is created empty (not executable) when missing and stays;
// nothing reads or writes its bytes. Released on destruction. Any thread;
// one owner at a time.
class FileLock {
  public:
    enum class Kind { Shared, Exclusive };

    // Takes the lock without waiting. std::errc::device_or_resource_busy
    // when a holder keeps it from this kind; another error when the name is
    // not a regular file (a folder, a link, a pipe) or cannot be made.
    [[nodiscard]] static std::expected<FileLock, std::error_code> take(const std::filesystem::path& path,
                                                                       Kind kind);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    // The handle of no file (INVALID_HANDLE_VALUE on Windows).
    static constexpr std::intptr_t NO_HANDLE = -1;

    explicit FileLock(std::intptr_t handle) : m_handle(handle) {}
    void release();

    std::intptr_t m_handle;
};

} // namespace moonvale::platform
