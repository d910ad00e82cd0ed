#pragma once

// The development game service at the launcher's built-in address for the
// end-to-end tests (which run in a network namespace of their own, so
// nothing else listens there), and a slowed loopback link.

#include "support/child_process.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace moonvale::testing {

struct PublishedRelease {
    std::uint64_t launcher_build = 6;
    std::filesystem::path game;
    std::filesystem::path launcher;
};

// Publishes the release into folder/service, starts the service there on
// port 47443 with the extra options and creates the account whose login
// JSON is written to login. Null (after a test failure) when any step
// failed.
inline std::unique_ptr<ChildProcess>
start_development_service(const std::filesystem::path& service_program, const std::filesystem::path& folder,
                          const PublishedRelease& release, const std::filesystem::path& login,
                          const std::string& login_json, const std::vector<std::string>& options = {}) {
    using namespace std::chrono_literals;
    const std::filesystem::path data = folder / "service";
    (void)run_to_end(service_program,
                     {"publish", "--data", data.string(), "--secret-key", MOONVALE_DEV_RELEASE_SECRET_KEY,
                      "--version", "0.1.6", "--launcher-build", std::to_string(release.launcher_build),
                      "--game", release.game.string(), "--launcher", release.launcher.string()},
                     {.leak_detection = false});
    std::vector<std::string> arguments{"--data", data.string(),           "--cert", MOONVALE_DEV_SERVER_CERT,
                                       "--key",  MOONVALE_DEV_SERVER_KEY, "--port", "47443"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    auto service = std::make_unique<ChildProcess>(
        service_program, arguments,
        ChildOptions{.working_folder = folder, .errors_into_output = true, .leak_detection = false});
    for (int i = 0; i < 500 && service->output().find("listening on") == std::string::npos; ++i) {
        if (service->wait(10ms).has_value()) {
            break;
        }
    }
    if (service->output().find("listening on") == std::string::npos) {
        ADD_FAILURE() << "the service did not start: " << service->output();
        return nullptr;
    }
    std::ofstream(login) << login_json << "\n";
    const std::string registered =
        run_to_end("/usr/bin/curl",
                   {"--silent", "--cacert", MOONVALE_DEV_CA_CERT, "--output", "/dev/null", "--write-out",
                    "%{http_code}", "--data-binary", "@" + login.string(), "--header",
                    "Content-Type: application/json", "https://localhost:47443/register"},
                   {.leak_detection = false});
    if (registered != "200") {
        ADD_FAILURE() << "the account was not created: " << registered;
        return nullptr;
    }
    return service;
}

// Loopback of the test's own network namespace held to the rate (tc's
// notation, "1mbit") while the object lives. The bucket holds more than a
// loopback packet, which it could never pass.
class SlowLoopback {
  public:
    explicit SlowLoopback(const std::string& rate)
        : m_applied(std::system(
                        ("tc qdisc add dev lo root tbf rate " + rate + " burst 256kb latency 1s").c_str()) ==
                    0) {}
    ~SlowLoopback() {
        if (m_applied) {
            (void)std::system("tc qdisc del dev lo root");
        }
    }
    SlowLoopback(const SlowLoopback&) = delete;
    SlowLoopback& operator=(const SlowLoopback&) = delete;
    [[nodiscard]] bool applied() const { return m_applied; }

  private:
    bool m_applied;
};

} // namespace moonvale::testing
