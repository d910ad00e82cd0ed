#pragma once

#include "platform/executable_file.hpp"

#include <span>
#include <string>
#include <string_view>

namespace moonvale::platform {

enum class StartOutcome {
    Started,        // the program runs and got all of its input
    NotStarted,     // the program could not be started
    Changed,        // not started: the program file changed after it was opened
    InputNotWritten // the program runs, but its input pipe broke before all was written
};

// Starts programs without waiting for them. The program is started from the
// given opened file itself, never looked up again by its name, and only
// when the file still stands as it was stamped at its opening (otherwise
// Changed, or false); its path is the program name the process sees. A
// script ("#!" first) is the exception on Linux, where its interpreter must
// open it by name: it is started by its path once the path has been found
// to name the opened, unchanged file, which leaves the moment between that
// look and the interpreter's own open (the stamp's own limits are told
// where it is taken and compared, in the Linux files). Arguments are passed one by one (never
// through a shell); environment and working folder are inherited. The
// started program holds its three standard streams and no other descriptor
// or handle of the launcher. Handles are released at once and no zombie is
// left behind. Any thread.
class ProcessStarter {
  public:
    virtual ~ProcessStarter() = default;

    // Standard input is a new pipe that receives `input` in full and is then
    // closed; standard output and error are inherited. A broken pipe never
    // raises a signal in the caller.
    [[nodiscard]] virtual StartOutcome start_with_input(const ExecutableFile& program,
                                                        std::span<const std::string> arguments,
                                                        std::string_view input) = 0;

    // All three standard streams inherited. True when the program started.
    [[nodiscard]] virtual bool start_inheriting(const ExecutableFile& program,
                                                std::span<const std::string> arguments) = 0;
};

// The operating system's process starter. Never destroyed: a detached
// worker may still start a program while the process exits.
[[nodiscard]] ProcessStarter& system_process_starter();

} // namespace moonvale::platform
