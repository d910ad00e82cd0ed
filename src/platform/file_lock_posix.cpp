#include "platform/file_descriptor_posix.hpp"
#include "platform/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace moonvale::platform {

// flock: held by the open file description, so two openings in one process
// exclude each other as two processes do.
std::expected<FileLock, std::error_code> FileLock::take(const std::filesystem::path& path, Kind kind) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(errno == ELOOP ? std::make_error_code(std::errc::invalid_argument)
                                              : last_error());
    }
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    const int operation = (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int locked = -1;
    do {
        locked = ::flock(fd, operation);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const std::error_code error =
            errno == EWOULDBLOCK ? std::make_error_code(std::errc::device_or_resource_busy) : last_error();
        ::close(fd);
        return std::unexpected(error);
    }
    return FileLock(fd);
}

void FileLock::release() {
    if (m_handle != NO_HANDLE) {
        ::close(static_cast<int>(std::exchange(m_handle, NO_HANDLE)));
    }
}

} // namespace moonvale::platform
