#include "launcher/updates/artifact_files.hpp"

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/records/constants.hpp"
#include "platform/file_system.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace moonvale {

namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The file is read piece by piece on a helper thread into a small ring of
// pieces, while this thread hashes each piece as soon as it is in place:
// the hash then costs hardly more than the read, each piece is hashed while
// it is still in the processor's cache, and however large the file, no more
// than the ring is held in memory.
constexpr std::size_t READ_PIECE = std::size_t{1} << 20;
constexpr std::size_t RING_SIZE = 4 * READ_PIECE;

// How far the reader and the hasher have come: the count of bytes read into
// the ring (and whether the reader has stopped, at the end or on a short
// read), and the count hashed, whose ring space the reader may use again.
// Kept under a lock: the atomic wait of some standard libraries (MinGW's
// libstdc++ 12, which has no futex) can miss a notification and block a
// thread for good.
class RingProgress {
  public:
    void publish_read(std::uint64_t read, bool ended) {
        {
            const std::lock_guard guard(m_lock);
            m_read = read;
            m_ended = ended;
        }
        m_changed.notify_all();
    }
    void publish_hashed(std::uint64_t hashed) {
        {
            const std::lock_guard guard(m_lock);
            m_hashed = hashed;
        }
        m_changed.notify_all();
    }
    // Blocks until more than `seen` bytes are read or the reader stopped;
    // returns the count read and whether it stopped.
    [[nodiscard]] std::pair<std::uint64_t, bool> wait_for_read(std::uint64_t seen) {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_read > seen || m_ended; });
        return {m_read, m_ended};
    }
    // Blocks until at least `hashed` bytes are hashed or the hasher gave up.
    // False when it gave up.
    [[nodiscard]] bool wait_for_hashed(std::uint64_t hashed) {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_hashed >= hashed || m_abandoned; });
        return !m_abandoned;
    }
    void abandon() {
        {
            const std::lock_guard guard(m_lock);
            m_abandoned = true;
        }
        m_changed.notify_all();
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::uint64_t m_read = 0;
    std::uint64_t m_hashed = 0;
    bool m_ended = false;
    bool m_abandoned = false;
};

// Reads `size` bytes in order through read_at(offset, piece) (the count
// read, 0 at the end, nullopt on an error) into the ring, never past the
// end of the ring in one read and never over bytes not yet hashed.
template <typename ReadAt>
void read_into_ring(const ReadAt& read_at, std::span<std::uint8_t> ring, std::size_t size,
                    RingProgress& progress) {
    std::size_t got = 0;
    while (got < size) {
        const std::size_t place = got % ring.size();
        const std::size_t want = std::min({READ_PIECE, ring.size() - place, size - got});
        if (got + want > ring.size() && !progress.wait_for_hashed(got + want - ring.size())) {
            break;
        }
        const std::optional<std::size_t> read = read_at(got, ring.subspan(place, want));
        if (!read || *read == 0) {
            break;
        }
        got += *read;
        progress.publish_read(got, false);
    }
    progress.publish_read(got, true);
}

// The SHA-256 of the first size bytes that read_at gives, or nullopt when
// there are fewer or they cannot be read.
template <typename ReadAt>
std::optional<Sha256Digest> read_and_hash(const ReadAt& read_at, std::size_t size) {
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t>::size_type ring_size =
        std::min(RING_SIZE, std::max<std::size_t>(size, 1));
    std::vector<std::uint8_t> ring(ring_size);
    RingProgress progress;
    bool hashed_all = true;
    std::size_t hashed = 0;
    const auto hash_what_is_read = [&] {
        for (;;) {
            const auto [available, ended] = progress.wait_for_read(hashed);
            while (hashed < available && hashed_all) {
                const std::size_t place = hashed % ring.size();
                const std::size_t length = std::min(available - hashed, ring.size() - place);
                hashed_all = EVP_DigestUpdate(context.get(), ring.data() + place, length) == 1;
                hashed += length;
            }
            if (!hashed_all) {
                progress.abandon();
                return;
            }
            progress.publish_hashed(hashed);
            if (ended && hashed == available) {
                return;
            }
        }
    };
    try {
        std::jthread reader([&] { read_into_ring(read_at, ring, size, progress); });
        hash_what_is_read();
    } catch (const std::system_error&) {
        // Without a thread of its own the ring is read and hashed in turns,
        // one ring's worth at a time.
        std::size_t done = 0;
        while (hashed_all && done < size) {
            const std::size_t want = std::min(ring.size(), size - done);
            std::size_t got = 0;
            while (got < want) {
                const auto read = read_at(done + got, std::span(ring).subspan(got, want - got));
                if (!read || *read == 0) {
                    break;
                }
                got += *read;
            }
            hashed_all = EVP_DigestUpdate(context.get(), ring.data(), got) == 1 && got == want;
            done += got;
        }
        hashed = done;
    }
    Sha256Digest digest{};
    unsigned int length = 0;
    if (!hashed_all || hashed != size || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

// The file's size by its name, when it is the artifact's and within the
// limit: a file of another size is not even opened, and an accepted release
// never names a larger artifact.
bool has_artifact_size(const Artifact& artifact, const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return !error && size == artifact.size && size <= ARTIFACT_LIMIT;
}

// True when nothing follows the first size bytes: the file has not grown
// since its size was read.
bool ends_at(const platform::ExecutableFile& file, std::uint64_t size) {
    std::uint8_t probe = 0;
    const std::optional<std::size_t> read = file.read_at(size, std::span<std::uint8_t>(&probe, 1));
    return read && *read == 0;
}

} // namespace

std::filesystem::path executable_path(const std::filesystem::path& install_directory,
                                      const Artifact& artifact) {
    return install_directory / (artifact.sha256 + ".exe");
}

std::optional<platform::ExecutableFile> open_matching_artifact(const Artifact& artifact,
                                                               const std::filesystem::path& path) {
    // The size is checked once more through the opening, which is what counts.
    if (!has_artifact_size(artifact, path)) {
        return std::nullopt;
    }
    std::optional<platform::ExecutableFile> file = platform::ExecutableFile::open(path, artifact.size);
    const std::optional<std::uint64_t> size = file ? file->size() : std::nullopt;
    if (!size || *size != artifact.size) {
        return std::nullopt;
    }
    const auto read_at = [&file](std::uint64_t offset, std::span<std::uint8_t> piece) {
        return file->read_at(offset, piece);
    };
    auto content = read_and_hash(read_at, static_cast<std::size_t>(*size));
    if (!content || to_lower_hex(*content) != artifact.sha256 || !ends_at(*file, *size)) {
        return std::nullopt;
    }
    return file;
}

bool artifact_matches(const Artifact& artifact, const std::filesystem::path& path) {
    if (!has_artifact_size(artifact, path)) {
        return false;
    }
    // Only a check: read straight from the file, without the copy a start
    // needs. Opened only as a regular file, so that a named pipe under the
    // name cannot hold up the caller (the UI thread, for PLAY), and the size
    // checked again on the very file that is then read.
    auto file = platform::RegularFile::open(path);
    if (!file || file->size() != artifact.size) {
        return false;
    }
    const auto read_in_order = [&file](std::uint64_t,
                                       std::span<std::uint8_t> piece) -> std::optional<std::size_t> {
        const auto count = file->read(piece);
        return count ? std::optional<std::size_t>(*count) : std::nullopt;
    };
    auto content = read_and_hash(read_in_order, static_cast<std::size_t>(artifact.size));
    return content && to_lower_hex(*content) == artifact.sha256;
}

} // namespace moonvale
