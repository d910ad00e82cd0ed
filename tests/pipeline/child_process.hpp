#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace moonvale::testing {

// Runs a program to its end with the given arguments (argv[0] is the
// program), standard output and error sent to the files given (or
// inherited when empty). Returns its exit status, or -1 when it could not
// be run or did not exit normally.
int run_program(const std::vector<std::string>& argv, const std::filesystem::path& output = {},
                const std::filesystem::path& errors = {});

// A child process that runs in the background and is ended (SIGTERM, then
// waited for) when the object goes away. Its standard output is a pipe, so
// the test can read what it prints first.
class BackgroundProcess {
  public:
    BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& errors);
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ~BackgroundProcess();

    [[nodiscard]] bool started() const { return m_pid > 0; }

    // The first line the child prints (without its line feed), or nullopt
    // when it ends or prints nothing within the limit.
    [[nodiscard]] std::optional<std::string> first_line(std::chrono::milliseconds limit);

    // Every line the child prints until it closes its output, or what came
    // until the limit passed.
    [[nodiscard]] std::vector<std::string> lines(std::chrono::milliseconds limit);

    // Waits for the child to end by itself; its exit status, or -1 on
    // abnormal end or when the limit passes (the child is then killed).
    [[nodiscard]] int wait(std::chrono::milliseconds limit);

  private:
    pid_t m_pid = -1;
    int m_output = -1;
};

} // namespace moonvale::testing
