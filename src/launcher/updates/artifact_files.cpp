#include "launcher/updates/artifact_files.hpp"

#include "base/hex_text.hpp"
#include "base/sha256.hpp"
#include "launcher/records/constants.hpp"
#include "platform/file_system.hpp"
#include "platform/large_buffer.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <optional>
#include <string>
#include <thread>

namespace moonvale {

namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The file is read into one buffer of exactly its expected size, piece by
// piece on a helper thread, while this thread hashes each piece as soon as
// it is in place: the hash then costs hardly more than the read, and each
// piece is hashed while it is still in the processor's cache.
constexpr std::size_t READ_PIECE = std::size_t{1} << 20;
// Set in the published count when the reader has stopped, at the end or on
// a short read.
constexpr std::uint64_t READ_ENDED = std::uint64_t{1} << 63;

// How far the reader has come: the count of bytes in place, with READ_ENDED
// once it has stopped. Published under a lock: the atomic wait of some
// standard libraries (MinGW's libstdc++ 12, which has no futex) can miss a
// notification and block the hashing thread for good.
class ReadProgress {
  public:
    void publish(std::uint64_t state) {
        {
            const std::lock_guard guard(m_lock);
            m_state = state;
        }
        m_changed.notify_one();
    }
    // Blocks until the state is other than `seen`, and returns it.
    [[nodiscard]] std::uint64_t wait_beyond(std::uint64_t seen) {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_state != seen; });
        return m_state;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::uint64_t m_state = 0;
};

// Reads the buffer full through read_at(offset, piece) (the count read, 0 at
// the end, nullopt on an error), publishing how much is in place.
template <typename ReadAt>
void read_pieces(const ReadAt& read_at, std::span<std::uint8_t> buffer, ReadProgress& progress) {
    std::size_t got = 0;
    while (got < buffer.size()) {
        const std::size_t want = std::min(READ_PIECE, buffer.size() - got);
        const std::optional<std::size_t> read = read_at(got, buffer.subspan(got, want));
        if (!read || *read == 0) {
            break;
        }
        got += *read;
        progress.publish(got);
    }
    progress.publish(got | READ_ENDED);
}

// The SHA-256 of the first size bytes that read_at gives, or nullopt when
// there are fewer or they cannot be read.
template <typename ReadAt>
std::optional<Sha256Digest> read_and_hash(const ReadAt& read_at, std::size_t size) {
    auto buffer = platform::LargeBuffer::allocate(size);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    if (!buffer || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    const std::span<std::uint8_t> bytes = buffer->bytes();
    ReadProgress progress;
    std::jthread reader;
    try {
        reader = std::jthread([&] { read_pieces(read_at, bytes, progress); });
    } catch (const std::system_error&) {
        read_pieces(read_at, bytes, progress);
    }
    bool hashed_all = true;
    std::size_t hashed = 0;
    std::uint64_t seen = 0;
    for (;;) {
        seen = progress.wait_beyond(seen);
        const auto available = static_cast<std::size_t>(seen & ~READ_ENDED);
        if (available > hashed) {
            hashed_all =
                hashed_all && EVP_DigestUpdate(context.get(), bytes.data() + hashed, available - hashed) == 1;
            hashed = available;
        }
        if ((seen & READ_ENDED) != 0) {
            break;
        }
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
