#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace moonvale::platform {

namespace {

// A file descriptor closed on destruction.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    [[nodiscard]] int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

  private:
    int m_fd;
};

// The argument vector of execve: the program, then the arguments. nullopt
// when a text holds a zero byte, which would silently cut it short.
class ArgumentVector {
  public:
    static std::optional<ArgumentVector> make(const std::filesystem::path& program,
                                              std::span<const std::string> arguments) {
        ArgumentVector vector;
        vector.m_texts.push_back(program.string());
        vector.m_texts.insert(vector.m_texts.end(), arguments.begin(), arguments.end());
        for (std::string& text : vector.m_texts) {
            if (text.find('\0') != std::string::npos) {
                return std::nullopt;
            }
        }
        if (vector.m_texts.front().empty()) {
            return std::nullopt;
        }
        return vector;
    }
    // Valid while this object lives and is not moved.
    std::vector<char*> pointers() {
        std::vector<char*> pointers;
        for (std::string& text : m_texts) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }
    [[nodiscard]] const char* program() const { return m_texts.front().c_str(); }

  private:
    std::vector<std::string> m_texts;
};

// Spawn attributes that give the child a clean signal state: nothing
// blocked and SIGPIPE at its default, whatever the calling thread has.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        m_valid = posix_spawnattr_init(&m_attributes) == 0;
        if (!m_valid) {
            return;
        }
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        m_valid =
            posix_spawnattr_setsigmask(&m_attributes, &none) == 0 &&
            posix_spawnattr_setsigdefault(&m_attributes, &defaults) == 0 &&
            posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    [[nodiscard]] bool valid() const { return m_valid; }
    [[nodiscard]] const posix_spawnattr_t* get() const { return &m_attributes; }

  private:
    posix_spawnattr_t m_attributes{};
    bool m_valid = false;
};

class FileActions {
  public:
    FileActions() { m_valid = posix_spawn_file_actions_init(&m_actions) == 0; }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    [[nodiscard]] bool valid() const { return m_valid; }
    [[nodiscard]] posix_spawn_file_actions_t* get() { return &m_actions; }

  private:
    posix_spawn_file_actions_t m_actions{};
    bool m_valid = false;
};

// Waits for the child on a detached thread so that it does not stay a
// zombie; the launcher itself never waits for it. Without a thread the
// child stays a zombie until the launcher ends, which is harmless.
void reap_when_done(pid_t child) {
    try {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

// Moves a descriptor above the three standard ones, keeping close-on-exec,
// so that placing the child's standard input cannot collide with it.
bool lift_above_standard_streams(Descriptor& descriptor) {
    if (descriptor.get() > STDERR_FILENO) {
        return true;
    }
    const int lifted = ::fcntl(descriptor.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (lifted < 0) {
        return false;
    }
    descriptor.reset(lifted);
    return true;
}

// Writes all of `data`. A reader that has gone away makes write() fail with
// EPIPE and raise SIGPIPE at this thread; the signal is blocked here for
// the time of the write and a SIGPIPE raised by it is taken back, so the
// process-wide disposition stays untouched.
bool write_all_without_sigpipe(int fd, std::string_view data) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous_mask;
    if (pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous_mask) != 0) {
        return false;
    }
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool pending_before = sigismember(&pending, SIGPIPE) == 1;

    bool written = true;
    bool broken_pipe = false;
    while (!data.empty()) {
        const ssize_t count = ::write(fd, data.data(), data.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            written = false;
            broken_pipe = errno == EPIPE;
            break;
        }
        data.remove_prefix(static_cast<std::size_t>(count));
    }

    if (broken_pipe && !pending_before) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    return written;
}

class PosixProcessStarter final : public ProcessStarter {
  public:
    StartOutcome start_with_input(const std::filesystem::path& program,
                                  std::span<const std::string> arguments, std::string_view input) override {
        auto argv = ArgumentVector::make(program, arguments);
        if (!argv) {
            return StartOutcome::NotStarted;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return StartOutcome::NotStarted;
        }
        Descriptor read_end(ends[0]);
        Descriptor write_end(ends[1]);
        if (!lift_above_standard_streams(read_end) || !lift_above_standard_streams(write_end)) {
            return StartOutcome::NotStarted;
        }

        // The child gets the read end as its standard input (dup2 clears
        // close-on-exec on the copy); every other pipe descriptor closes on exec.
        FileActions actions;
        SpawnAttributes attributes;
        if (!actions.valid() || !attributes.valid() ||
            posix_spawn_file_actions_adddup2(actions.get(), read_end.get(), STDIN_FILENO) != 0) {
            return StartOutcome::NotStarted;
        }
        pid_t child = 0;
        auto pointers = argv->pointers();
        if (posix_spawn(&child, argv->program(), actions.get(), attributes.get(), pointers.data(), environ) !=
            0) {
            return StartOutcome::NotStarted;
        }
        reap_when_done(child);
        read_end.reset();

        const bool written = write_all_without_sigpipe(write_end.get(), input);
        write_end.reset();
        return written ? StartOutcome::Started : StartOutcome::InputNotWritten;
    }

    bool start_inheriting(const std::filesystem::path& program,
                          std::span<const std::string> arguments) override {
        auto argv = ArgumentVector::make(program, arguments);
        SpawnAttributes attributes;
        if (!argv || !attributes.valid()) {
            return false;
        }
        pid_t child = 0;
        auto pointers = argv->pointers();
        if (posix_spawn(&child, argv->program(), nullptr, attributes.get(), pointers.data(), environ) != 0) {
            return false;
        }
        reap_when_done(child);
        return true;
    }
};

} // namespace

ProcessStarter& system_process_starter() {
    static PosixProcessStarter starter;
    return starter;
}

} // namespace moonvale::platform
