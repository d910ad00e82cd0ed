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

// The bytes come in uneven pieces, the way a download grows.
std::optional<Sha256Digest> hash_in_pieces(const std::string& content, std::size_t piece = 65536) {
    BackgroundSha256 hash;
    const auto bytes = bytes_of(content);
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t length = std::min(bytes.size() - done, piece + done % 7);
        hash.append(bytes.subspan(done, length));
        done += length;
    }
    return hash.finish();
}

// More than fits in the ring, in pieces that wrap around its end, and in
// pieces larger than the whole ring.
TEST(BackgroundSha256, DigestOfEverythingAppended) {
    const std::string content = testing::random_bytes(3 * BackgroundSha256::RING_SIZE + 5);
    EXPECT_EQ(hash_in_pieces(content), sha256(bytes_of(content)));
    EXPECT_EQ(hash_in_pieces(content, BackgroundSha256::RING_SIZE + 3), sha256(bytes_of(content)));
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
