#include "launcher/records/constants.hpp"
#include "launcher/updates/release.hpp"
#include "release_data.hpp"
#include "support/file_text.hpp"
#include "support/publishing_faults.hpp"
#include "support/temporary_folder.hpp"
#include "support/test_bytes.hpp"

#include <gtest/gtest.h>
#include <string>

namespace moonvale {
namespace {

using testing::hash_of;
using testing::MakerFault;

// A data folder with a first release published; the next one is published
// in this process with a given patch maker.
class PublishReleaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        public_key = testing::write_release_key(folder);
        first_game = testing::random_bytes(50000);
        next_game = first_game;
        next_game.replace(2000, 4, "next");
        first_launcher = std::string(30000, 'l');
        next_launcher = first_launcher + "next";
        ASSERT_EQ(publish(first_game, first_launcher, make_binary_patch), 1u) << err;
    }

    tools::ToolResult<std::uint64_t> publish(const std::string& game, const std::string& launcher,
                                             const tools::PatchMaker& maker) {
        const tools::PublishRequest request{.version = "1",
                                            .launcher_build = 1,
                                            .game = folder.write("game.exe", game),
                                            .launcher = folder.write("launcher.exe", launcher),
                                            .platform = std::string(PLATFORM),
                                            .secret_key = folder / "release.pem"};
        ::testing::internal::CaptureStderr();
        auto revision = tools::publish_release(folder / "data", request, maker);
        err = ::testing::internal::GetCapturedStderr();
        return revision;
    }

    std::optional<Release> served_release() const {
        const auto manifest =
            std::filesystem::path(folder / "data") / "releases" / (std::string(PLATFORM) + ".json");
        return open_envelope(testing::read_whole_file(manifest), public_key);
    }

    testing::TemporaryFolder folder;
    Ed25519PublicKey public_key{};
    std::string first_game, next_game, first_launcher, next_launcher, err;
};

// The game's patch does not give the new game back: the release is
// published without it, with a line saying so; the launcher's patch stays.
TEST_F(PublishReleaseTest, APatchThatDoesNotGiveTheFileBackIsLeftOut) {
    const auto revision =
        publish(next_game, next_launcher, testing::faulty_maker(MakerFault::FlippedByte, first_game));
    ASSERT_EQ(revision, 2u) << err;
    EXPECT_EQ(err, "moonvale-game-service: the patch from " + hash_of(first_game) + " to " +
                       hash_of(next_game) + " does not give the new file back; it is left out\n");
    const auto release = served_release();
    ASSERT_TRUE(release);
    EXPECT_EQ(release->revision, 2u);
    EXPECT_TRUE(release->game.patches.empty());
    ASSERT_EQ(release->launcher.patches.size(), 1u);
    EXPECT_EQ(release->launcher.patches[0].old_sha256, hash_of(first_launcher));
}

// A maker that throws fails the publish with its reason; the first release
// stays the one served, and the next publish takes revision 2.
TEST_F(PublishReleaseTest, AMakerThatThrowsPublishesNothing) {
    for (const auto& [fault, reason] : {std::pair{MakerFault::RuntimeError, "suffix sorting failed"},
                                        std::pair{MakerFault::OutOfMemory, "std::bad_alloc"}}) {
        const auto refused = publish(next_game, next_launcher, testing::faulty_maker(fault, first_launcher));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "cannot make the patch from " + hash_of(first_launcher) + " to " +
                                       hash_of(next_launcher) + ": " + reason);
        const auto release = served_release();
        ASSERT_TRUE(release);
        EXPECT_EQ(release->revision, 1u);
    }
    EXPECT_EQ(publish(next_game, next_launcher, make_binary_patch), 2u) << err;
}

} // namespace
} // namespace moonvale
