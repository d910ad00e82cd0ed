/*
 * Opens a regular file and reads it by position through one descriptor, which the object owns and
 * closes.
 */
#include "served_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moonvale::tools {

std::shared_ptr<ServedFile> ServedFile::open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status{};
    // The check uses the open descriptor, not the path, so type and size belong to the file that
    // will be read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<ServedFile>(fd, static_cast<std::uint64_t>(status.st_size));
}

ServedFile::~ServedFile() {
    ::close(m_fd);
}

// pread leaves the shared file position alone, so threads can read at different offsets at once.
// An interrupted call is repeated; 0 means end of file.
std::int64_t ServedFile::read_at(std::uint64_t offset, std::span<char> buffer) const {
    for (;;) {
        const ssize_t got = ::pread(m_fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

} // namespace moonvale::tools
