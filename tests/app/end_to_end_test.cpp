// The launcher executable against the development game service at its
// built-in address, in a network namespace of this test program's own (the
// address is fixed at build time, so nothing else may listen there): sign in
// from standard input, install the release, show PLAY, start the game.

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/child_process.hpp"
#include "app/x_window.hpp"

namespace moonvale::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path SERVICE = MOONVALE_GAME_SERVICE_PATH;
const std::filesystem::path GAME = MOONVALE_GAME_STUB_PATH;

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LauncherEndToEnd, SignsInFromStandardInputInstallsTheGameAndPlays) {
    TestFolder folder;
    const std::filesystem::path data = folder.path / "service";
    (void)run_to_end(SERVICE, {"publish", "--data", data.string(), "--secret-key", MOONVALE_DEV_RELEASE_SECRET_KEY,
                               "--version", "0.1.6", "--launcher-build", "6", "--game", GAME.string(), "--launcher",
                               LAUNCHER.string()});
    ChildProcess service(SERVICE, {"--data", data.string(), "--cert", MOONVALE_DEV_SERVER_CERT, "--key",
                                   MOONVALE_DEV_SERVER_KEY, "--port", "47443"},
                         folder.path);
    for (int i = 0; i < 500 && service.output().find("listening on") == std::string::npos; ++i) {
        ASSERT_FALSE(service.wait(10ms).has_value()) << service.output();
    }
    ASSERT_NE(service.output().find("listening on"), std::string::npos);

    const std::filesystem::path login = folder.path / "login.json";
    std::ofstream(login) << R"({"username":"e2e_player","password":"secret-e2e"})" << "\n";
    const std::string registered =
        run_to_end("/usr/bin/curl", {"--silent", "--cacert", MOONVALE_DEV_CA_CERT, "--output", "/dev/null",
                                     "--write-out", "%{http_code}", "--data-binary", "@" + login.string(), "--header",
                                     "Content-Type: application/json", "https://localhost:47443/register"});
    ASSERT_EQ(registered, "200");

    setenv("LOCALAPPDATA", (folder.path / "appdata").c_str(), 1);
    setenv("MOONVALE_STUB_REPORT", (folder.path / "report.json").c_str(), 1);
    RunningLauncher launcher(folder.path, "--login-stdin", login);
    // The signed-in view with its gold "PLAY" button.
    EXPECT_EQ(launcher.window.wait_for(75, 385, GOLD, 3000), GOLD) << "the ready view";
    EXPECT_TRUE(std::filesystem::exists(folder.path / "appdata" / "Moonvale Duels" / "installed" / "windows-x64"));

    launcher.xdotool({"key", "Return"});
    EXPECT_EQ(launcher.process.wait(30s), 0) << "the launcher closes once the game runs";
    std::string report;
    for (int i = 0; i < 500 && report.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        report = read_file(folder.path / "report.json");
    }
    EXPECT_NE(report.find("\"e2e_player\""), std::string::npos) << report;
    EXPECT_NE(report.find("--multiplayer"), std::string::npos) << report;
    EXPECT_NE(report.find("--ticket-stdin"), std::string::npos) << report;
}

} // namespace
} // namespace moonvale::testing

// A network namespace of its own with only loopback up, entered before the
// display starts.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests) && (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0)) {
        return 1;
    }
    return RUN_ALL_TESTS();
}
