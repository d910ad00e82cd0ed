#include "platform/process.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// What the child does between fork and exec. Only async-signal-safe calls:
// the launcher has other threads, whose locks may be held at the fork.
struct ChildPlan {
    int program = -1;             // the opened program, close-on-exec
    FileStamp stamp;              // how the program file stood when it was opened
    const char* script = nullptr; // the path a script is started by; nullptr: not a script
    int input = -1;               // becomes standard input; -1: inherited
    int report = -1;              // close-on-exec; receives errno when the start fails
    int descriptor_limit = 0;     // bound of the descriptor walk when close_range is missing
    char* const* argv = nullptr;
};

// What the child reports instead of an errno for a program file that has
// changed since it was opened; no exec failure reports it. A file that
// another process holds open for writing cannot be executed at all
// (ETXTBSY), so bytes that change without a new stamp are refused too.
constexpr int FILE_CHANGED = -1;

bool stands_as_stamped(const struct stat& status, const FileStamp& stamp) {
    return static_cast<std::uint64_t>(status.st_dev) == stamp.device &&
           static_cast<std::uint64_t>(status.st_ino) == stamp.file &&
           static_cast<std::uint64_t>(status.st_size) == stamp.size &&
           static_cast<std::int64_t>(status.st_ctim.tv_sec) == stamp.changed_seconds &&
           static_cast<std::int64_t>(status.st_ctim.tv_nsec) == stamp.changed_nanoseconds;
}

// Runs the opened file, or a script by its name, when the file (and the
// name) still stand as stamped. Returns only on failure, with the errno.
// A writer that opens the file, writes and closes it again between the
// look at the stamp and execveat is neither refused as busy nor seen, and
// its bytes run.
int exec_program(const ChildPlan& plan) {
    struct stat opened{};
    if (::fstat(plan.program, &opened) != 0 || !stands_as_stamped(opened, plan.stamp)) {
        return FILE_CHANGED;
    }
    if (plan.script != nullptr) {
        struct stat named{};
        if (::stat(plan.script, &named) != 0 || !stands_as_stamped(named, plan.stamp)) {
            return FILE_CHANGED;
        }
        ::execve(plan.script, plan.argv, environ);
        return errno;
    }
    ::execveat(plan.program, "", plan.argv, environ, AT_EMPTY_PATH);
    return errno;
}

// Every descriptor above the standard streams closes at the exec: the child
// must not hold the launcher's sockets, pipes or files. The program and the
// report pipe stay usable until then.
void close_on_exec_above_standard_streams(int descriptor_limit) {
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    for (int fd = STDERR_FILENO + 1; fd < descriptor_limit; ++fd) {
        (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

[[noreturn]] void run_child(const ChildPlan& plan) {
    // Handlers of the launcher must not run here, and the program starts
    // with SIGPIPE at its default and nothing blocked, whatever the
    // launcher's threads had.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current{};
        if (::sigaction(signal, nullptr, &current) != 0) {
            continue;
        }
        if (signal == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
            struct sigaction reset{};
            reset.sa_handler = SIG_DFL;
            sigemptyset(&reset.sa_mask);
            (void)::sigaction(signal, &reset, nullptr);
        }
    }
    int failure = 0;
    if (plan.input >= 0) {
        while (::dup2(plan.input, STDIN_FILENO) < 0) {
            if (errno != EINTR) {
                failure = errno;
                break;
            }
        }
    }
    if (failure == 0) {
        close_on_exec_above_standard_streams(plan.descriptor_limit);
        sigset_t none;
        sigemptyset(&none);
        (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
        failure = exec_program(plan);
    }
    (void)!::write(plan.report, &failure, sizeof failure);
    ::_exit(127);
}

// The soft descriptor limit, for the walk when close_range is not there.
int descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(1) << 20) {
        return 1 << 20;
    }
    return static_cast<int>(limit.rlim_cur);
}

// True when the file begins with "#!": the system starts it through the
// interpreter it names, which opens it again by its path.
bool is_script(const ExecutableFile& program) {
    std::array<std::uint8_t, 2> start{};
    const std::optional<std::size_t> count = program.read_at(0, start);
    return count == start.size() && start[0] == '#' && start[1] == '!';
}

// The outcome of one fork and exec.
enum class ChildStart { Started, Failed, Changed };

// Forks, runs the plan in the child and tells whether the exec succeeded:
// the report pipe closes at the exec and carries an errno when it fails.
ChildStart start_child(const ExecutableFile& program, ArgumentVector& argv, int input) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return ChildStart::Failed;
    }
    Descriptor report_read(ends[0]);
    Descriptor report_write(ends[1]);
    if (!lift_above_standard_streams(report_read) || !lift_above_standard_streams(report_write)) {
        return ChildStart::Failed;
    }
    auto pointers = argv.pointers();
    const ChildPlan plan{static_cast<int>(program.native_handle()),
                         program.stamp(),
                         is_script(program) ? argv.program() : nullptr,
                         input,
                         report_write.get(),
                         descriptor_limit(),
                         pointers.data()};

    // All signals stay blocked across the fork, so that no handler of the
    // launcher runs in the child before it has reset them.
    sigset_t all;
    sigfillset(&all);
    sigset_t previous;
    if (pthread_sigmask(SIG_SETMASK, &all, &previous) != 0) {
        return ChildStart::Failed;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        run_child(plan);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
        return ChildStart::Failed;
    }
    report_write.reset();

    int failure = 0;
    ssize_t count = 0;
    while ((count = ::read(report_read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (count != 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return count == sizeof failure && failure == FILE_CHANGED ? ChildStart::Changed : ChildStart::Failed;
    }
    reap_when_done(child);
    return ChildStart::Started;
}

class PosixProcessStarter final : public ProcessStarter {
  public:
    StartOutcome start_with_input(const ExecutableFile& program, std::span<const std::string> arguments,
                                  std::string_view input) override {
        auto argv = ArgumentVector::make(program.path(), arguments);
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
        // close-on-exec on the copy); every other descriptor closes on exec.
        switch (start_child(program, *argv, read_end.get())) {
        case ChildStart::Started:
            break;
        case ChildStart::Changed:
            return StartOutcome::Changed;
        case ChildStart::Failed:
            return StartOutcome::NotStarted;
        }
        read_end.reset();

        const bool written = write_all_without_sigpipe(write_end.get(), input);
        write_end.reset();
        return written ? StartOutcome::Started : StartOutcome::InputNotWritten;
    }

    bool start_inheriting(const ExecutableFile& program, std::span<const std::string> arguments) override {
        auto argv = ArgumentVector::make(program.path(), arguments);
        return argv && start_child(program, *argv, -1) == ChildStart::Started;
    }
};

} // namespace

ProcessStarter& system_process_starter() {
    // Left to the end of the process, never destroyed.
    static PosixProcessStarter* const starter = new PosixProcessStarter;
    return *starter;
}

} // namespace moonvale::platform
