#include "launcher/records/constants.hpp"
#include "launcher/updates/installed_releases.hpp"
#include "launcher/updates/release.hpp"
#include "support/temporary_folder.hpp"
#include "support/test_signing.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace moonvale {
namespace {

using testing::SigningKey;
using testing::TemporaryFolder;
using testing::valid_release;

class NewestInstalledRelease : public ::testing::Test {
  protected:
    // Stores a signed manifest of the given revision under name.
    Release store(const std::string& name, std::uint64_t revision, std::string version = "v") {
        Release release = valid_release(revision);
        release.version = std::move(version);
        m_folder.write(name, m_key.envelope(release));
        return release;
    }

    [[nodiscard]] std::optional<std::uint64_t> newest_revision() const {
        auto release = newest_installed_release(m_folder.path(), m_key.public_key());
        if (!release) {
            return std::nullopt;
        }
        return release->revision;
    }

    SigningKey m_key;
    TemporaryFolder m_folder;
};

TEST_F(NewestInstalledRelease, NoneInAnEmptyOrMissingFolder) {
    EXPECT_EQ(newest_revision(), std::nullopt);
    EXPECT_EQ(newest_installed_release(m_folder.path() / "absent", m_key.public_key()), std::nullopt);
    m_folder.write("file", "x");
    EXPECT_EQ(newest_installed_release(m_folder.path() / "file", m_key.public_key()), std::nullopt);
}

TEST_F(NewestInstalledRelease, GreatestRevisionWins) {
    store("7.json", 7);
    const Release twelve = store("12.json", 12);
    store("9.json", 9);
    EXPECT_EQ(newest_installed_release(m_folder.path(), m_key.public_key()), twelve);
}

TEST_F(NewestInstalledRelease, OnlyTheExactExtensionCounts) {
    store("7.json", 7);
    store("12.JSON", 12);
    store(".json", 13);
    store("14.json.bak", 14);
    store("15json", 15);
    store("16.json.", 16);
    store("17.Json", 17);
    store("18.jsonx", 18);
    EXPECT_EQ(newest_revision(), 7u);
    // The text after the last dot decides, whatever comes before it; the
    // file name need not match the revision inside.
    store("..json", 19);
    EXPECT_EQ(newest_revision(), 19u);
    store("a.b.json", 20);
    EXPECT_EQ(newest_revision(), 20u);
    store("latest.json", 21);
    EXPECT_EQ(newest_revision(), 21u);
}

TEST_F(NewestInstalledRelease, InvalidFilesAreSkipped) {
    store("7.json", 7);
    store("12.json", 12);

    // Signed by another key.
    SigningKey other;
    m_folder.write("13.json", other.envelope(valid_release(13)));
    // One payload byte changed after signing.
    std::string tampered = m_key.envelope(valid_release(14));
    tampered[tampered.find("1.4.2")] = '9';
    m_folder.write("14.json", tampered);
    // Broken field rule, properly signed.
    Release wrong_platform = valid_release(15);
    wrong_platform.platform = "linux-x64";
    m_folder.write("15.json", m_key.envelope(wrong_platform));
    // Not a manifest at all, and an empty file.
    m_folder.write("16.json", "{\"payload\":");
    m_folder.write("17.json", "");
    // A folder and a named pipe with manifest names: skipped, and the pipe
    // must not block the scan.
    std::filesystem::create_directory(m_folder.path() / "18.json");
    ASSERT_EQ(::mkfifo((m_folder.path() / "19.json").c_str(), 0644), 0);

    EXPECT_EQ(newest_revision(), 12u);
}

// The system may fail to deliver a name while the folder is listed (an
// I/O error, a network folder): that one place is skipped and the names
// after it still count. The real listing of the folder, with a failure
// before every name it gives.
TEST_F(NewestInstalledRelease, NameTheListingCannotDeliverIsSkipped) {
    store("7.json", 7);
    const Release twelve = store("12.json", 12);
    store("9.json", 9);
    auto listing = platform::FolderListing::open(m_folder.path());
    ASSERT_TRUE(listing);
    bool failure_next = true;
    std::size_t failures = 0;
    const FolderEntries failing_listing =
        [&]() -> std::optional<std::expected<platform::FolderEntry, std::error_code>> {
        if (std::exchange(failure_next, !failure_next)) {
            ++failures;
            return std::unexpected(std::make_error_code(std::errc::io_error));
        }
        return listing->next();
    };
    EXPECT_EQ(newest_listed_release(m_folder.path(), failing_listing, m_key.public_key()), twelve);
    EXPECT_EQ(failures, 4u);
}

TEST_F(NewestInstalledRelease, SizeLimitOfAStoredManifest) {
    store("12.json", 12);
    // A valid manifest padded with white space to exactly the limit counts.
    std::string at_limit = m_key.envelope(valid_release(13));
    at_limit.resize(MANIFEST_LIMIT, ' ');
    m_folder.write("13.json", at_limit);
    EXPECT_EQ(newest_revision(), 13u);
    // One byte more and it is not read at all.
    std::string over_limit = m_key.envelope(valid_release(14));
    over_limit.resize(MANIFEST_LIMIT + 1, ' ');
    ASSERT_TRUE(open_envelope(over_limit, m_key.public_key()));
    m_folder.write("14.json", over_limit);
    EXPECT_EQ(newest_revision(), 13u);
}

TEST_F(NewestInstalledRelease, AmongEqualRevisionsTheLastListedWins) {
    const std::vector<std::string> names = {"a.json", "b.json", "c.json", "d.json", "e.json"};
    for (const auto& name : names) {
        store(name, 30, name);
    }
    store("1.json", 1);
    std::string last_listed;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "1.json") {
            last_listed = name;
        }
    }
    const auto newest = newest_installed_release(m_folder.path(), m_key.public_key());
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->revision, 30u);
    EXPECT_EQ(newest->version, last_listed);
}

} // namespace
} // namespace moonvale
