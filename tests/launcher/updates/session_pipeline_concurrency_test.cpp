#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "manifest_signing.hpp"
#include "signing_key.hpp"
#include "support/pipeline_world.hpp"
#include "support/process_state.hpp"
#include "support/stub_report.hpp"
#include "support/test_bytes.hpp"

#include <array>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>

namespace moonvale {
namespace {

using testing::PipelineWorld;

std::string key_hex(const Ed25519PublicKey& key) {
    return to_lower_hex(key);
}

// Two launcher processes run their pipelines on one install folder at the
// same time; each downloads or finds the game and both end ready, leaving
// whole files and no temporary ones.
TEST(Concurrency, TwoLaunchersOnOneInstallFolderBothEndReady) {
    PipelineWorld world;
    std::string big(6 * 1024 * 1024, '\0');
    std::mt19937 random(42);
    for (char& c : big) {
        c = static_cast<char>(random());
    }
    testing::write_whole_file(world.game, big);
    ASSERT_TRUE(world.start());
    std::filesystem::create_directories(world.install);

    const auto config = world.service.config();
    const auto ca = world.root.path() / "ca.pem";
    testing::write_whole_file(ca, config.ca_pem);
    const std::vector<std::string> arguments{
        world.install.string(), config.base_url,     ca.string(), key_hex(world.service.release_key()),
        world.session.username, world.session.ticket};
    testing::ChildProcess first(MOONVALE_PIPELINE_RUNNER, arguments,
                                {.error_file = world.root.path() / "first.log"});
    testing::ChildProcess second(MOONVALE_PIPELINE_RUNNER, arguments,
                                 {.error_file = world.root.path() / "second.log"});
    const auto first_lines = first.read_lines(std::chrono::seconds(120));
    const auto second_lines = second.read_lines(std::chrono::seconds(120));
    EXPECT_EQ(first.wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(second.wait(std::chrono::seconds(10)), 0);

    for (const auto& lines : {first_lines, second_lines}) {
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Status(Checking for updates, 0.00)");
        EXPECT_EQ(lines[1], "Status(Verifying game files, 0.00)");
        EXPECT_EQ(lines.back(), "Ready(pibwick, 0.1.6)");
    }
    const auto release =
        open_envelope(testing::read_whole_file(world.install / "1.json"), world.service.release_key());
    ASSERT_TRUE(release.has_value());
    EXPECT_TRUE(artifact_matches(release->game, world.installed(world.game)));
    for (const auto& entry : std::filesystem::directory_iterator(world.install)) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

// What two launcher processes racing on one install folder printed, and
// what the program each of them started read.
struct Race {
    std::array<testing::Lines, 2> lines;
    std::array<std::optional<nlohmann::json>, 2> reports;
    std::array<std::string, 2> errors;
    // The launcher's output and its standard error, for a failure's message.
    [[nodiscard]] std::string trace(std::size_t k) const {
        std::string text = "launcher " + std::to_string(k) + ":";
        for (const auto& line : lines[k]) {
            text += "\n  " + line;
        }
        return text + "\n" + errors[k];
    }
};

// Both launchers run the same job on one folder at once; between the check
// and the start of the program each starts, both put their identical copies
// over its name, as their downloads finishing at that moment do (the
// runner's --raced).
Race race_two_launchers(const PipelineWorld& world) {
    const auto config = world.service.config();
    const auto ca = world.root.path() / "ca.pem";
    testing::write_whole_file(ca, config.ca_pem);
    std::vector<std::unique_ptr<testing::ChildProcess>> launchers;
    for (const char* name : {"first", "second"}) {
        const std::string folder = (world.root.path() / name).string();
        launchers.push_back(std::make_unique<testing::ChildProcess>(
            MOONVALE_PIPELINE_RUNNER,
            std::vector<std::string>{world.install.string(), config.base_url, ca.string(),
                                     key_hex(world.service.release_key()), world.session.username,
                                     world.session.ticket, "--raced", folder + ".json",
                                     (world.root.path() / "meeting").string()},
            testing::ChildOptions{.error_file = folder + ".log"}));
    }
    Race race;
    for (std::size_t k = 0; k < launchers.size(); ++k) {
        race.lines[k] = launchers[k]->read_lines(std::chrono::seconds(120));
        EXPECT_EQ(launchers[k]->wait(std::chrono::seconds(10)), 0);
    }
    for (std::size_t k = 0; k < launchers.size(); ++k) {
        race.reports[k] =
            testing::wait_for_stub_report(world.root.path() / (k == 0 ? "first.json" : "second.json"));
        if (race.reports[k]) {
            EXPECT_TRUE(testing::wait_until_process_gone(race.reports[k]->value("pid", std::int64_t{0})));
        }
    }
    return race;
}

// Both take the same self-update and both hand over to the newer launcher
// with the session, though each found its checked file replaced by the
// other's copy just before the start.
TEST(Concurrency, TwoLaunchersTakingOneSelfUpdateBothHandOver) {
    PipelineWorld world;
    const auto stand_in = world.root.path() / "new-launcher";
    std::filesystem::copy_file(MOONVALE_GAME_STUB, stand_in);
    world.launcher = stand_in;
    ASSERT_TRUE(world.start(7));
    std::filesystem::create_directories(world.install);

    const Race race = race_two_launchers(world);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(race.trace(k));
        ASSERT_FALSE(race.lines[k].empty());
        EXPECT_EQ(race.lines[k].back(), "Exit");
        ASSERT_TRUE(race.reports[k].has_value()) << "the newer launcher did not run";
        EXPECT_EQ(race.reports[k]->value("user", ""), "pibwick");
        EXPECT_EQ(race.reports[k]->value("arguments", nlohmann::json()), nlohmann::json::array({"--resume"}));
        // The other launcher's copy may have taken the name while it ran.
        EXPECT_EQ(race.reports[k]->value("executable", "").rfind(world.installed(stand_in).string(), 0), 0u);
    }
}

// Both end ready and both start the game from PLAY, under the same race.
TEST(Concurrency, TwoLaunchersPlayingOneGameBothStartIt) {
    PipelineWorld world;
    std::filesystem::copy_file(MOONVALE_GAME_STUB, world.game,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(world.start());
    std::filesystem::create_directories(world.install);

    const Race race = race_two_launchers(world);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(race.trace(k));
        ASSERT_GE(race.lines[k].size(), 2u);
        EXPECT_EQ(race.lines[k][race.lines[k].size() - 2], "Ready(pibwick, 0.1.6)");
        EXPECT_EQ(race.lines[k].back(), "Played");
        ASSERT_TRUE(race.reports[k].has_value()) << "the game did not run";
        EXPECT_EQ(race.reports[k]->value("user", ""), "pibwick");
        EXPECT_EQ(race.reports[k]->value("arguments", nlohmann::json()),
                  nlohmann::json::array({"--multiplayer", "--ticket-stdin"}));
    }
}

// Opened once, by whichever comes first; waited for at most a minute.
class Gate {
  public:
    void open() {
        {
            const std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_opened.notify_all();
    }
    [[nodiscard]] bool wait() {
        std::unique_lock guard(m_lock);
        return m_opened.wait_for(guard, std::chrono::minutes(1), [this] { return m_open; });
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Calls `arrived` at the first status with the label, on the pipeline's
// thread, before that pipeline goes on.
class StatusHook final : public EventSink {
  public:
    StatusHook(Message label, std::function<void()> arrived)
        : m_label(label), m_arrived(std::move(arrived)) {}
    bool send(JobEvent event) override {
        const auto* status = std::get_if<event::Status>(&event);
        if (status != nullptr && status->text == m_label && m_arrived) {
            std::exchange(m_arrived, nullptr)();
        }
        return true;
    }

  private:
    Message m_label;
    std::function<void()> m_arrived;
};

// One launcher installs an older release than another on the same folder
// and bounds the folder while the other's install is under way: the other
// checks a large game that lies in the folder without a manifest yet (its
// download finished just before a crash), and the bound must leave it
// alone, so that the other ends ready with its game in place.
TEST(Concurrency, TheBoundOfAnOlderInstallLeavesARunningInstallsGame) {
    PipelineWorld world;
    const auto served = world.root.path() / "served.json";
    ASSERT_TRUE(world.service.publish("0.1.6", 6, world.game, world.launcher));
    const std::string older =
        testing::read_whole_file(world.service.data() / "releases" / "windows-x64.json");
    testing::write_whole_file(served, older);
    ASSERT_TRUE(world.service.start({"--manifest", served.string()}));
    auto registered = world.service.register_player(world.player);
    ASSERT_TRUE(registered);
    world.session = *registered;

    // The newer game, as large as a release may be (a sparse file: it takes
    // no room), so that checking it takes a while.
    std::filesystem::create_directories(world.install);
    const auto unnamed = world.install / "newer-game";
    testing::write_whole_file(unnamed, "the game, build 0.1.7\n");
    std::filesystem::resize_file(unnamed, ARTIFACT_LIMIT);
    auto newer = open_envelope(older, world.service.release_key());
    ASSERT_TRUE(newer);
    newer->revision = 2;
    newer->version = "0.1.7";
    newer->game =
        Artifact{to_lower_hex(sha256(testing::bytes_of(testing::read_whole_file(unnamed)))), ARTIFACT_LIMIT};
    const auto newer_game = executable_path(world.install, newer->game);
    std::filesystem::rename(unnamed, newer_game);
    auto key = tools::SigningKey::load(world.service.secret_key());
    ASSERT_TRUE(key);
    auto newer_manifest = tools::sign_manifest(*newer, *key);
    ASSERT_TRUE(newer_manifest) << newer_manifest.error();

    // The older launcher has read its manifest and waits until the newer one
    // starts checking its game; then it downloads its own, stores its
    // manifest and bounds the folder.
    Gate older_read;
    Gate newer_checks;
    StatusHook older_sink(Message::VerifyingGameFiles, [&] {
        older_read.open();
        EXPECT_TRUE(newer_checks.wait());
    });
    Result<JobEvent> older_result = fail(Message::DownloadInterrupted);
    std::jthread older_launcher([&] {
        older_result = run_session_pipeline(job::ResumeTicket{world.session}, older_sink, world.context());
        older_read.open();
    });
    ASSERT_TRUE(older_read.wait());
    testing::write_whole_file(served, *newer_manifest);
    StatusHook newer_sink(Message::VerifyingGameFiles, [&] { newer_checks.open(); });
    const auto newer_result =
        run_session_pipeline(job::ResumeTicket{world.session}, newer_sink, world.context());
    newer_checks.open();
    older_launcher.join();

    EXPECT_EQ(testing::describe_result(older_result), "Ready(pibwick, 0.1.6)");
    EXPECT_EQ(testing::describe_result(newer_result), "Ready(pibwick, 0.1.7)");
    EXPECT_TRUE(artifact_matches(newer->game, newer_game)) << "the running install's game was removed";
    EXPECT_TRUE(std::filesystem::exists(world.install / "2.json"));
    EXPECT_TRUE(std::filesystem::exists(world.installed(world.game)));
}

} // namespace
} // namespace moonvale
