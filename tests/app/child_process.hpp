#pragma once

// Runs programs for the window tests: a working folder, a file or nothing as standard input,
// standard output and error collected, and a bounded wait.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace moonvale::testing {

class ChildProcess {
  public:
    // Starts the program with the arguments in the folder; leak detection is
    // off for it (the GL driver's allocations are not ours).
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& working_folder,
                 const std::filesystem::path& standard_input = "/dev/null");
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the program if it still runs.
    ~ChildProcess();

    // The exit status once the program has ended within the limit; nullopt
    // when it still runs after it (or ended by a signal).
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Everything written to standard output and error so far.
    std::string output();

  private:
    pid_t m_pid = -1;
    int m_output = -1;
    bool m_ended = false;
    std::string m_collected;
};

// Creates a new folder named prefix plus a unique suffix under the temporary folder.
std::filesystem::path make_unique_folder(const std::string& prefix);

// Runs a program to its end (at most 10 s) and returns its standard output.
std::string run_to_end(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace moonvale::testing
