#include "platform/file_descriptor_posix.hpp"
#include "platform/file_system.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace moonvale::platform {

namespace {

// Failed reads of a folder in a row after which its listing ends.
constexpr int LISTING_FAILURES = 8;

std::error_code not_regular() {
    return std::make_error_code(std::errc::invalid_argument);
}

int open_without_waiting(const std::filesystem::path& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

std::error_code NewFile::write_all(std::span<const std::uint8_t> bytes) {
    const int fd = static_cast<int>(handle());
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
    while (::fsync(static_cast<int>(handle())) != 0) {
        if (errno != EINTR) {
            return last_error();
        }
    }
    return {};
}

bool remove_abandoned_file(const std::filesystem::path& path) {
    const int fd = open_without_waiting(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat status{};
    bool removed = false;
    // A writer holds its lock from just after the create until after the
    // rename, so a lock that can be had belongs to nobody. While this lock
    // is held no writer can own the file, and the name still naming the
    // locked file means it is this one that goes.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        path_names(path, fd)) {
        removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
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

std::expected<RegularFile, std::error_code> RegularFile::open(const std::filesystem::path& path) {
    // Looked at before it is opened, so that opening a device has no side
    // effect; checked again on the descriptor against a swap in between.
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) {
        return std::unexpected(last_error());
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(not_regular());
    }
    const int fd = open_without_waiting(path, O_RDONLY);
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::unexpected(not_regular());
    }
    return RegularFile(fd, static_cast<std::uint64_t>(status.st_size));
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_size(other.m_size) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, -1);
        m_size = other.m_size;
    }
    return *this;
}

RegularFile::~RegularFile() {
    close();
}

void RegularFile::close() {
    if (m_handle >= 0) {
        ::close(static_cast<int>(std::exchange(m_handle, -1)));
    }
}

std::expected<std::size_t, std::error_code> RegularFile::read(std::span<std::uint8_t> bytes) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_handle), bytes.data(), bytes.size());
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
}

struct FolderListing::State {
    DIR* folder = nullptr;
    int failures_in_a_row = 0;
};

std::expected<FolderListing, std::error_code> FolderListing::open(const std::filesystem::path& folder) {
    DIR* opened = ::opendir(folder.c_str());
    if (opened == nullptr) {
        return std::unexpected(last_error());
    }
    return FolderListing(new State{opened, 0});
}

FolderListing::~FolderListing() {
    if (m_state != nullptr) {
        ::closedir(m_state->folder);
        delete m_state;
    }
}

std::optional<std::expected<FolderEntry, std::error_code>> FolderListing::next() {
    if (m_state == nullptr) {
        return std::nullopt;
    }
    for (;;) {
        if (m_state->failures_in_a_row >= LISTING_FAILURES) {
            return std::nullopt;
        }
        errno = 0;
        const dirent* entry = ::readdir(m_state->folder);
        if (entry == nullptr) {
            if (errno == 0) {
                return std::nullopt;
            }
            // readdir keeps its place after a failed read: the next call
            // tries the same names again, and the run of failures bounds it.
            ++m_state->failures_in_a_row;
            return std::unexpected(last_error());
        }
        m_state->failures_in_a_row = 0;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        FolderEntry result{.name = entry->d_name, .size = std::nullopt};
        struct stat status{};
        if (::fstatat(::dirfd(m_state->folder), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode)) {
            result.size = static_cast<std::uint64_t>(status.st_size);
        }
        return result;
    }
}

} // namespace moonvale::platform
