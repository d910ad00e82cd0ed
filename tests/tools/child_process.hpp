#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace moonvale::test {

struct ProcessOutput {
    int exit_code = -1; // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs a program to its end with the given standard input, collecting both
// output streams. A process still running after the time-out is killed and
// reported with exit code -1.
[[nodiscard]] ProcessOutput run_process(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::string& input = {},
                                        std::chrono::seconds timeout = std::chrono::seconds(60));

// A program running in the background for the length of a test: its
// standard output is a pipe the test reads lines from, its standard error
// goes to a file. Ended with SIGTERM (then SIGKILL) on destruction.
class BackgroundProcess {
  public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& stderr_file);
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ~BackgroundProcess();

    // The next line of standard output without its line feed, or an empty
    // string at end of output or after the time-out.
    [[nodiscard]] std::string read_line(std::chrono::seconds timeout = std::chrono::seconds(30));

    // Sends SIGTERM and waits (bounded) for the exit; the exit code, or -1.
    int stop();

  private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_buffer;
};

} // namespace moonvale::test
