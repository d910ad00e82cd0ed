#include "platform/file_descriptor_posix.hpp"
#include "platform/kept_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moonvale::platform {

namespace {

int descriptor(std::intptr_t handle) {
    return static_cast<int>(handle);
}

} // namespace

std::expected<std::uint64_t, std::error_code> KeptFile::size() const {
    struct stat status{};
    if (::fstat(descriptor(handle()), &status) != 0) {
        return std::unexpected(last_error());
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::expected<std::size_t, std::error_code> KeptFile::read_at(std::uint64_t offset,
                                                              std::span<std::uint8_t> bytes) const {
    for (;;) {
        const ssize_t count =
            ::pread(descriptor(handle()), bytes.data(), bytes.size(), static_cast<off_t>(offset));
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
            ::pwrite(descriptor(handle()), bytes.data(), bytes.size(), static_cast<off_t>(offset));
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
    while (::ftruncate(descriptor(handle()), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            return last_error();
        }
    }
    return {};
}

void KeptFile::start_writeback(std::uint64_t offset, std::uint64_t length) {
    (void)::sync_file_range(descriptor(handle()), static_cast<off_t>(offset), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
}

std::error_code KeptFile::flush_to_storage() {
    while (::fsync(descriptor(handle())) != 0) {
        if (errno != EINTR) {
            return last_error();
        }
    }
    return {};
}

} // namespace moonvale::platform
