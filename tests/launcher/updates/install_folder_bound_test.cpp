#include "launcher/updates/install_folder_bound.hpp"
#include "launcher/updates/install_lock.hpp"
#include "platform/file_system.hpp"
#include "platform/kept_file.hpp"
#include "support/temporary_folder.hpp"
#include "support/test_signing.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace moonvale {
namespace {

using testing::SigningKey;
using testing::TemporaryFolder;

std::string hash_of(char digit) {
    return std::string(64, digit);
}

class InstallFolderBound : public ::testing::Test {
  protected:
    // A signed manifest of the revision naming game and launcher by their digits.
    void store_manifest(const std::string& name, std::uint64_t revision, char game, char launcher,
                        std::vector<Patch> patches = {}) {
        Release release = testing::valid_release(revision);
        release.game.sha256 = hash_of(game);
        release.game.patches = std::move(patches);
        release.launcher.sha256 = hash_of(launcher);
        m_folder.write(name, m_key.envelope(release));
    }

    void store(const std::string& name) { m_folder.write(name, "x"); }

    void age(const std::string& name, std::chrono::hours by) {
        const auto path = m_folder.path() / name;
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - by);
    }

    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> listed;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
            // The folder's lock, which the bound takes, stays.
            if (entry.path().filename() != INSTALL_LOCK_FILE_NAME) {
                listed.push_back(entry.path().filename().string());
            }
        }
        std::ranges::sort(listed);
        return listed;
    }

    void bound() { bound_install_folder(m_folder.path(), m_key.public_key()); }

    SigningKey m_key;
    TemporaryFolder m_folder;
};

TEST_F(InstallFolderBound, KeepsTheNewestTwoReleasesAndWhatTheyName) {
    // Revision 9 (game c, launcher b, a patch d from the game of revision 5)
    // and revision 5 (game a, launcher b) stay; revision 3 (game 1) goes.
    store_manifest("3.json", 3, '1', 'b');
    store_manifest("5.json", 5, 'a', 'b');
    store_manifest("9.json", 9, 'c', 'b', {Patch{hash_of('a'), hash_of('d'), 10}});
    for (const char digit : {'1', '2', 'a', 'b', 'c'}) {
        store(hash_of(digit) + ".exe");
    }
    store(hash_of('d') + ".patch");       // the newest release's patch, not yet applied
    store(hash_of('e') + ".patch");       // named by no kept release
    store(hash_of('c') + ".partial");     // a download of the newest game under way
    store(hash_of('a') + ".exe.partial"); // an old but kept download, left for 4 days
    age(hash_of('a') + ".exe.partial", std::chrono::hours(96));
    store(hash_of('1') + ".partial"); // of the release that goes
    // Not the launcher's to remove: the marker, a write in progress, a
    // manifest that does not verify, files of other names.
    store("remember-me");
    auto writing = platform::NewFile::create(m_folder.path() / (hash_of('2') + ".4242.part"));
    ASSERT_TRUE(writing.has_value());
    store("1.json");
    store("notes.exe");
    store(hash_of('F') + ".exe");

    bound();

    std::vector<std::string> expected{"1.json",
                                      "5.json",
                                      "9.json",
                                      "notes.exe",
                                      "remember-me",
                                      hash_of('2') + ".4242.part",
                                      hash_of('F') + ".exe",
                                      hash_of('a') + ".exe",
                                      hash_of('b') + ".exe",
                                      hash_of('c') + ".exe",
                                      hash_of('c') + ".partial",
                                      hash_of('d') + ".patch"};
    std::ranges::sort(expected);
    EXPECT_EQ(names(), expected);
}

TEST_F(InstallFolderBound, AFileThatCannotBeRemovedStaysAndTheRestGoes) {
    store_manifest("1.json", 1, '1', 'b');
    store_manifest("2.json", 2, '2', 'b');
    store_manifest("3.json", 3, '3', 'b');
    // Stands for an executable still running on Windows: removing it fails.
    std::filesystem::create_directory(m_folder.path() / (hash_of('0') + ".exe"));
    store(hash_of('0') + ".exe/held");
    store(hash_of('1') + ".exe");

    bound();

    std::vector<std::string> expected{"2.json", "3.json", hash_of('0') + ".exe"};
    std::ranges::sort(expected);
    EXPECT_EQ(names(), expected);
}

TEST_F(InstallFolderBound, ADownloadAnotherLauncherStillHoldsStays) {
    // Another launcher on the folder is downloading a release newer than any
    // manifest stored yet; its kept bytes are held while it runs.
    store_manifest("4.json", 4, 'a', 'b');
    store(hash_of('9') + ".partial");
    auto held = platform::KeptFile::open(m_folder.path() / (hash_of('9') + ".partial"));
    ASSERT_TRUE(held.has_value());
    store(hash_of('8') + ".partial");

    bound();

    std::vector<std::string> expected{"4.json", hash_of('9') + ".partial"};
    EXPECT_EQ(names(), expected) << "the held download stays, the abandoned one goes";
}

// A temporary file whose writer ended (a crash, a power cut) goes whatever
// process identifier it bears, the bound's own included (in a PID namespace
// every start has the same one), even while no manifest verifies; one that
// is being written stays, as do names the launcher does not write.
TEST_F(InstallFolderBound, TemporaryFilesOfEndedWritesGoAndLiveOnesStay) {
    const std::string own = std::to_string(platform::current_process_id());
    for (const std::string& name : std::vector<std::string>{
             hash_of('a') + ".1.part", hash_of('a') + "." + own + ".part", hash_of('b') + ".4242.part",
             "12." + own + ".part", "notes.1.part", hash_of('c') + ".1x.part", hash_of('c') + ".part"}) {
        store(name);
    }
    auto writing = platform::NewFile::create(m_folder.path() / (hash_of('d') + ".77.part"));
    ASSERT_TRUE(writing.has_value());

    bound();

    std::vector<std::string> expected{"notes.1.part", hash_of('c') + ".1x.part", hash_of('c') + ".part",
                                      hash_of('d') + ".77.part"};
    std::ranges::sort(expected);
    EXPECT_EQ(names(), expected);
}

// While another launcher's install holds the folder's lock, nothing it may
// still name goes (an executable written before its manifest, a patch
// before it is read back); temporary files of ended writers still do.
TEST_F(InstallFolderBound, NothingARunningInstallMayNameGoes) {
    store_manifest("4.json", 4, 'a', 'b');
    store(hash_of('9') + ".exe");
    store(hash_of('8') + ".patch");
    store(hash_of('7') + ".1.part");
    {
        const auto install = lock_install_folder(m_folder.path(), FolderUse::Install);
        ASSERT_TRUE(install.has_value());
        bound();
        std::vector<std::string> expected{"4.json", hash_of('8') + ".patch", hash_of('9') + ".exe"};
        std::ranges::sort(expected);
        EXPECT_EQ(names(), expected);
    }
    bound();
    EXPECT_EQ(names(), std::vector<std::string>{"4.json"}) << "once the install ended";
}

TEST_F(InstallFolderBound, NothingGoesWhileNoManifestVerifies) {
    store_manifest("7.json", 7, 'a', 'b');
    store(hash_of('c') + ".exe");
    m_folder.write("8.json", "{\"payload\":\"\",\"signature\":[]}");
    bound_install_folder(m_folder.path(), SigningKey().public_key());
    EXPECT_EQ(names().size(), 3u) << "no manifest verifies with another key";

    // With one that does, what it does not name goes.
    bound();
    const std::vector<std::string> expected{"7.json", "8.json"};
    EXPECT_EQ(names(), expected);
}

} // namespace
} // namespace moonvale
