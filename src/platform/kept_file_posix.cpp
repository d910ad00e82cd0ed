#include "platform/file_descriptor_posix.hpp"
#include "platform/kept_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace moonvale::platform {

namespace {

int descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

} // namespace

std::expected<KeptFile, std::error_code> KeptFile::open(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    // The holder may have finished and renamed the file away between this
    // open and the lock: a lock on a file the name no longer gives would
    // write into whatever it became.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !path_names(path, fd)) {
        ::close(fd);
        return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
    }
    return KeptFile(fd, path);
}

void KeptFile::close() {
    if (m_handle != NO_HANDLE) {
        ::close(descriptor(std::exchange(m_handle, NO_HANDLE)));
    }
}

std::expected<std::uint64_t, std::error_code> KeptFile::size() const {
    struct stat status {};
    if (::fstat(descriptor(m_handle), &status) != 0) {
        return std::unexpected(last_error());
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::expected<std::size_t, std::error_code> KeptFile::read_at(std::uint64_t offset,
                                                              std::span<std::uint8_t> bytes) const {
    for (;;) {
        const ssize_t count =
            ::pread(descriptor(m_handle), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
}

std::error_code KeptFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(descriptor(m_handle), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        if (written == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return {};
}

std::error_code KeptFile::truncate(std::uint64_t size) {
    while (::ftruncate(descriptor(m_handle), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            return last_error();
        }
    }
    return {};
}

void KeptFile::start_writeback(std::uint64_t offset, std::uint64_t length) {
    (void)::sync_file_range(descriptor(m_handle), static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
}

std::error_code KeptFile::flush_to_storage() {
    while (::fsync(descriptor(m_handle)) != 0) {
        if (errno != EINTR) {
            return last_error();
        }
    }
    return {};
}

std::error_code KeptFile::rename_to(const std::filesystem::path& target) {
    if (::rename(m_path.c_str(), target.c_str()) != 0) {
        return last_error();
    }
    m_path = target;
    return {};
}

std::error_code KeptFile::remove() {
    std::error_code result;
    if (m_handle != NO_HANDLE && ::unlink(m_path.c_str()) != 0) {
        result = last_error();
    }
    close();
    return result;
}

} // namespace moonvale::platform
