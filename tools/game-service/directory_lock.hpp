#pragma once

#include "tool_result.hpp"

#include <filesystem>

namespace moonvale::tools {

// An exclusive advisory lock on a lock file, held until destruction; other
// processes asking for the same lock wait for it.
class DirectoryLock {
  public:
    [[nodiscard]] static ToolResult<DirectoryLock> acquire(const std::filesystem::path& lock_file);

    DirectoryLock(DirectoryLock&& other) noexcept;
    DirectoryLock& operator=(DirectoryLock&&) = delete;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock();

  private:
    explicit DirectoryLock(int fd) : m_fd(fd) {}
    int m_fd;
};

} // namespace moonvale::tools
