// The launcher, built with a 4-second whole-call bound, installing a 4 MiB
// game from the development service at its built-in address, in network and
// mount namespaces of this test program's own: over a slow link whose calls
// end by their bound, a link that breaks replies off, services that answer
// ranges badly or differently, a ticket that expires between calls, an
// install folder on a file system too small for the game, launchers ended
// part way and started again, two launchers at once, a link taken away for
// a while or for good, and the memory a 128 MiB game costs.

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/app/development_service.hpp"
#include "launcher/app/launcher_window.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/updates/artifact_download.hpp"
#include "launcher/updates/part_schedule.hpp"
#include "launcher/updates/parts_record.hpp"
#include "support/file_text.hpp"
#include "support/private_network.hpp"
#include "support/temporary_folder.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <optional>
#include <sched.h>
#include <span>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <thread>
#include <vector>

namespace moonvale::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path SERVICE = MOONVALE_GAME_SERVICE_PATH;
constexpr std::size_t GAME_SIZE = 4 * 1024 * 1024;

// Whether main() could enter network and mount namespaces of its own.
bool g_own_namespaces = false;

std::string game_bytes(std::size_t size = GAME_SIZE) {
    std::string bytes(size, '\0');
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
        if (!g_own_namespaces) {
            GTEST_SKIP() << "no network and mount namespaces of our own (needs root)";
        }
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
            if (line.starts_with(m_bin_request)) {
                statuses.push_back(std::atoi(line.c_str() + m_bin_request.size()));
            }
        }
        return statuses;
    }

    // The game's requests as the service logged them: the status, then the
    // range asked for, if any ("206 bytes=1000-").
    std::vector<std::string> game_requests() const {
        std::vector<std::string> requests;
        std::istringstream lines(service->output());
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(m_bin_request)) {
                requests.push_back(line.substr(m_bin_request.size()));
            }
        }
        return requests;
    }

    std::filesystem::path kept_file() const {
        return m_installed.parent_path() / (m_installed.stem().string() + ".partial");
    }

    // Waits until the kept file holds at least that many bytes.
    bool wait_for_kept_bytes(std::uintmax_t bytes) const {
        for (int i = 0; i < 3000; ++i) {
            std::error_code error;
            if (std::filesystem::file_size(kept_file(), error) >= bytes && !error) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Writes the first bytes of the game as a kept file of an earlier
    // download, the byte at `changed` (if any) altered.
    void keep_game_start(std::size_t bytes, std::optional<std::size_t> changed = std::nullopt) const {
        std::string kept = read_whole_file(m_game).substr(0, bytes);
        if (changed) {
            kept[*changed] = static_cast<char>(kept[*changed] ^ 0x20);
        }
        std::filesystem::create_directories(kept_file().parent_path());
        std::ofstream(kept_file(), std::ios::binary) << kept;
    }

    void expect_installed_intact() const {
        EXPECT_TRUE(read_whole_file(m_installed) == read_whole_file(m_game));
        EXPECT_FALSE(std::filesystem::exists(kept_file()));
    }

    // Waits until the job is over: the ready view's "PLAY" (true) or the
    // sign-in form back with the job's message (false).
    static bool ends_ready(RunningLauncher& launcher) {
        for (int i = 0; i < 6000; ++i) {
            if (launcher.window.pixel_at(75, 385) == GOLD) {
                return true;
            }
            const auto field = launcher.window.pixel_at(400, 370);
            if (field == FIELD_FILL || field == FIELD_FILL_FOCUSED) {
                return false;
            }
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
    for (std::size_t i = 1; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i], 206) << i;
    }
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
        {"a 206 with its unit written Bytes",
         {"--ranges", "capitalised", "--cut-after", "1000000"},
         {200, 206},
         true},
        {"206 replies of at most 1 MiB each",
         {"--ranges", "capped", "--cut-after", "1000000"},
         {200, 206, 206, 206, 206},
         true},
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
        if (columns >> received >> sent >> local) {
            ports.push_back(local);
        }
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
            if (first.empty() && !ports.empty()) {
                first = ports.front();
            }
            continued =
                !first.empty() && std::ranges::any_of(ports, [&](const auto& port) { return port != first; });
            if (!continued) {
                std::this_thread::sleep_for(10ms);
            }
        }
        ASSERT_FALSE(first.empty()) << "the launcher never connected";
        ASSERT_TRUE(continued) << "the launcher did not go on after the first call";
        launcher.expect_quiet_end(close_control);
        EXPECT_FALSE(std::filesystem::exists(m_installed));
        // The next launcher would continue from what this one kept.
        std::filesystem::remove_all(folder.path() / "appdata");
    }
}

// A launcher ended part way through a download (killed, or by Escape)
// leaves what it received; the next one asks only for the rest.
TEST_F(DownloadContinuation, ALauncherEndedPartWayIsContinuedByTheNextWithTheRestOnly) {
    const SlowLoopback slow(SLOW_RATE);
    ASSERT_TRUE(slow.applied()) << "tc could not slow the loopback link";
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "Escape");
        start_service({});
        {
            RunningLauncher launcher(folder.path(), "--login-stdin", login);
            ASSERT_TRUE(wait_for_kept_bytes(1 << 20)) << service->output();
            if (killed) {
                ASSERT_EQ(::kill(static_cast<pid_t>(launcher.process.pid()), SIGKILL), 0);
                (void)launcher.process.wait(30s);
            } else {
                launcher.expect_quiet_end(false);
            }
        }
        const auto kept = std::filesystem::file_size(kept_file());
        EXPECT_GE(kept, 1U << 20);
        EXPECT_LT(kept, GAME_SIZE);
        EXPECT_EQ(std::filesystem::status(kept_file()).permissions() &
                      (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                       std::filesystem::perms::others_exec),
                  std::filesystem::perms::none);
        EXPECT_FALSE(std::filesystem::exists(m_installed));
        // The service logs a reply once it is over: when it notices that
        // the launcher has gone.
        for (int i = 0; i < 3000 && game_requests().empty(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        const std::size_t first_run = game_requests().size();
        ASSERT_EQ(first_run, 1U) << service->output();
        {
            RunningLauncher launcher(folder.path(), "--login-stdin", login);
            EXPECT_TRUE(ends_ready(launcher));
            const std::vector<std::string> requests = game_requests();
            ASSERT_GT(requests.size(), first_run) << service->output();
            EXPECT_EQ(requests[first_run], "206 bytes=" + std::to_string(kept) + "-");
            expect_installed_intact();
            (void)launcher.process.stop();
        }
        (void)service->stop();
        std::filesystem::remove_all(folder.path() / "service");
        std::filesystem::remove_all(folder.path() / "appdata");
    }
}

TEST_F(DownloadContinuation, AKeptFileWithAChangedByteEndsIntactAfterOneFreshDownload) {
    start_service({});
    keep_game_start(2 << 20, 12345);
    RunningLauncher launcher(folder.path(), "--login-stdin", login);
    EXPECT_TRUE(ends_ready(launcher));
    EXPECT_EQ(game_requests(), (std::vector<std::string>{"206 bytes=2097152-", "200"})) << service->output();
    expect_installed_intact();
}

// Room for the rest but not for the whole game: the kept bytes are
// finished where they lie.
TEST_F(DownloadContinuation, AKeptFileOnAFullFileSystemIsFinishedInPlace) {
    start_service({});
    const std::filesystem::path appdata = folder.path() / "appdata";
    std::filesystem::create_directories(appdata);
    ASSERT_EQ(::mount("moonvale-full", appdata.c_str(), "tmpfs", 0, "size=4608k"), 0) << "tmpfs";
    keep_game_start(3 << 20);
    struct statvfs space{};
    ASSERT_EQ(::statvfs(appdata.c_str(), &space), 0);
    EXPECT_LT(static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize, GAME_SIZE);
    {
        RunningLauncher launcher(folder.path(), "--login-stdin", login);
        EXPECT_TRUE(ends_ready(launcher));
        EXPECT_EQ(game_requests(), std::vector<std::string>{"206 bytes=3145728-"}) << service->output();
        expect_installed_intact();
        (void)launcher.process.stop();
    }
    EXPECT_EQ(::umount(appdata.c_str()), 0);
}

// The id of the launcher window that is not `other`, once there is one.
std::string another_launcher_window(const std::string& other) {
    for (int i = 0; i < 1000; ++i) {
        std::istringstream ids(
            run_to_end(XDOTOOL, {"search", "--onlyvisible", "--name", "^Quorl  \\|  Moonvale Duels$"}));
        for (std::string id; std::getline(ids, id);) {
            if (!id.empty() && id != other) {
                return id;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

// Two launchers on one install folder: one keeps the received bytes, the
// other holds its download in memory; both end with the game intact.
TEST_F(DownloadContinuation, TwoLaunchersOnOneInstallFolderBothEndIntact) {
    start_service({});
    const SlowLoopback slow(SLOW_RATE);
    ASSERT_TRUE(slow.applied()) << "tc could not slow the loopback link";
    // A short queue: behind a long one, filled by one launcher's download,
    // the other's sign-in and manifest would wait longer than this
    // launcher's 4-second call bound (a router shares its link more fairly).
    ASSERT_EQ(
        std::system(
            ("tc qdisc replace dev lo root tbf rate " + SLOW_RATE + " burst 70kb latency 20ms").c_str()),
        0);
    RunningLauncher first(folder.path(), "--login-stdin", login);
    ASSERT_TRUE(wait_for_kept_bytes(256 << 10)) << service->output();
    ChildProcess second_process(LAUNCHER, {"--login-stdin"}, launcher_options(folder.path(), login));
    const std::string second_id = another_launcher_window(first.id);
    ASSERT_FALSE(second_id.empty());
    // Side by side, so that neither hides the other's pixels.
    (void)run_to_end(XDOTOOL, {"windowmove", "--sync", second_id, "700", "0"});
    XWindow second_window(second_id);
    EXPECT_TRUE(ends_ready(first));
    bool second_ready = false;
    for (int i = 0; i < 6000 && !second_ready; ++i) {
        second_ready = second_window.pixel_at(75, 385) == GOLD;
        if (!second_ready) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_TRUE(second_ready);
    // Both asked for the whole game from its first byte.
    const std::vector<std::string> requests = game_requests();
    EXPECT_EQ(std::ranges::count(requests, "200"), 2) << service->output();
    expect_installed_intact();
    (void)second_process.stop();
}

// The loopback address, and with it every route to the service, taken
// away while the object lives (or until brought back).
class RouteAway {
  public:
    RouteAway() : m_away(std::system("ip addr del 127.0.0.1/8 dev lo") == 0) {}
    ~RouteAway() { bring_back(); }
    RouteAway(const RouteAway&) = delete;
    RouteAway& operator=(const RouteAway&) = delete;
    [[nodiscard]] bool away() const { return m_away; }
    void bring_back() {
        if (m_away) {
            m_away = std::system("ip addr add 127.0.0.1/8 dev lo") != 0;
        }
    }

  private:
    bool m_away;
};

TEST_F(DownloadContinuation, ALinkTakenAwayForSecondsMidDownloadStillInstalls) {
    start_service({});
    const SlowLoopback slow(SLOW_RATE);
    ASSERT_TRUE(slow.applied()) << "tc could not slow the loopback link";
    RunningLauncher launcher(folder.path(), "--login-stdin", login);
    ASSERT_TRUE(wait_for_kept_bytes(512 << 10)) << service->output();
    {
        RouteAway outage;
        ASSERT_TRUE(outage.away());
        std::this_thread::sleep_for(6s);
    }
    EXPECT_TRUE(ends_ready(launcher));
    expect_installed_intact();
}

// A link that never comes back ends the job (with "Cannot reach the update
// service.") after the call's bound and about 30 s of tries.
TEST_F(DownloadContinuation, ALinkThatNeverComesBackEndsTheJob) {
    start_service({});
    const SlowLoopback slow(SLOW_RATE);
    ASSERT_TRUE(slow.applied()) << "tc could not slow the loopback link";
    RunningLauncher launcher(folder.path(), "--login-stdin", login);
    ASSERT_TRUE(wait_for_kept_bytes(512 << 10)) << service->output();
    RouteAway outage;
    ASSERT_TRUE(outage.away());
    EXPECT_FALSE(ends_ready(launcher));
    outage.bring_back();
    EXPECT_EQ(game_requests(), std::vector<std::string>{"200"}) << service->output();
    EXPECT_FALSE(std::filesystem::exists(m_installed));
    EXPECT_TRUE(std::filesystem::exists(kept_file()));
}

// The peak resident memory of a running process, from the system's own
// account (VmHWM), in bytes.
std::uint64_t peak_memory(long long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    ADD_FAILURE() << "no VmHWM for " << pid;
    return 0;
}

// A game large enough to be fetched in several parts at once.
constexpr std::size_t PARTED_GAME_SIZE = 16 * 1024 * 1024;

// The bytes a logged request asked for ("206 bytes=A-B", "206 bytes=A-"),
// nullopt for one without a range.
std::optional<ByteSpan> asked_span(const std::string& request, std::uint64_t size) {
    const auto at = request.find("bytes=");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const std::string range = request.substr(at + 6);
    const auto dash = range.find('-');
    const std::uint64_t first = std::stoull(range.substr(0, dash));
    const std::string last = range.substr(dash + 1);
    return ByteSpan{first, last.empty() ? size : std::stoull(last) + 1};
}

class PartedDownload : public DownloadContinuation {
  protected:
    void SetUp() override {
        m_game = folder.write("parted-game.bin", game_bytes(PARTED_GAME_SIZE));
        DownloadContinuation::SetUp();
    }

    std::filesystem::path record_file() const {
        return m_installed.parent_path() / (m_installed.stem().string() + ".parts.partial");
    }

    // The spans the record beside the kept file names, nullopt without a
    // readable one.
    std::optional<ByteSpans> recorded_spans() const {
        std::error_code error;
        if (!std::filesystem::exists(record_file(), error)) {
            return std::nullopt;
        }
        return decode_parts_record(read_whole_file(record_file()), PARTED_GAME_SIZE);
    }

    // A launcher signed in from standard input ends at the ready view with
    // the game installed intact and no record of parts left beside it.
    void install_to_ready() {
        RunningLauncher launcher(folder.path(), "--login-stdin", login);
        const bool ready = ends_ready(launcher);
        EXPECT_TRUE(ready) << launcher.process.output();
        expect_installed_intact();
        EXPECT_FALSE(std::filesystem::exists(record_file()));
        (void)launcher.process.stop();
    }
};

// Services that serve ranges, or serve them grudgingly: each ends with the
// game installed intact. Where ranges are served, the parts asked for cover
// the game exactly once, several streams at a time.
TEST_F(PartedDownload, TheGameIsInstalledIntactWhateverTheServiceAllows) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool covered_once;
    };
    const Case cases[] = {
        {"ranges served", {}, true},
        {"ranges ignored", {"--ranges", "ignored"}, false},
        {"one connection at a time", {"--connections", "1"}, false},
        {"503 beyond two replies at once", {"--replies-at-once", "2"}, false},
        {"replies cut short", {"--cut-after", "1000000,1500000,700000,300000"}, false},
        {"206 replies of at most 1 MiB each", {"--ranges", "capped"}, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        start_service(test.options);
        install_to_ready();
        const std::vector<std::string> requests = game_requests();
        if (test.covered_once) {
            ByteSpans covered;
            std::uint64_t asked = 0;
            for (const auto& request : requests) {
                ASSERT_TRUE(request.starts_with("206 bytes=")) << request;
                const auto span = asked_span(request, PARTED_GAME_SIZE);
                ASSERT_TRUE(span) << request;
                EXPECT_LT(span->end, PARTED_GAME_SIZE + 1) << request;
                asked += span->length();
                add_span(covered, *span);
            }
            EXPECT_GE(requests.size(), 4U) << service->output();
            EXPECT_EQ(asked, PARTED_GAME_SIZE) << service->output();
            EXPECT_EQ(covered, (ByteSpans{{0, PARTED_GAME_SIZE}})) << service->output();
            // Each stream keeps its connection from part to part: the
            // service saw no more connections than streams (and the test's
            // own, which made the account), and fewer than the parts asked.
            std::size_t connections = 0;
            std::istringstream lines(service->output());
            for (std::string line; std::getline(lines, line);) {
                connections += line.starts_with("connection ") ? 1 : 0;
            }
            EXPECT_LE(connections, DOWNLOAD_STREAMS + 1) << service->output();
            EXPECT_LT(connections, requests.size()) << service->output();
        }
        (void)service->stop();
        std::filesystem::remove_all(folder.path() / "service");
        std::filesystem::remove_all(folder.path() / "appdata");
    }
}

// A launcher killed while several parts are in flight leaves them recorded
// beside the kept file; the next one asks only for the bytes the record does
// not name and installs the game intact.
TEST_F(PartedDownload, AKilledLauncherIsContinuedWithTheBytesNotRecordedOnly) {
    start_service({});
    std::optional<ByteSpans> recorded;
    {
        const SlowLoopback slow(SLOW_RATE);
        ASSERT_TRUE(slow.applied()) << "tc could not slow the loopback link";
        RunningLauncher launcher(folder.path(), "--login-stdin", login);
        for (int i = 0; i < 6000; ++i) {
            recorded = recorded_spans();
            if (recorded && !recorded->empty() && recorded->front().length() > 0 &&
                std::accumulate(recorded->begin(), recorded->end(), std::uint64_t{0},
                                [](std::uint64_t sum, const ByteSpan& span) {
                                    return sum + span.length();
                                }) >= (std::uint64_t{4} << 20)) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(launcher.process.pid()), SIGKILL), 0);
        (void)launcher.process.wait(30s);
    }
    recorded = recorded_spans();
    ASSERT_TRUE(recorded) << "no record beside the kept file";
    std::uint64_t kept = 0;
    for (const auto& span : *recorded) {
        kept += span.length();
    }
    ASSERT_GE(kept, std::uint64_t{4} << 20);
    ASSERT_LT(kept, PARTED_GAME_SIZE);
    for (int i = 0; i < 3000 && game_requests().size() < 4; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const std::size_t first_run = game_requests().size();
    EXPECT_GE(first_run, 4U) << "several parts in flight\n" << service->output();
    install_to_ready();
    const std::vector<std::string> requests = game_requests();
    ASSERT_GT(requests.size(), first_run) << service->output();
    ByteSpans covered = *recorded;
    for (std::size_t i = first_run; i < requests.size(); ++i) {
        const auto span = asked_span(requests[i], PARTED_GAME_SIZE);
        ASSERT_TRUE(span) << requests[i];
        add_span(covered, *span);
        for (const auto& held : *recorded) {
            EXPECT_TRUE(span->end <= held.first || held.end <= span->first) << requests[i];
        }
    }
    EXPECT_EQ(covered, (ByteSpans{{0, PARTED_GAME_SIZE}})) << service->output();
}

// A kept part with a changed byte: the check over the whole catches it, and
// one fresh download follows.
TEST_F(PartedDownload, ADamagedKeptPartEndsIntactAfterOneFreshDownload) {
    start_service({});
    std::string kept = read_whole_file(m_game);
    kept[(5 << 20) + 77] = static_cast<char>(kept[(5 << 20) + 77] ^ 0x01);
    std::filesystem::create_directories(kept_file().parent_path());
    std::ofstream(kept_file(), std::ios::binary) << kept.substr(0, 8 << 20);
    std::ofstream(record_file(), std::ios::binary)
        << encode_parts_record(PARTED_GAME_SIZE, {{0, 1 << 20}, {4 << 20, 8 << 20}});
    RunningLauncher launcher(folder.path(), "--login-stdin", login);
    EXPECT_TRUE(ends_ready(launcher));
    expect_installed_intact();
    std::uint64_t asked = 0;
    for (const auto& request : game_requests()) {
        const auto span = asked_span(request, PARTED_GAME_SIZE);
        ASSERT_TRUE(span) << request;
        asked += span->length();
    }
    EXPECT_EQ(asked, PARTED_GAME_SIZE - (5 << 20) + PARTED_GAME_SIZE) << service->output();
}

// Replies all cut after 100 000 bytes: the requests of all streams together
// stay within the bound of one per part and DOWNLOAD_CALL_LIMIT more, and
// the job ends.
TEST_F(PartedDownload, RequestsOfAllStreamsTogetherAreBounded) {
    std::string cuts = "100000";
    for (int i = 0; i < 400; ++i) {
        cuts += ",100000";
    }
    start_service({"--cut-after", cuts});
    RunningLauncher launcher(folder.path(), "--login-stdin", login);
    EXPECT_FALSE(ends_ready(launcher));
    EXPECT_FALSE(std::filesystem::exists(m_installed));
    const std::vector<std::string> requests = game_requests();
    std::vector<std::uint64_t> part_ends;
    for (const auto& request : requests) {
        const auto span = asked_span(request, PARTED_GAME_SIZE);
        ASSERT_TRUE(span) << request;
        if (std::ranges::find(part_ends, span->end) == part_ends.end()) {
            part_ends.push_back(span->end);
        }
    }
    EXPECT_GE(requests.size(), DOWNLOAD_CALL_LIMIT) << service->output();
    EXPECT_LE(requests.size(), DOWNLOAD_CALL_LIMIT + part_ends.size()) << service->output();
}

// Downloading and installing a 128 MiB game, and checking it for PLAY,
// cost the launcher far less than the game's size over the same launcher
// idle at its form: neither holds the file in memory.
TEST_F(DownloadContinuation, A128MiBGameIsDownloadedAndCheckedWithoutBeingHeldInMemory) {
    constexpr std::size_t LARGE = std::size_t{128} << 20;
    constexpr std::uint64_t ALLOWED = std::uint64_t{32} << 20;
    constexpr std::uint64_t CHECK_ALLOWED = std::uint64_t{16} << 20;
    m_game = folder.write("large-game.bin", game_bytes(LARGE));
    SetUp();
    start_service({});
    // AddressSanitizer keeps freed blocks aside up to its quarantine's size,
    // and a cache of them per thread (the download runs several): small
    // ones, so that what stays is what the launcher holds.
    const std::string sanitizer = "quarantine_size_mb=8:thread_local_quarantine_size_kb=64";
    std::uint64_t idle = 0;
    {
        RunningLauncher launcher(folder.path(), "", {}, sanitizer);
        ASSERT_TRUE(launcher.window.wait_for(400, 370, FIELD_FILL, 3000)) << "the form";
        std::this_thread::sleep_for(500ms);
        idle = peak_memory(launcher.process.pid());
        (void)launcher.process.stop();
    }
    RunningLauncher launcher(folder.path(), "--login-stdin", login, sanitizer);
    ASSERT_TRUE(ends_ready(launcher));
    const std::uint64_t installed = peak_memory(launcher.process.pid());
    EXPECT_TRUE(read_whole_file(m_installed) == read_whole_file(m_game));
    // These bytes are no program: PLAY checks them, cannot start them and
    // shows the form again.
    launcher.xdotool({"key", "Return"});
    bool form = false;
    for (int i = 0; i < 3000 && !form; ++i) {
        const auto field = launcher.window.pixel_at(400, 370);
        form = field == FIELD_FILL || field == FIELD_FILL_FOCUSED;
        if (!form) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_TRUE(form) << "the form after PLAY";
    const std::uint64_t played = peak_memory(launcher.process.pid());
    RecordProperty("idle_peak_kib", std::to_string(idle / 1024));
    RecordProperty("installed_peak_kib", std::to_string(installed / 1024));
    RecordProperty("played_peak_kib", std::to_string(played / 1024));
    EXPECT_LE(installed, idle + ALLOWED) << "idle " << idle / 1024 << " KiB, installed " << installed / 1024;
    // PLAY's check reads the whole file again: what it adds to the peak is
    // bounded on its own, far below the file's size.
    EXPECT_LE(played, installed + CHECK_ALLOWED)
        << "installed " << installed / 1024 << " KiB, played " << played / 1024;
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
