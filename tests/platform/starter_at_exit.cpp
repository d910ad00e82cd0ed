// starter-at-exit PROGRAM [ARGS...]: a detached worker starts PROGRAM with
// ARGS with the system's process starter while this process exits, after the static
// objects made since main began have been destroyed, as a job's worker can
// when the launcher ends. Exit status 0 when the start succeeded, 1 when it
// did not, 3 when the worker gave no answer in time; a starter destroyed
// under the worker makes the process die instead.
#include "platform/process.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_exiting{false};
std::atomic<int> g_outcome{-1};
const char* g_program = nullptr;
std::vector<std::string> g_arguments;

void worker() {
    while (!g_exiting.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto program = moonvale::platform::ExecutableFile::open(g_program);
    const bool started =
        program && moonvale::platform::system_process_starter().start_with_input(*program, g_arguments, "") ==
                       moonvale::platform::StartOutcome::Started;
    g_outcome.store(started ? 0 : 1);
}

// Registered before the starter exists, so it runs after everything
// destroyed at exit that was made later.
void at_exit() {
    g_exiting.store(true);
    for (int i = 0; i < 10000 && g_outcome.load() < 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int outcome = g_outcome.load();
    std::_Exit(outcome < 0 ? 3 : outcome);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    g_program = argv[1];
    g_arguments.assign(argv + 2, argv + argc);
    std::atexit(at_exit);
    (void)moonvale::platform::system_process_starter();
    std::thread(worker).detach();
    return 0;
}
