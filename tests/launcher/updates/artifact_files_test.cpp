/*
 * Tests how an artifact's digest and size select its executable path and decide whether a file on
 * disk matches it. Expected artifacts are built from in-memory content, the same or altered bytes
 * are written to a temporary folder, and the two are compared. Digest text must match case as well
 * as value, and size counts separately from the digest. The last test watches the file through
 * inotify to show that a wrong size is rejected before the file is opened.
 */
#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "support/temporary_folder.hpp"
#include "support/test_bytes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace moonvale {
namespace {

using testing::bytes_of;
using testing::random_bytes;
using testing::TemporaryFolder;

Artifact artifact_of(std::string_view content) {
    return Artifact{to_lower_hex(sha256(bytes_of(content))), content.size()};
}

TEST(ExecutablePath, ShaTextAsGivenAndExe) {
    // The 64 characters mix upper and lower case, so a path builder that normalised the digest's
    // case would fail here.
    const Artifact artifact{std::string(32, 'A') + std::string(32, 'b'), 1};
    EXPECT_EQ(executable_path("/x/installed/windows-x64", artifact),
              std::filesystem::path("/x/installed/windows-x64") / (artifact.sha256 + ".exe"));
}

class ArtifactMatches : public ::testing::Test {
  protected:
    TemporaryFolder m_folder;
};

TEST_F(ArtifactMatches, IntactFileMatches) {
    const std::string content = random_bytes(100'000);
    const auto path = m_folder.write("game.exe", content);
    EXPECT_TRUE(artifact_matches(artifact_of(content), path));
    const auto one = m_folder.write("one.exe", "x");
    EXPECT_TRUE(artifact_matches(artifact_of("x"), one));
}

TEST_F(ArtifactMatches, AnyDifferenceIsFalse) {
    const std::string content = random_bytes(70'000);
    const Artifact artifact = artifact_of(content);
    std::string changed = content;
    // Flipping one bit in the middle keeps the length at 70,000, so only the digest can reveal
    // this change.
    changed[35'000] ^= 0x01;
    EXPECT_FALSE(artifact_matches(artifact, m_folder.write("changed.exe", changed)));
    EXPECT_FALSE(artifact_matches(artifact, m_folder.write("shorter.exe", content.substr(1))));
    EXPECT_FALSE(artifact_matches(artifact, m_folder.write("longer.exe", content + "x")));
    EXPECT_FALSE(artifact_matches(artifact, m_folder.path() / "missing.exe"));
    std::filesystem::create_directory(m_folder.path() / "folder.exe");
    EXPECT_FALSE(artifact_matches(artifact, m_folder.path() / "folder.exe"));

    const auto intact = m_folder.write("intact.exe", content);
    Artifact upper = artifact;
    for (char& c : upper.sha256) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A digest made solely of decimal digits would be unchanged by upper-casing, and the next
    // check would then prove nothing.
    ASSERT_NE(upper.sha256, artifact.sha256);
    EXPECT_FALSE(artifact_matches(upper, intact));
    Artifact wrong_size = artifact;
    wrong_size.size += 1;
    EXPECT_FALSE(artifact_matches(wrong_size, intact));
    // The same file and the unmodified artifact still match, so the two rejections above come from
    // the altered fields and not from the file.
    EXPECT_TRUE(artifact_matches(artifact, intact));
}

TEST_F(ArtifactMatches, FileOfManyReadPieces) {
    // Several pieces of the overlapped read and hash, the last one partial.
    const std::string content = random_bytes(3 * 1024 * 1024 + 1);
    const Artifact artifact = artifact_of(content);
    EXPECT_TRUE(artifact_matches(artifact, m_folder.write("big.exe", content)));
    // The content is 3,145,729 bytes, so these offsets hit the first byte, the first byte after 1
    // MiB, and the lone byte after 3 MiB. A hash that skipped the final partial piece would miss
    // the last change.
    for (std::size_t at : {std::size_t{0}, std::size_t{1024 * 1024}, content.size() - 1}) {
        std::string changed = content;
        changed[at] ^= 0x40;
        EXPECT_FALSE(artifact_matches(artifact, m_folder.write("big.exe", changed))) << at;
    }
}

TEST_F(ArtifactMatches, EmptyFileAgainstTheEmptyDigest) {
    const auto path = m_folder.write("empty.exe", "");
    EXPECT_TRUE(artifact_matches(artifact_of(""), path));
    // The digest is right for the empty file, but size 1 against 0 bytes must still fail.
    EXPECT_FALSE(artifact_matches(Artifact{artifact_of("").sha256, 1}, path));
}

// Counts the open and read events the kernel reports for one file.
class FileAccessWatch {
  public:
    explicit FileAccessWatch(const std::filesystem::path& path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) {
            m_watch = ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_ACCESS);
        }
    }
    FileAccessWatch(const FileAccessWatch&) = delete;
    FileAccessWatch& operator=(const FileAccessWatch&) = delete;
    ~FileAccessWatch() {
        // Closing the inotify descriptor also removes its watch.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] bool ready() const { return m_fd >= 0 && m_watch >= 0; }

    // The number of events since the last call.
    int events() {
        int count = 0;
        // Events are read in place through a cast pointer, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[4096];
        for (int round = 0; round < 64; ++round) {
            // The descriptor is non-blocking, so an empty queue gives -1 and ends the loop instead
            // of hanging the test.
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                ++count;
                // Records vary in length: a fixed header, then len bytes of name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

  private:
    int m_fd;
    int m_watch = -1;
};

TEST_F(ArtifactMatches, WrongSizeIsDecidedWithoutOpeningTheFile) {
    const std::string content = random_bytes(4096);
    const auto path = m_folder.write("game.exe", content);
    Artifact artifact = artifact_of(content);
    // Created after the write, so the events of producing the file are not counted.
    FileAccessWatch watch(path);
    ASSERT_TRUE(watch.ready());

    for (std::uint64_t size :
         {std::uint64_t{1}, std::uint64_t{4095}, std::uint64_t{4097}, std::uint64_t{1} << 27}) {
        artifact.size = size;
        EXPECT_FALSE(artifact_matches(artifact, path));
        EXPECT_EQ(watch.events(), 0) << size;
    }
    // The watch does see a check that reads the file.
    artifact.size = content.size();
    EXPECT_TRUE(artifact_matches(artifact, path));
    // One open and at least one read. The exact number depends on how reads are split and on the
    // kernel merging identical pending events, so only a lower bound is checked.
    EXPECT_GE(watch.events(), 2);
}

} // namespace
} // namespace moonvale
