// Updates by patch through the whole pipeline, against the development
// service that made the patches when it published the release: the patch
// is downloaded instead of the game, and every way a patch can fail ends in
// the whole file, with the same result for the player.

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/updates/install_lock.hpp"
#include "manifest_signing.hpp"
#include "signing_key.hpp"
#include "support/file_text.hpp"
#include "support/pipeline_world.hpp"
#include "support/test_bytes.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace moonvale {
namespace {

using testing::bytes_of;
using testing::PipelineWorld;
using testing::read_whole_file;
using testing::write_whole_file;

constexpr std::size_t GAME_SIZE = 192 * 1024;

// The game at one build: the same random bytes with a few spots edited, a
// block inserted and the end cut, so each build differs from the others.
std::string game_build(int build) {
    std::string bytes = testing::random_bytes(GAME_SIZE);
    for (int edit = 0; edit < build * 3; ++edit) {
        const std::size_t at = (static_cast<std::size_t>(edit) * 7919 + 1000) % (GAME_SIZE - 64);
        bytes.replace(at, 16, "build " + std::to_string(build) + " edit   ");
    }
    bytes.insert(GAME_SIZE / 2, std::string(static_cast<std::size_t>(100 * build), 'x'));
    bytes.resize(bytes.size() - static_cast<std::size_t>(build) * 10);
    return bytes;
}

std::string sha256_hex(std::string_view bytes) {
    return to_lower_hex(sha256(bytes_of(bytes)));
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

void flip_byte(const std::filesystem::path& file, std::size_t at) {
    std::string bytes = read_whole_file(file);
    ASSERT_LT(at, bytes.size()) << file;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    write_whole_file(file, bytes);
}

// The development service with game builds published as revisions 1, 2, ...
// while it serves, for the launcher, the manifest the test chooses.
class PatchedUpdate : public ::testing::Test {
  public:
    // Publishes builds 1 to `builds`, keeping each manifest as it was
    // published, and starts the service serving the first.
    void start(int builds, const std::function<std::vector<std::string>(PatchedUpdate&)>& options = {}) {
        for (int build = 1; build <= builds; ++build) {
            const auto file = world.root.path() / ("game-" + std::to_string(build) + ".bin");
            write_whole_file(file, game_build(build));
            ASSERT_TRUE(world.service.publish("0.1." + std::to_string(build), 6, file, world.launcher));
            manifests.push_back(read_whole_file(world.service.data() / "releases" / "windows-x64.json"));
            auto release = open_envelope(manifests.back(), world.service.release_key());
            ASSERT_TRUE(release);
            releases.push_back(*release);
        }
        serve(1);
        std::vector<std::string> arguments{"--manifest", served.string()};
        if (options) {
            const auto more = options(*this);
            arguments.insert(arguments.end(), more.begin(), more.end());
        }
        ASSERT_TRUE(world.service.start(arguments));
        auto registered = world.service.register_player(world.player);
        ASSERT_TRUE(registered);
        world.session = *registered;
    }

    // Serves the manifest of revision n as published.
    void serve(int revision) { write_whole_file(served, manifests[static_cast<std::size_t>(revision - 1)]); }

    // Serves a release signed by hand with the service's key.
    void serve(const Release& release) {
        auto key = tools::SigningKey::load(world.service.secret_key());
        ASSERT_TRUE(key);
        auto manifest = tools::sign_manifest(release, *key);
        ASSERT_TRUE(manifest) << manifest.error();
        write_whole_file(served, *manifest);
    }

    testing::RunOutcome run() { return world.run(job::ResumeTicket{world.session}); }

    std::size_t requests_for(std::string_view sha256) const {
        return world.service.logged_requests("/releases/" + std::string(sha256) + ".bin");
    }

    std::filesystem::path installed_game(int build) const {
        return world.install / (sha256_hex(game_build(build)) + ".exe");
    }

    PipelineWorld world;
    std::filesystem::path served = world.root.path() / "served.json";
    std::vector<std::string> manifests;
    std::vector<Release> releases;
};

TEST_F(PatchedUpdate, TheServicePublishesAPatchFromEachEarlierRelease) {
    start(5);
    const auto game_hashes = [](int first, int last) {
        std::vector<std::string> hashes;
        for (int build = last; build >= first; --build) {
            hashes.push_back(sha256_hex(game_build(build)));
        }
        return hashes;
    };
    EXPECT_TRUE(releases[0].game.patches.empty());
    // Newest base first, at most four of them; the unchanged launcher has none.
    for (std::size_t i = 1; i < releases.size(); ++i) {
        std::vector<std::string> bases;
        for (const Patch& patch : releases[i].game.patches) {
            bases.push_back(patch.old_sha256);
            EXPECT_LT(patch.size, releases[i].game.size / 4) << "clearly smaller than the game";
            EXPECT_EQ(read_whole_file(world.service.data() / "releases" / (patch.sha256 + ".bin")).size(),
                      patch.size);
        }
        EXPECT_EQ(bases, game_hashes(std::max(1, static_cast<int>(i) - 3), static_cast<int>(i))) << i;
        EXPECT_TRUE(releases[i].launcher.patches.empty()) << i;
    }
}

TEST_F(PatchedUpdate, TheNextReleaseInstallsFromItsPatch) {
    start(2);
    ASSERT_EQ(run().final, "Ready(pibwick, 0.1.1)");
    ASSERT_EQ(releases[1].game.patches.size(), 1u);
    const Patch& patch = releases[1].game.patches[0];

    serve(2);
    const auto outcome = run();
    EXPECT_EQ(outcome.final, "Ready(pibwick, 0.1.2)");
    EXPECT_EQ(read_whole_file(installed_game(2)), game_build(2));
    EXPECT_EQ(requests_for(patch.sha256), 1u);
    EXPECT_EQ(requests_for(releases[1].game.sha256), 0u) << "the whole game is not downloaded";
    // Progress is the patch's: one report for a patch this small.
    EXPECT_EQ(std::ranges::count(outcome.events, "Status(Downloading game, 1.00)"), 1)
        << outcome.events.size();
    for (const auto& name : folder_names(world.install)) {
        EXPECT_FALSE(name.ends_with(".patch")) << name;
    }
}

// Each way a patch fails ends in the whole file, in the same job and with
// no message: the player sees what a release without patches gives.
struct FallbackCase {
    const char* name;
    std::function<std::vector<std::string>(PatchedUpdate&)> options;
    // Breaks the patch's way once revision 1 is installed; returns the patch
    // the launcher should ask for, if any.
    std::function<std::optional<std::string>(PatchedUpdate&)> fault;
    std::size_t patch_requests;
};

void PrintTo(const FallbackCase& c, std::ostream* out) {
    *out << c.name;
}

std::string fallback_name(const ::testing::TestParamInfo<FallbackCase>& param) {
    return param.param.name;
}

class PatchFallback : public PatchedUpdate, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(PatchFallback, EndsWithTheWholeGame) {
    const FallbackCase& c = GetParam();
    start(3, c.options);
    ASSERT_EQ(run().final, "Ready(pibwick, 0.1.1)");
    const auto patch = c.fault(*this);
    const auto outcome = run();
    EXPECT_EQ(outcome.final, "Ready(pibwick, 0.1.2)");
    EXPECT_EQ(read_whole_file(installed_game(2)), game_build(2));
    EXPECT_EQ(requests_for(releases[1].game.sha256), 1u) << "the whole game, once";
    if (patch) {
        EXPECT_EQ(requests_for(*patch), c.patch_requests);
    }
    for (const auto& name : folder_names(world.install)) {
        EXPECT_FALSE(name.ends_with(".patch")) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachFault, PatchFallback,
    ::testing::Values(FallbackCase{"PatchDamagedInTheStore",
                                   {},
                                   [](PatchedUpdate& update) -> std::optional<std::string> {
                                       update.serve(2);
                                       const Patch& patch = update.releases[1].game.patches.at(0);
                                       flip_byte(update.world.service.data() / "releases" /
                                                     (patch.sha256 + ".bin"),
                                                 patch.size / 2);
                                       return patch.sha256;
                                   },
                                   1},
                      // A signed manifest naming a real patch of another build: it applies,
                      // but its result is not the game the release signed.
                      FallbackCase{"PatchGivesAnotherFile",
                                   {},
                                   [](PatchedUpdate& update) -> std::optional<std::string> {
                                       Release release = update.releases[1];
                                       const auto other = std::ranges::find(update.releases[2].game.patches,
                                                                            update.releases[0].game.sha256,
                                                                            &Patch::old_sha256);
                                       EXPECT_NE(other, update.releases[2].game.patches.end());
                                       release.game.patches = {*other};
                                       update.serve(release);
                                       return other->sha256;
                                   },
                                   1},
                      FallbackCase{"OldFileDamagedOnDisk",
                                   {},
                                   [](PatchedUpdate& update) -> std::optional<std::string> {
                                       update.serve(2);
                                       flip_byte(update.installed_game(1), 100);
                                       return update.releases[1].game.patches.at(0).sha256;
                                   },
                                   0},
                      FallbackCase{"PatchMissing",
                                   {},
                                   [](PatchedUpdate& update) -> std::optional<std::string> {
                                       Release release = update.releases[1];
                                       release.game.patches.at(0).sha256 = std::string(64, 'e');
                                       update.serve(release);
                                       return release.game.patches[0].sha256;
                                   },
                                   1}),
    fallback_name);

// A patch download cut short goes on with a range, like any release file,
// and still spares the whole game.
TEST_F(PatchedUpdate, ACutPatchDownloadContinues) {
    start(2, [](PatchedUpdate& update) {
        // The first file reply (the first game) whole, the patch's cut in two.
        return std::vector<std::string>{"--cut-after",
                                        std::to_string(GAME_SIZE * 2) + "," +
                                            std::to_string(update.releases[1].game.patches.at(0).size / 2)};
    });
    ASSERT_EQ(run().final, "Ready(pibwick, 0.1.1)");
    serve(2);
    EXPECT_EQ(run().final, "Ready(pibwick, 0.1.2)");
    EXPECT_EQ(read_whole_file(installed_game(2)), game_build(2));
    EXPECT_EQ(requests_for(releases[1].game.patches[0].sha256), 2u);
    EXPECT_EQ(requests_for(releases[1].game.sha256), 0u);
}

// After three updates the folder holds the last two releases: their
// executables and manifests, nothing older; and the folder's lock.
TEST_F(PatchedUpdate, TheFolderKeepsTheLastTwoReleases) {
    start(4);
    for (int revision = 1; revision <= 4; ++revision) {
        serve(revision);
        ASSERT_EQ(run().final, "Ready(pibwick, 0.1." + std::to_string(revision) + ")");
    }
    // (A game run installs no launcher.)
    std::vector<std::string> expected{installed_game(4).filename().string(),
                                      installed_game(3).filename().string(), "3.json", "4.json",
                                      std::string(INSTALL_LOCK_FILE_NAME)};
    std::ranges::sort(expected);
    EXPECT_EQ(folder_names(world.install), expected);
    for (int build = 2; build <= 4; ++build) {
        EXPECT_EQ(requests_for(releases[static_cast<std::size_t>(build - 1)].game.sha256), 0u)
            << "build " << build << " came as a patch";
    }
    EXPECT_EQ(read_whole_file(installed_game(4)), game_build(4));
}

} // namespace
} // namespace moonvale
