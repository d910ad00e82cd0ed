// A private Xvfb display for the whole test program: started before the
// first test, DISPLAY pointed at it, stopped after the last one.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

class XvfbDisplay final : public ::testing::Environment {
  public:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string fd = std::to_string(ends[1]);
        std::string program = "Xvfb";
        // -noreset: Xvfb would otherwise reset when its last client leaves,
        // and a launcher connecting in that moment would fail.
        std::vector<std::string> arguments{program,       "-displayfd", fd,    "-screen", "0",
                                           "1280x800x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawnp(&m_server, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        ASSERT_EQ(rc, 0) << "Xvfb could not be started";

        // The server writes its display number and a line feed once it accepts clients.
        std::string number;
        pollfd waiting{ends[0], POLLIN, 0};
        char c = 0;
        while (number.find('\n') == std::string::npos && poll(&waiting, 1, 10000) == 1 &&
               read(ends[0], &c, 1) == 1) {
            number += c;
        }
        close(ends[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb named no display";
        number.pop_back();
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }

    void TearDown() override {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }

  private:
    pid_t m_server = -1;
};

const auto* const DISPLAY_ENVIRONMENT = ::testing::AddGlobalTestEnvironment(new XvfbDisplay);

} // namespace
