// The kept file's contract, portable: the same cases hold for the POSIX
// and the Windows implementation.
#include "platform/file_system.hpp"
#include "platform/kept_file.hpp"
#include "support/file_text.hpp"
#include "support/temporary_folder.hpp"
#include "support/test_bytes.hpp"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace moonvale::platform {
namespace {

using testing::bytes_of;
using testing::read_whole_file;
using testing::TemporaryFolder;

std::string read_from(const KeptFile& file, std::uint64_t offset) {
    std::array<std::uint8_t, 64> buffer{};
    const auto count = file.read_at(offset, buffer);
    return count ? std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*count))
                 : "error";
}

// One holder at a time; whoever comes second is told it is busy, and a
// cleanup of abandoned files leaves it alone.
TEST(KeptFile, IsHeldByOneOpeningAtATime) {
    TemporaryFolder folder;
    const auto path = folder.path() / "game.partial";
    {
        auto file = KeptFile::open(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->size(), 0U);
        const auto second = KeptFile::open(path);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), std::make_error_code(std::errc::device_or_resource_busy));
        EXPECT_FALSE(remove_abandoned_file(path));
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_TRUE(KeptFile::open(path));
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_FALSE(KeptFile::open(path)) << "a folder";
}

TEST(KeptFile, KeepsWhatIsWrittenAcrossOpenings) {
    TemporaryFolder folder;
    const auto path = folder.path() / "game.partial";
    {
        auto file = KeptFile::open(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->write_at(0, bytes_of("first ")));
        EXPECT_FALSE(file->write_at(6, bytes_of("second")));
        EXPECT_EQ(read_from(*file, 3), "st second");
        EXPECT_EQ(read_from(*file, 12), "") << "at the end";
    }
    auto again = KeptFile::open(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 12U);
    EXPECT_EQ(read_from(*again, 0), "first second");
    EXPECT_FALSE(again->truncate(5));
    EXPECT_EQ(again->size(), 5U);
    EXPECT_FALSE(again->write_at(5, bytes_of("!")));
    EXPECT_FALSE(again->flush_to_storage());
    EXPECT_EQ(read_from(*again, 0), "first!");
}

// Renamed over its target while held: the target's old content is gone, and
// the old name opens as a new, empty file, never the one renamed away.
TEST(KeptFile, IsRenamedOverItsTargetAndRemoved) {
    TemporaryFolder folder;
    const auto path = folder.path() / "game.partial";
    const auto target = folder.write("game.exe", "damaged");
    {
        auto file = KeptFile::open(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->write_at(0, bytes_of("checked")));
        EXPECT_FALSE(file->rename_to(target));
        EXPECT_FALSE(std::filesystem::exists(path));
        auto fresh = KeptFile::open(path);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->size(), 0U);
        EXPECT_FALSE(fresh->remove());
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(read_whole_file(target), "checked");
}

} // namespace
} // namespace moonvale::platform
