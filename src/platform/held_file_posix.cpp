#include "platform/file_descriptor_posix.hpp"
#include "platform/held_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moonvale::platform {

namespace {

// How often a create-new is tried again when another process took the new
// file for a leftover in the moment between its creation and its lock.
constexpr int CREATE_ATTEMPTS = 4;

// Opens (flags added to read-write, create, no links followed) and locks;
// std::errc::device_or_resource_busy when the lock cannot be had on the
// file the name still gives.
std::expected<int, std::error_code> open_locked(const std::filesystem::path& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags,
                    0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    // The holder may have finished and renamed the file away, or another
    // process may have taken a new file for a leftover and removed it,
    // between this open and the lock: a lock on a file the name no longer
    // gives would write into whatever it became.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !path_names(path, fd)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
    }
    return fd;
}

} // namespace

std::expected<HeldFile, std::error_code> HeldFile::open(const std::filesystem::path& path, Opening opening) {
    if (opening == Opening::OpenOrCreate) {
        auto fd = open_locked(path, 0);
        if (!fd) {
            return std::unexpected(fd.error());
        }
        return HeldFile(*fd, path);
    }
    // A new file that another process removed before the lock is made again.
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        auto fd = open_locked(path, O_EXCL);
        if (fd) {
            return HeldFile(*fd, path);
        }
        if (fd.error() != std::errc::device_or_resource_busy) {
            return std::unexpected(fd.error());
        }
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::error_code HeldFile::rename_open_file(const std::filesystem::path& target) {
    return ::rename(m_path.c_str(), target.c_str()) == 0 ? std::error_code() : last_error();
}

std::error_code HeldFile::delete_open_file() {
    return ::unlink(m_path.c_str()) == 0 ? std::error_code() : last_error();
}

std::error_code HeldFile::close_handle(std::intptr_t handle) {
    return ::close(static_cast<int>(handle)) == 0 || errno == EINTR ? std::error_code() : last_error();
}

} // namespace moonvale::platform
