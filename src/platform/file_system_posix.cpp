#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "platform/file_system.hpp"

namespace moonvale::platform {

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

} // namespace

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

std::expected<NewFile, std::error_code> NewFile::create(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    return NewFile(fd);
}

NewFile::NewFile(NewFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

NewFile::~NewFile() {
    (void)close();
}

std::error_code NewFile::write_all(std::span<const std::uint8_t> bytes) {
    const int fd = static_cast<int>(m_handle);
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code NewFile::flush_to_storage() {
    while (::fsync(static_cast<int>(m_handle)) != 0) {
        if (errno != EINTR) {
            return last_error();
        }
    }
    return {};
}

std::error_code NewFile::close() {
    if (m_handle < 0) {
        return {};
    }
    int fd = static_cast<int>(std::exchange(m_handle, -1));
    if (::close(fd) != 0 && errno != EINTR) {
        return last_error();
    }
    return {};
}

std::error_code flush_directory(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return last_error();
    }
    std::error_code result;
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            result = last_error();
            break;
        }
    }
    ::close(fd);
    return result;
}

} // namespace moonvale::platform
