// The file lock's contract, portable: the same cases hold for the POSIX and
// the Windows implementation.
#include "platform/file_lock.hpp"
#include "support/temporary_folder.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace moonvale::platform {
namespace {

using Kind = FileLock::Kind;
using testing::TemporaryFolder;

const std::error_code BUSY = std::make_error_code(std::errc::device_or_resource_busy);

// Shared holders go together; an exclusive one goes alone, and each kind
// is told it is busy while the other holds the lock, until it is released.
TEST(FileLock, SharedHoldersTogetherOrOneExclusive) {
    TemporaryFolder folder;
    const auto path = folder.path() / "install.lock";
    {
        auto first = FileLock::take(path, Kind::Shared);
        ASSERT_TRUE(first) << first.error().message();
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        auto second = FileLock::take(path, Kind::Shared);
        ASSERT_TRUE(second) << second.error().message();
        const auto refused = FileLock::take(path, Kind::Exclusive);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), BUSY);
        first = std::move(second);
        ASSERT_FALSE(FileLock::take(path, Kind::Exclusive)) << "a lock moved from is still held";
    }
    {
        auto alone = FileLock::take(path, Kind::Exclusive);
        ASSERT_TRUE(alone) << alone.error().message();
        for (const Kind kind : {Kind::Shared, Kind::Exclusive}) {
            const auto refused = FileLock::take(path, kind);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), BUSY);
        }
    }
    EXPECT_TRUE(FileLock::take(path, Kind::Exclusive)) << "released on destruction";
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(FileLock, AFolderOrAMissingFolderIsRefused) {
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "install.lock");
    for (const auto& path : {folder.path() / "install.lock", folder.path() / "absent" / "install.lock"}) {
        const auto refused = FileLock::take(path, Kind::Shared);
        ASSERT_FALSE(refused) << path;
        EXPECT_NE(refused.error(), BUSY) << path;
    }
}

} // namespace
} // namespace moonvale::platform
