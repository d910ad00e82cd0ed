#include "base/hex_text.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "support/pipeline_world.hpp"

#include <gtest/gtest.h>
#include <random>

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

} // namespace
} // namespace moonvale
