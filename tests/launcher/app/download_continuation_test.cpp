// The launcher, built with a 4-second whole-call bound, installing a 4 MiB
// game from the development service at its built-in address, in network and
// mount namespaces of this test program's own: over a slow link whose calls
// end by their bound, a link that breaks replies off, services that answer
// ranges badly, a ticket that expires between calls, and an install folder
// on a file system too small for the game.

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/app/development_service.hpp"
#include "launcher/app/launcher_window.hpp"
#include "support/file_text.hpp"
#include "support/private_network.hpp"
#include "support/temporary_folder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <span>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <vector>

namespace moonvale::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path SERVICE = MOONVALE_GAME_SERVICE_PATH;
constexpr std::size_t GAME_SIZE = 4 * 1024 * 1024;

// Whether main() could enter network and mount namespaces of its own.
bool g_own_namespaces = false;

std::string game_bytes() {
    std::string bytes(GAME_SIZE, '\0');
    std::uint32_t state = 2463534242U;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

// The game takes about 9 s at this rate, so each 4-second call ends by its
// bound part way.
const std::string SLOW_RATE = "4mbit";

class DownloadContinuation : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!g_own_namespaces)
            GTEST_SKIP() << "no network and mount namespaces of our own (needs root)";
        const std::string game = read_whole_file(m_game);
        m_installed = folder.path() / "appdata" / "Moonvale Duels" / "installed" / "windows-x64" /
                      (to_lower_hex(sha256(
                           std::span(reinterpret_cast<const std::uint8_t*>(game.data()), game.size()))) +
                       ".exe");
        m_bin_request = "GET /releases/" + m_installed.stem().string() + ".bin ";
    }

    // The service with the game published and an account, its file replies
    // going wrong as the options say.
    void start_service(const std::vector<std::string>& options) {
        service =
            start_development_service(SERVICE, folder.path(), {6, m_game, m_game}, login,
                                      R"({"username":"range_player","password":"secret-ranges"})", options);
        ASSERT_TRUE(service);
        setenv("LOCALAPPDATA", (folder.path() / "appdata").c_str(), 1);
    }

    // The statuses the service answered the game's requests with, in order.
    std::vector<int> game_request_statuses() const {
        std::vector<int> statuses;
        std::istringstream lines(service->output());
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(m_bin_request))
                statuses.push_back(std::atoi(line.c_str() + m_bin_request.size()));
        }
        return statuses;
    }

    // Waits until the job is over: the ready view's "PLAY" (true) or the
    // sign-in form back with the job's message (false).
    static bool ends_ready(RunningLauncher& launcher) {
        for (int i = 0; i < 6000; ++i) {
            if (launcher.window.pixel_at(75, 385) == GOLD)
                return true;
            const auto field = launcher.window.pixel_at(400, 370);
            if (field == FIELD_FILL || field == FIELD_FILL_FOCUSED)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the job did not end";
        return false;
    }

    TemporaryFolder folder;
    std::filesystem::path m_game = folder.write("game.bin", game_bytes());
    std::unique_ptr<ChildProcess> service;
    std::filesystem::path login = folder.path() / "login.json";
    std::filesystem::path m_installed;
    std::string m_bin_request;
};

TEST_F(DownloadContinuation, CallsEndedByTheirBoundOnASlowLinkStillInstallTheGameIntact) {
    start_service({});
    const SlowLoopback slow(SLOW_RATE);
    ASSERT_TRUE(slow.applied()) << "tc could not slow the loopback link";
    RunningLauncher launcher(folder.path(), "--login-stdin", login);
    EXPECT_TRUE(ends_ready(launcher));
    const std::vector<int> statuses = game_request_statuses();
    ASSERT_GE(statuses.size(), 2U) << service->output();
    EXPECT_EQ(statuses.front(), 200);
    for (std::size_t i = 1; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], 206) << i;
    EXPECT_TRUE(read_whole_file(m_installed) == read_whole_file(m_game));
}

// Replies broken off by the link; each later one asks for the rest.
struct CutCase {
    const char* what;
    std::vector<std::string> options;
    std::vector<int> statuses;
    bool installs;
};

TEST_F(DownloadContinuation, RepliesBrokenOffAreContinuedWhileTheyBringTheDownloadFurther) {
    const CutCase cases[] = {
        {"a link cut three times", {"--cut-after", "1000000,1500000,700000"}, {200, 206, 206, 206}, true},
        {"no ranges, the second reply whole",
         {"--ranges", "ignored", "--cut-after", "1000000"},
         {200, 200},
         true},
        {"no ranges, every reply cut at the same byte",
         {"--ranges", "ignored", "--cut-after", "1000000,1000000,1000000"},
         {200, 200},
         false},
        {"a 206 from the wrong byte", {"--ranges", "shifted", "--cut-after", "1000000"}, {200, 206}, false},
        {"416 for the rest", {"--ranges", "refused", "--cut-after", "1000000"}, {200, 416}, false},
    };
    for (const CutCase& test : cases) {
        SCOPED_TRACE(test.what);
        start_service(test.options);
        {
            RunningLauncher launcher(folder.path(), "--login-stdin", login);
            EXPECT_EQ(ends_ready(launcher), test.installs);
            EXPECT_EQ(game_request_statuses(), test.statuses) << service->output();
            EXPECT_EQ(std::filesystem::exists(m_installed), test.installs);
            if (test.installs) {
                EXPECT_TRUE(read_whole_file(m_installed) == read_whole_file(m_game));
            }
            (void)launcher.process.stop();
        }
        (void)service->stop();
        std::filesystem::remove_all(folder.path() / "service");
        std::filesystem::remove_all(folder.path() / "appdata");
    }
}

// The first call runs out after 4 s; the ticket has lapsed by then.
TEST_F(DownloadContinuation, ATicketThatExpiresBetweenCallsEndsIt) {
    start_service({"--ticket-lifetime", "2"});
    const SlowLoopback slow(SLOW_RATE);
    ASSERT_TRUE(slow.applied()) << "tc could not slow the loopback link";
    RunningLauncher launcher(folder.path(), "--login-stdin", login);
    EXPECT_FALSE(ends_ready(launcher));
    EXPECT_EQ(game_request_statuses(), (std::vector<int>{200, 401})) << service->output();
    EXPECT_FALSE(std::filesystem::exists(m_installed));
}

// An install folder on a 1 MiB file system: the job ends before the game is
// asked for.
TEST_F(DownloadContinuation, TooLittleFreeSpaceEndsItBeforeTheDownload) {
    start_service({});
    const std::filesystem::path appdata = folder.path() / "appdata";
    std::filesystem::create_directories(appdata);
    ASSERT_EQ(::mount("moonvale-small", appdata.c_str(), "tmpfs", 0, "size=1m"), 0) << "tmpfs";
    {
        RunningLauncher launcher(folder.path(), "--login-stdin", login);
        EXPECT_FALSE(ends_ready(launcher));
        EXPECT_NE(service->output().find("GET /releases/windows-x64.json 200"), std::string::npos)
            << service->output();
        EXPECT_EQ(game_request_statuses(), std::vector<int>{}) << service->output();
        (void)launcher.process.stop();
    }
    EXPECT_EQ(::umount(appdata.c_str()), 0);
}

// The local ports of the launcher's connections to the service.
std::vector<std::string> connections_to_the_service() {
    std::istringstream lines(run_to_end("/usr/bin/ss", {"-Htn", "state", "established", "( dport = :47443 )"},
                                        {.leak_detection = false}));
    std::vector<std::string> ports;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string received, sent, local;
        if (columns >> received >> sent >> local)
            ports.push_back(local);
    }
    return ports;
}

// Escape and the close control while the rest of the game is being fetched
// after the first call ran out: the launcher ends at once with status 0 and
// nothing is installed.
TEST_F(DownloadContinuation, EscapeAndTheCloseControlEndItDuringAContinuedDownload) {
    start_service({});
    const SlowLoopback slow(SLOW_RATE);
    ASSERT_TRUE(slow.applied()) << "tc could not slow the loopback link";
    for (const bool close_control : {false, true}) {
        SCOPED_TRACE(close_control ? "close control" : "Escape");
        RunningLauncher launcher(folder.path(), "--login-stdin", login);
        // The first call ends by its bound and its connection with it; a
        // launcher that goes on opens a new one for the rest.
        std::string first;
        bool continued = false;
        for (int i = 0; i < 4000 && !continued; ++i) {
            const std::vector<std::string> ports = connections_to_the_service();
            if (first.empty() && !ports.empty())
                first = ports.front();
            continued =
                !first.empty() && std::ranges::any_of(ports, [&](const auto& port) { return port != first; });
            if (!continued)
                std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(first.empty()) << "the launcher never connected";
        ASSERT_TRUE(continued) << "the launcher did not go on after the first call";
        launcher.expect_quiet_end(close_control);
        EXPECT_FALSE(std::filesystem::exists(m_installed));
    }
}

} // namespace
} // namespace moonvale::testing

// Network and mount namespaces of our own, entered before the display
// starts: only loopback, and mounts no one else sees.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        moonvale::testing::g_own_namespaces =
            moonvale::testing::enter_private_network().empty() && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }
    return RUN_ALL_TESTS();
}
