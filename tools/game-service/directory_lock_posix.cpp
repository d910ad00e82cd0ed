/*
 * Ties an exclusive flock to an open file descriptor: closing it in the destructor releases the
 * lock, while the lock file stays on disk.
 */
#include "directory_lock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace moonvale::tools {

ToolResult<DirectoryLock> DirectoryLock::acquire(const std::filesystem::path& lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return tool_error("cannot open '" + lock_file.string() + "': " + std::strerror(errno));
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // Saved first because close() may change errno.
            const int error = errno;
            ::close(fd);
            return tool_error("cannot lock '" + lock_file.string() + "': " + std::strerror(error));
        }
    }
    return DirectoryLock(fd);
}

// The source is left with -1, so its destructor doesn't close the descriptor the new object now
// owns.
DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

DirectoryLock::~DirectoryLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace moonvale::tools
