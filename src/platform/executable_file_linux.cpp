#include "platform/executable_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moonvale::platform {

namespace {

int descriptor_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// A descriptor closed on destruction unless released.
class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Moves it above the standard streams (keeping close-on-exec), so that
    // placing a child's standard input can never replace it.
    bool lift() {
        if (m_fd > STDERR_FILENO) {
            return true;
        }
        const int lifted = ::fcntl(m_fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(m_fd);
        m_fd = lifted;
        return lifted >= 0;
    }

  private:
    int m_fd;
};

FileStamp stamp_of(const struct stat& status) {
    return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     static_cast<std::uint64_t>(status.st_size),
                     static_cast<std::int64_t>(status.st_ctim.tv_sec),
                     static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

// True when both descriptors read the same bytes from the start to the end.
bool same_bytes(int first, int second, std::uint64_t size) {
    std::array<std::uint8_t, 65536> theirs{};
    std::array<std::uint8_t, 65536> ours{};
    for (std::uint64_t offset = 0; offset < size;) {
        const ssize_t count = ::pread(first, theirs.data(), theirs.size(), static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return true;
        }
        const auto length = static_cast<std::size_t>(count);
        std::size_t got = 0;
        while (got < length) {
            const ssize_t part =
                ::pread(second, ours.data() + got, length - got, static_cast<off_t>(offset + got));
            if (part < 0 && errno == EINTR) {
                continue;
            }
            if (part <= 0) {
                return true;
            }
            got += static_cast<std::size_t>(part);
        }
        if (!std::equal(theirs.begin(), theirs.begin() + count, ours.begin())) {
            return false;
        }
        offset += length;
    }
    return true;
}

} // namespace

// The installed file itself, so that the started program's file is the
// installed path (what it finds beside itself, what process lists show).
// It is stamped before anything is read through it: the starter compares
// the stamp with the file right before the start, which catches bytes
// written into the same file after the open. Where the kernel moves change
// times in coarse steps (a clock tick, not the nanosecond), a write of the
// same size within the tick of the file's last change before the open leaves
// the stamp as it was, and such bytes pass unseen.
std::optional<ExecutableFile> ExecutableFile::open(const std::filesystem::path& path, std::uint64_t largest) {
    // Non-blocking only so that a FIFO under the name cannot hold the open up;
    // reads of a regular file never block on it.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    struct stat status{};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) > largest || !file.lift()) {
        return std::nullopt;
    }
    return ExecutableFile(file.release(), path, stamp_of(status));
}

// The very file the process runs is it; so is a file with the same bytes,
// which would run the same program once more.
bool ExecutableFile::is_running_executable() const {
    Descriptor running(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    struct stat theirs{};
    struct stat ours{};
    if (running.get() < 0 || m_handle == NO_HANDLE || ::fstat(running.get(), &theirs) != 0 ||
        ::fstat(descriptor_of(m_handle), &ours) != 0) {
        return true;
    }
    if (theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino) {
        return true;
    }
    return theirs.st_size == ours.st_size &&
           same_bytes(running.get(), descriptor_of(m_handle), static_cast<std::uint64_t>(ours.st_size));
}

void ExecutableFile::close_handle(std::intptr_t handle) {
    ::close(descriptor_of(handle));
}

std::optional<std::uint64_t> ExecutableFile::size() const {
    struct stat status{};
    if (m_handle == NO_HANDLE || ::fstat(descriptor_of(m_handle), &status) != 0 || status.st_size < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::optional<std::size_t> ExecutableFile::read_at(std::uint64_t offset,
                                                   std::span<std::uint8_t> bytes) const {
    if (m_handle == NO_HANDLE) {
        return std::nullopt;
    }
    for (;;) {
        const ssize_t count =
            ::pread(descriptor_of(m_handle), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

std::filesystem::path running_executable() {
    return "/proc/self/exe";
}

} // namespace moonvale::platform
