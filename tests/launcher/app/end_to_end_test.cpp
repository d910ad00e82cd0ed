// The launcher executable against the development game service at its
// built-in address, in a network namespace of this test program's own (the
// address is fixed at build time, so nothing else may listen there): sign in
// from standard input, install the release, show PLAY, start the game; the
// self-update to a newer launcher build and the later hand-over to it; end
// the launcher in the middle of a download.

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/app/development_service.hpp"
#include "launcher/app/launcher_window.hpp"
#include "launcher/updates/release.hpp"
#include "support/file_text.hpp"
#include "support/private_network.hpp"
#include "support/process_state.hpp"
#include "support/scoped_environment.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace moonvale::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path SERVICE = MOONVALE_GAME_SERVICE_PATH;
const std::filesystem::path GAME = MOONVALE_GAME_STUB_PATH;
const std::filesystem::path NEXT_LAUNCHER = MOONVALE_NEXT_LAUNCHER_PATH;

// The development service with one published release and one account, and
// the launcher's install folder under a LOCALAPPDATA of the test's own.
// Whether main() could enter a network namespace of its own.
bool g_own_network = false;

class LauncherEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!g_own_network) {
            GTEST_SKIP() << "no network namespace of our own (needs root)";
        }
    }

    void start_service(std::uint64_t launcher_build, const std::filesystem::path& new_launcher) {
        service = start_development_service(SERVICE, folder.path(), {launcher_build, GAME, new_launcher},
                                            login, R"({"username":"e2e_player","password":"secret-e2e"})");
        ASSERT_TRUE(service);
        setenv("LOCALAPPDATA", (folder.path() / "appdata").c_str(), 1);
        setenv("MOONVALE_STUB_REPORT", report.c_str(), 1);
    }

    // The stand-in's report, once it has appeared (it is put in place by one rename).
    std::string wait_for_report() {
        std::string text;
        for (int i = 0; i < 1000 && text.empty(); ++i) {
            std::this_thread::sleep_for(10ms);
            text = read_whole_file(report);
        }
        return text;
    }

    // Where the launcher installs the program with these bytes.
    std::filesystem::path installed(const std::filesystem::path& program) const {
        const std::string bytes = read_whole_file(program);
        return folder.path() / "appdata" / "Moonvale Duels" / "installed" / "windows-x64" /
               (to_lower_hex(
                    sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) +
                ".exe");
    }

    TemporaryFolder folder;
    std::unique_ptr<ChildProcess> service;
    std::filesystem::path login = folder.path() / "login.json";
    std::filesystem::path report = folder.path() / "report.json";
};

TEST_F(LauncherEndToEnd, SignsInFromStandardInputInstallsTheGameAndPlays) {
    start_service(6, LAUNCHER);
    RunningLauncher launcher(folder.path(), "--login-stdin", login);
    // The signed-in view with its gold "PLAY" button.
    EXPECT_EQ(launcher.window.wait_for(75, 385, GOLD, 3000), GOLD) << "the ready view";
    EXPECT_TRUE(
        std::filesystem::exists(folder.path() / "appdata" / "Moonvale Duels" / "installed" / "windows-x64"));

    launcher.xdotool({"key", "Return"});
    EXPECT_EQ(launcher.process.wait(30s), 0) << "the launcher closes once the game runs";
    const std::string started = wait_for_report();
    EXPECT_NE(started.find("\"e2e_player\""), std::string::npos) << started;
    EXPECT_NE(started.find(R"(["--multiplayer","--ticket-stdin"])"), std::string::npos) << started;
    EXPECT_NE(started.find("\"executable\":\"" + installed(GAME).string() + "\""), std::string::npos)
        << "the game runs from its installed file: " << started;
}

// A key log named by the environment, as TLS debugging tools read it: the
// whole journey (sign-in, manifest, download) puts no secret of any of its
// TLS sessions there.
TEST_F(LauncherEndToEnd, WritesNoTlsSecretsToTheKeyLogFileTheEnvironmentNames) {
    start_service(6, LAUNCHER);
    const std::filesystem::path key_log = folder.path() / "tls-keys.log";
    const ScopedEnvironment key_log_variable("SSLKEYLOGFILE", key_log.string());
    RunningLauncher launcher(folder.path(), "--login-stdin", login);
    EXPECT_EQ(launcher.window.wait_for(75, 385, GOLD, 3000), GOLD) << "the ready view";
    launcher.xdotool({"key", "Escape"});
    EXPECT_EQ(launcher.process.wait(30s), 0);
    EXPECT_EQ(read_whole_file(key_log), "");
}

// Whether the process has ended (gone, or a zombie whose reaper is not us).
bool ended(std::int64_t pid) {
    const std::optional<char> state = process_state(pid);
    return !state || *state == 'Z';
}

bool wait_until_ended(std::int64_t pid) {
    for (int i = 0; i < 2000 && !ended(pid); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return ended(pid);
}

// The launcher window on the display and the process that shows it.
struct ShownWindow {
    std::string id;
    std::int64_t pid = 0;
    std::filesystem::path executable; // read through /proc: the bytes it runs
};

ShownWindow find_launcher_window() {
    ShownWindow shown;
    shown.id =
        run_to_end(XDOTOOL, {"search", "--sync", "--onlyvisible", "--name", "^Quorl  \\|  Moonvale Duels$"},
                   {.leak_detection = false});
    shown.id = shown.id.substr(0, shown.id.find('\n'));
    const std::string pid = run_to_end(XDOTOOL, {"getwindowpid", shown.id}, {.leak_detection = false});
    shown.pid = std::atoll(pid.c_str());
    shown.executable = "/proc/" + std::to_string(shown.pid) + "/exe";
    return shown;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// An OpenSSL configuration named by the environment that would load a
// module of someone else's into the launcher and leave it no algorithm to
// use. OpenSSL's own tool reads it and loads the module; the launcher never
// reads it: not during a sign-in with its download, and not at a start that
// first checks the installed release for a hand-over.
TEST_F(LauncherEndToEnd, ReadsNoOpenSslConfigurationTheEnvironmentNames) {
    start_service(6, LAUNCHER);
    const std::filesystem::path module = folder.path() / "modules" / "planted.so";
    std::filesystem::create_directories(module.parent_path());
    std::filesystem::copy_file(MOONVALE_PLANTED_MODULE, module);
    const std::filesystem::path mark = module.parent_path() / "planted-module-loaded";
    const std::filesystem::path config = folder.path() / "openssl.cnf";
    std::ofstream(config)
        << "openssl_conf = planted_init\n"
        << "[planted_init]\nalg_section = planted_algorithms\nproviders = planted_providers\n"
        << "[planted_algorithms]\ndefault_properties = fips=yes\n"
        << "[planted_providers]\nplanted = planted_provider\n"
        << "[planted_provider]\nmodule = " << module.string() << "\nactivate = 1\n";
    const ScopedEnvironment variable("OPENSSL_CONF", config.string());

    const auto tool = run_process("/usr/bin/openssl", {"sha256", login.string()}, {.leak_detection = false});
    ASSERT_TRUE(std::filesystem::exists(mark)) << "OpenSSL's tool reads the configuration: " << tool.err;
    std::filesystem::remove(mark);

    {
        RunningLauncher launcher(folder.path(), "--login-stdin", login);
        EXPECT_EQ(launcher.window.wait_for(75, 385, GOLD, 3000), GOLD) << "signed in and installed";
        launcher.xdotool({"key", "Escape"});
        EXPECT_EQ(launcher.process.wait(30s), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "appdata" / "Moonvale Duels" / "installed" /
                                        "windows-x64" / "1.json"));
    ChildProcess again(LAUNCHER, {}, launcher_options(folder.path()));
    (void)find_launcher_window(); // shown once the installed release was checked
    (void)again.stop();
    EXPECT_FALSE(std::filesystem::exists(mark));
}

// A release naming launcher build 7 whose launcher is the real newer build:
// the launcher installs it, hands it the session with "--resume" and closes;
// the newer launcher reaches PLAY without a second sign-in and starts the
// game. Started again without an argument, the old launcher hands over to
// the installed newer build instead of opening a window of its own.
TEST_F(LauncherEndToEnd, NewerLauncherBuildTakesOverTheSessionAndLaterStarts) {
    start_service(7, NEXT_LAUNCHER);
    ChildProcess launcher(LAUNCHER, {"--login-stdin"}, launcher_options(folder.path(), login));
    EXPECT_EQ(launcher.wait(30s), 0) << "the launcher closes after the self-update";

    const ShownWindow resumed = find_launcher_window();
    EXPECT_EQ(read_whole_file(resumed.executable), read_whole_file(NEXT_LAUNCHER)) << resumed.executable;
    std::error_code no_link;
    EXPECT_EQ(std::filesystem::read_symlink(resumed.executable, no_link), installed(NEXT_LAUNCHER))
        << "the newer launcher runs from its installed file";
    XWindow window(resumed.id);
    EXPECT_EQ(window.wait_for(75, 385, GOLD, 3000), GOLD) << "the newer launcher's ready view";
    EXPECT_EQ(count_of(service->output(), "POST /session "), 1u) << service->output();

    (void)run_to_end(XDOTOOL, {"key", "Return"}, {.leak_detection = false});
    EXPECT_TRUE(wait_until_ended(resumed.pid)) << "the newer launcher closes once the game runs";
    const std::string played = wait_for_report();
    EXPECT_NE(played.find("\"e2e_player\""), std::string::npos) << played;
    EXPECT_NE(played.find(R"(["--multiplayer","--ticket-stdin"])"), std::string::npos) << played;

    ChildProcess again(LAUNCHER, {}, launcher_options(folder.path()));
    EXPECT_EQ(again.wait(30s), 0) << "without the hand-over it would keep its own window open";
    EXPECT_EQ(again.output(), "");
    const ShownWindow handed_over = find_launcher_window();
    EXPECT_EQ(read_whole_file(handed_over.executable), read_whole_file(NEXT_LAUNCHER))
        << handed_over.executable;
    EXPECT_NE(handed_over.pid, resumed.pid);
    if (handed_over.pid > 0) {
        ::kill(static_cast<pid_t>(handed_over.pid), SIGTERM);
        EXPECT_TRUE(wait_until_ended(handed_over.pid));
    }
}

// A validly signed release that names this very build as launcher build 7:
// the launcher does not restart into the same program but shows the
// sign-in form again (with its message), and a later start opens its own
// window instead of handing over to itself.
TEST_F(LauncherEndToEnd, ALauncherThatIsNotReallyNewerIsNeitherStartedNorHandedOverTo) {
    start_service(7, LAUNCHER);
    ChildProcess launcher(LAUNCHER, {"--login-stdin"}, launcher_options(folder.path(), login));
    const ShownWindow shown = find_launcher_window();
    XWindow window(shown.id);
    // The job is over once the form is back.
    std::optional<Rgb> field;
    for (int i = 0; i < 2000 && field != FIELD_FILL && field != FIELD_FILL_FOCUSED; ++i) {
        std::this_thread::sleep_for(10ms);
        field = window.pixel_at(400, 370);
    }
    EXPECT_TRUE(field == FIELD_FILL || field == FIELD_FILL_FOCUSED) << "the sign-in form";
    EXPECT_FALSE(launcher.wait(0ms).has_value()) << "the launcher keeps its window";
    EXPECT_EQ(read_whole_file(shown.executable), read_whole_file(LAUNCHER));
    EXPECT_EQ(count_of(service->output(), "GET /releases/windows-x64.json "), 1u) << service->output();
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "appdata" / "Moonvale Duels" / "installed" /
                                        "windows-x64" / "1.json"));
    (void)launcher.stop();

    ChildProcess again(LAUNCHER, {}, launcher_options(folder.path()));
    const ShownWindow own = find_launcher_window();
    EXPECT_FALSE(again.wait(0ms).has_value()) << "it opened its own window and did not hand over";
    EXPECT_EQ(read_whole_file(own.executable), read_whole_file(LAUNCHER));
    (void)again.stop();
}

// Whether the window shows the progress view with a known fraction: the
// percentage below the bar is drawn in gold, and neither the "Login" button
// of the form nor the "PLAY" button of the ready view is there.
bool shows_download_progress(XWindow& window) {
    if (window.pixel_at(150, 480) == GOLD || window.pixel_at(300, 420) == GOLD) {
        return false;
    }
    for (int y = 372; y <= 384; ++y) {
        for (int x = 70; x <= 84; ++x) {
            if (window.pixel_at(x, y) == GOLD) {
                return true;
            }
        }
    }
    return false;
}

// While the game is really being downloaded, Escape and the window's close
// control both end the launcher at once with exit status 0; the download
// never completes, so the game is not installed.
// The next release changes the game: the launcher started again downloads
// the patch the service made from the installed game, not the whole game,
// and PLAY starts the new game.
TEST_F(LauncherEndToEnd, TheNextReleaseArrivesAsAPatch) {
    // A bound, not a figure: this publish makes patches of the game and of
    // the launcher (tens of MiB in the sanitizer build), which takes the
    // sanitizer build of the service about 12 s on a loaded machine.
    constexpr std::chrono::seconds PATCHED_PUBLISH_LIMIT{120};
    start_service(6, LAUNCHER);
    {
        RunningLauncher first(folder.path(), "--login-stdin", login);
        ASSERT_EQ(first.window.wait_for(75, 385, GOLD, 3000), GOLD) << "the first release's ready view";
        first.xdotool({"key", "Return"});
        ASSERT_EQ(first.process.wait(30s), 0);
    }
    (void)wait_for_report();
    std::filesystem::remove(report);

    // The same stand-in with a few bytes more: still a program that runs.
    const std::filesystem::path next_game = folder.path() / "next-game";
    std::filesystem::copy_file(GAME, next_game);
    std::ofstream(next_game, std::ios::app | std::ios::binary) << "the next build of the stand-in game\n";
    std::filesystem::permissions(next_game, std::filesystem::perms::owner_all);
    const std::filesystem::path data = folder.path() / "service";
    const std::string published = run_to_end(
        SERVICE,
        {"publish", "--data", data.string(), "--secret-key", MOONVALE_DEV_RELEASE_SECRET_KEY, "--version",
         "0.1.7", "--launcher-build", "6", "--game", next_game.string(), "--launcher", LAUNCHER.string()},
        {.errors_into_output = true, .leak_detection = false}, PATCHED_PUBLISH_LIMIT);
    ASSERT_NE(published.find("published revision 2"), std::string::npos) << published;
    const auto envelope = parse_envelope(read_whole_file(data / "releases" / "windows-x64.json"));
    ASSERT_TRUE(envelope);
    const auto release = parse_release(envelope->payload);
    ASSERT_TRUE(release);
    ASSERT_FALSE(release->game.patches.empty());
    const std::string patch_request = "GET /releases/" + release->game.patches[0].sha256 + ".bin ";

    RunningLauncher again(folder.path(), "--login-stdin", login);
    EXPECT_EQ(again.window.wait_for(75, 385, GOLD, 3000), GOLD) << "the next release's ready view";
    EXPECT_EQ(count_of(service->output(), patch_request), 1u) << service->output();
    EXPECT_EQ(count_of(service->output(), "GET /releases/" + release->game.sha256 + ".bin"), 0u)
        << service->output();
    EXPECT_EQ(read_whole_file(installed(next_game)), read_whole_file(next_game));

    again.xdotool({"key", "Return"});
    EXPECT_EQ(again.process.wait(30s), 0);
    const std::string started = wait_for_report();
    EXPECT_NE(started.find("\"executable\":\"" + installed(next_game).string() + "\""), std::string::npos)
        << started;
}

TEST_F(LauncherEndToEnd, EscapeAndTheCloseControlEndItDuringADownload) {
    start_service(6, LAUNCHER);
    // The stand-in game then takes about a minute to download.
    const SlowLoopback slow("1mbit");
    ASSERT_TRUE(slow.applied()) << "tc could not slow the loopback link";
    const std::string game = read_whole_file(GAME);
    const std::string game_name =
        to_lower_hex(sha256(std::span(reinterpret_cast<const std::uint8_t*>(game.data()), game.size()))) +
        ".exe";
    const std::filesystem::path installed =
        folder.path() / "appdata" / "Moonvale Duels" / "installed" / "windows-x64" / game_name;
    for (const bool close_control : {false, true}) {
        SCOPED_TRACE(close_control ? "close control" : "Escape");
        RunningLauncher launcher(folder.path(), "--login-stdin", login);
        bool downloading = false;
        for (int poll = 0; poll < 3000 && !downloading; ++poll) {
            downloading = shows_download_progress(launcher.window);
            if (!downloading) {
                std::this_thread::sleep_for(10ms);
            }
        }
        ASSERT_TRUE(downloading) << "the download never showed its progress";
        launcher.expect_quiet_end(close_control);
        EXPECT_FALSE(std::filesystem::exists(installed)) << "the download had not finished";
    }
}

} // namespace
} // namespace moonvale::testing

// A network namespace of its own with only loopback up, entered before the
// display starts.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        moonvale::testing::g_own_network = moonvale::testing::enter_private_network().empty();
    }
    return RUN_ALL_TESTS();
}
