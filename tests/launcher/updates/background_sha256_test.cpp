#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/background_sha256.hpp"
#include "support/test_bytes.hpp"
#include "support/unprivileged_rerun.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <thread>

namespace moonvale {
namespace {

using testing::bytes_of;

// The buffer is announced in uneven pieces, the way a download grows.
std::optional<Sha256Digest> hash_in_pieces(const std::string& content) {
    BackgroundSha256 hash(reinterpret_cast<const std::uint8_t*>(content.data()));
    for (std::size_t total = 0; total < content.size();) {
        total = std::min(content.size(), total + 65536 + total % 7);
        hash.grown(total);
    }
    return hash.finish();
}

TEST(BackgroundSha256, DigestOfEverythingAnnounced) {
    const std::string content = testing::random_bytes(3 * 65536 + 5);
    EXPECT_EQ(hash_in_pieces(content), sha256(bytes_of(content)));
    EXPECT_EQ(hash_in_pieces(""), sha256(bytes_of("")));
}

// Where the system refuses a thread (here: the user's process limit is
// reached), the hashing of a download and the check of an installed file
// are done on the caller's thread instead of ending the program.
TEST(BackgroundSha256, WorksWithoutAThreadOfItsOwnWhenNoneCanBeMade) {
    if (auto folder = testing::unprivileged_rerun_folder()) {
        const std::string content = testing::random_bytes(3 * 1024 * 1024 + 11);
        const auto file = *folder / "game.exe";
        std::ofstream(file, std::ios::binary) << content;
        const Artifact artifact{to_lower_hex(sha256(bytes_of(content))), content.size()};
        const rlimit one_process{1, 1};
        ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &one_process), 0);
        bool refused = false;
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            refused = true;
        }
        ASSERT_TRUE(refused) << "a thread could still be made";

        EXPECT_EQ(hash_in_pieces(content), sha256(bytes_of(content)));
        EXPECT_TRUE(artifact_matches(artifact, file));
        return;
    }
    testing::expect_unprivileged_rerun_passes();
}

} // namespace
} // namespace moonvale
