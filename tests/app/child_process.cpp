/*
 * Runs a child process with both output streams joined in one non-blocking pipe. Waiting polls for
 * the exit and drains the pipe between checks, so a child that writes a lot does not stall on a
 * full pipe. Once m_ended is set the pid has been reaped and must not be signalled or waited for
 * again.
 */
#include "app/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace moonvale::testing {

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& working_folder,
                           const std::filesystem::path& standard_input) {
    int pipe_ends[2];
    // Both original ends close when the child executes the program; the copies made by dup2 on 1
    // and 2 stay open.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Actions run in the order added: a relative standard_input is opened before the folder
    // changes.
    posix_spawn_file_actions_addopen(&actions, 0, standard_input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            environment.emplace_back(*e);
    }
    environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> env_pointers;
    // Pointers are taken only once the vector is complete, since growth could move the strings.
    for (std::string& e : environment)
        env_pointers.push_back(e.data());
    env_pointers.push_back(nullptr);

    std::string path = program.string();
    std::vector<std::string> argument_copies = arguments;
    std::vector<char*> argv{path.data()};
    for (std::string& a : argument_copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    m_output = pipe_ends[0];
    fcntl(m_output, F_SETFL, O_NONBLOCK);
    // posix_spawn returns its error code. The destructor does not run when a constructor throws,
    // so the read end is closed here.
    if (rc != 0) {
        close(m_output);
        throw std::runtime_error("posix_spawn: " + std::string(std::strerror(rc)));
    }
}

ChildProcess::~ChildProcess() {
    if (!m_ended) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    close(m_output);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_ended) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_ended = true;
            // Collects what was written between the last drain and the exit.
            output();
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        // Tested after waitpid, so even a zero limit checks the child once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        output();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

std::string ChildProcess::output() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_output, buffer, sizeof buffer);
        // Zero is end of file; a negative result includes a pipe that is empty for now.
        if (n <= 0)
            break;
        m_collected.append(buffer, static_cast<std::size_t>(n));
    }
    return m_collected;
}

std::filesystem::path make_unique_folder(const std::string& prefix) {
    // mkdtemp overwrites the six X characters in place, so pattern then holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    return pattern;
}

std::string run_to_end(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    ChildProcess child(program, arguments, std::filesystem::current_path());
    const std::optional<int> status = child.wait(std::chrono::seconds(10));
    // An empty optional also differs from 0, so a timeout or a signal throws too; the destructor
    // then kills a child still running.
    if (status != 0) {
        throw std::runtime_error(program.string() + " failed: " + child.output());
    }
    return child.output();
}

} // namespace moonvale::testing
