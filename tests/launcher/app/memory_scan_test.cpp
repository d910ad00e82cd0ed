// The real launcher signs in against the development game service at its
// built-in address (in a network namespace of this program's own), and a
// scan of its whole writable memory at the ready view then finds no piece
// of the password and no piece of the ticket but the one copy that the
// ready view's record holds: after a sign-in through the form (with
// "Remember me", into gnome-keyring on a private D-Bus session), after a
// saved-login start, after "--login-stdin" and after "--resume". The
// password is full of quotation marks and backslashes, which JSON escapes.
// The ticket is learnt afterwards from the game that PLAY starts.

#include "launcher/app/launcher_window.hpp"
#include "support/file_text.hpp"
#include "support/private_network.hpp"
#include "support/process_memory.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace moonvale::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path SERVICE = MOONVALE_GAME_SERVICE_PATH;
const std::filesystem::path TICKET_KEEPER = MOONVALE_TICKET_KEEPER_PATH;
const std::filesystem::path WITH_KEYRING = MOONVALE_WITH_KEYRING;

const std::string USERNAME = "scan_player";
// Every 8 bytes of it hold a quotation mark or a backslash, so that no piece
// of the escaped form is a piece of the password itself.
const std::string PASSWORD = R"(q"w"e"r"t"y"u\i\o\p\a"s"d\f\g"h"j\k\l"z"x"c\v\b"n"m)";

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

bool g_own_network = false;

// A D-Bus session with an unlocked gnome-keyring for as long as it lives;
// the launchers started meanwhile find it through the environment.
class KeyringSession {
  public:
    explicit KeyringSession(const std::filesystem::path& folder)
        : m_address_file(folder / "bus-address"), m_hold(folder / "keyring-hold") {
        EXPECT_EQ(::mkfifo(m_hold.c_str(), 0600), 0);
        // Read and write: the open does not wait, and the session's reader
        // finds a writer until this end is closed.
        m_hold_fd = ::open(m_hold.c_str(), O_RDWR | O_CLOEXEC);
        m_session = std::make_unique<ChildProcess>(
            WITH_KEYRING,
            std::vector<std::string>{
                "sh", "-c",
                R"(printf %s "$DBUS_SESSION_BUS_ADDRESS" >"$0.part" && mv "$0.part" "$0" && )"
                "exec cat >/dev/null",
                m_address_file.string()},
            ChildOptions{.input_file = m_hold, .leak_detection = false});
        for (int i = 0; i < 1000 && !std::filesystem::exists(m_address_file); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        address = read_whole_file(m_address_file);
        if (!address.empty()) {
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        }
    }
    ~KeyringSession() {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (m_hold_fd >= 0) {
            ::close(m_hold_fd);
        }
        EXPECT_EQ(m_session->wait(20s), 0) << m_session->output();
    }
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    std::string address;

  private:
    std::filesystem::path m_address_file;
    std::filesystem::path m_hold;
    int m_hold_fd = -1;
    std::unique_ptr<ChildProcess> m_session;
};

class LauncherMemoryScan : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!g_own_network) {
            GTEST_SKIP() << "no network namespace of our own (needs root)";
        }
        const std::filesystem::path data = folder.path() / "service";
        (void)run_to_end(SERVICE,
                         {"publish", "--data", data.string(), "--secret-key", MOONVALE_DEV_RELEASE_SECRET_KEY,
                          "--version", "0.1.6", "--launcher-build", "6", "--game", TICKET_KEEPER.string(),
                          "--launcher", LAUNCHER.string()},
                         {.leak_detection = false});
        service = std::make_unique<ChildProcess>(
            SERVICE,
            std::vector<std::string>{"--data", data.string(), "--cert", MOONVALE_DEV_SERVER_CERT, "--key",
                                     MOONVALE_DEV_SERVER_KEY, "--port", "47443"},
            launcher_options(folder.path()));
        for (int i = 0; i < 500 && service->output().find("listening on") == std::string::npos; ++i) {
            ASSERT_FALSE(service->wait(10ms).has_value()) << service->output();
        }
        ASSERT_NE(service->output().find("listening on"), std::string::npos);

        std::ofstream(login_line) << R"({"username":")" << USERNAME << R"(","password":")"
                                  << escaped(PASSWORD) << "\"}\n";
        const std::string registered =
            run_to_end("/usr/bin/curl",
                       {"--silent", "--cacert", MOONVALE_DEV_CA_CERT, "--output", resume_line.string(),
                        "--write-out", "%{http_code}", "--data-binary", "@" + login_line.string(), "--header",
                        "Content-Type: application/json", "https://localhost:47443/register"},
                       {.leak_detection = false});
        ASSERT_EQ(registered, "200");
        std::ofstream(resume_line, std::ios::app) << "\n";
        setenv("LOCALAPPDATA", (folder.path() / "appdata").c_str(), 1);
        setenv("MOONVALE_KEPT_LINE", kept_line.c_str(), 1);
    }

    // At the ready view: the pieces of the password, raw and escaped, and
    // the hex runs; then PLAY, which hands the held ticket to the game and
    // ends the launcher. Returns the ticket.
    struct Seen {
        std::size_t password_pieces = 0;
        std::size_t ticket_pieces = 0;
        std::string ticket;
    };
    Seen scan_at_ready_view_then_play(RunningLauncher& launcher) {
        Seen seen;
        EXPECT_EQ(launcher.window.wait_for(75, 385, GOLD, 3000), GOLD) << "the ready view";
        const MemoryScan scan = scan_process_memory(launcher.process.pid(), {PASSWORD, escaped(PASSWORD)});
        EXPECT_TRUE(scan.read_any);
        seen.password_pieces = scan.pieces.at(0) + scan.pieces.at(1);

        std::filesystem::remove(kept_line);
        launcher.xdotool({"key", "Return"});
        EXPECT_EQ(launcher.process.wait(30s), 0) << "the launcher closes once the game runs";
        std::string line;
        for (int i = 0; i < 1000 && line.empty(); ++i) {
            std::this_thread::sleep_for(10ms);
            line = read_whole_file(kept_line);
        }
        const std::string key = R"("ticket":")";
        const auto at = line.find(key);
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos && line.size() >= at + key.size() + 64) {
            seen.ticket = line.substr(at + key.size(), 64);
            seen.ticket_pieces = count_pieces(scan.hex_runs, seen.ticket);
        }
        return seen;
    }

    TemporaryFolder folder;
    std::unique_ptr<ChildProcess> service;
    std::filesystem::path login_line = folder.path() / "login.json";
    std::filesystem::path resume_line = folder.path() / "resume.json";
    std::filesystem::path kept_line = folder.path() / "kept.json";
};

// Through the form with "Remember me" ticked, then a start that signs in
// with the login saved in the keyring.
TEST_F(LauncherMemoryScan, FormSignInAndSavedLoginStartKeepOnlyTheHeldTicket) {
    KeyringSession keyring(folder.path());
    ASSERT_FALSE(keyring.address.empty()) << "no D-Bus session with gnome-keyring";
    {
        SCOPED_TRACE("form");
        RunningLauncher launcher(folder.path(), "");
        ASSERT_EQ(launcher.window.wait_for(400, 285, FIELD_FILL_FOCUSED), FIELD_FILL_FOCUSED);
        launcher.xdotool({"type", USERNAME});
        launcher.xdotool({"key", "Tab"});
        launcher.xdotool({"type", PASSWORD});
        launcher.xdotool({"key", "Return"});
        const Seen seen = scan_at_ready_view_then_play(launcher);
        EXPECT_EQ(seen.password_pieces, 0u);
        EXPECT_EQ(seen.ticket_pieces, 1u) << seen.ticket;
    }
    {
        SCOPED_TRACE("saved login");
        RunningLauncher launcher(folder.path(), "");
        const Seen seen = scan_at_ready_view_then_play(launcher);
        EXPECT_EQ(seen.password_pieces, 0u);
        EXPECT_EQ(seen.ticket_pieces, 1u) << seen.ticket;
    }
}

TEST_F(LauncherMemoryScan, StandardInputModesKeepOnlyTheHeldTicket) {
    const std::string given = read_whole_file(resume_line);
    struct Case {
        const char* argument;
        std::filesystem::path line;
    };
    for (const Case& c : {Case{"--login-stdin", login_line}, Case{"--resume", resume_line}}) {
        SCOPED_TRACE(c.argument);
        RunningLauncher launcher(folder.path(), c.argument, c.line);
        const Seen seen = scan_at_ready_view_then_play(launcher);
        EXPECT_EQ(seen.password_pieces, 0u);
        EXPECT_EQ(seen.ticket_pieces, 1u) << seen.ticket;
        if (c.argument == std::string("--resume")) {
            EXPECT_NE(given.find(seen.ticket), std::string::npos)
                << "the session handed over is the one played";
        }
    }
}

} // namespace
} // namespace moonvale::testing

// A network namespace of its own with only loopback up, entered before the
// display starts and before any D-Bus session does.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        moonvale::testing::g_own_network = moonvale::testing::enter_private_network().empty();
    }
    return RUN_ALL_TESTS();
}
