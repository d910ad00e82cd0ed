#include "launcher/updates/artifact_download.hpp"

#include "base/hex_text.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/background_sha256.hpp"
#include "launcher/updates/content_range.hpp"
#include "launcher/updates/release_request.hpp"
#include "platform/free_space.hpp"
#include "platform/large_buffer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace moonvale {
namespace {

// How one reply's body ended.
enum class BodyEnd { Ended, Cut, Overlong };

// The download as far as it has come: the bytes held at the start of the
// buffer, hashed as they arrive.
class HeldDownload {
  public:
    HeldDownload(std::span<std::uint8_t> buffer, const ProgressReport& progress, Message label)
        : m_buffer(buffer), m_progress(progress), m_label(label),
          m_hash(std::make_unique<BackgroundSha256>(buffer.data())) {}

    [[nodiscard]] std::size_t held() const { return m_held; }

    // Drops what is held; the next body is the file from its first byte.
    void start_over() {
        m_hash.reset();
        m_hash = std::make_unique<BackgroundSha256>(m_buffer.data());
        m_held = 0;
        m_last_reported = 0;
    }

    // Appends the body until it ends or fails. Reports progress on the bytes
    // held, once per PROGRESS_STEP of growth and when the buffer is full.
    BodyEnd append(ResponseBody& body) {
        std::array<std::uint8_t, READ_CHUNK> chunk;
        for (;;) {
            const auto count = body.read(chunk);
            if (!count) {
                return BodyEnd::Cut;
            }
            if (*count == 0) {
                return BodyEnd::Ended;
            }
            if (*count > m_buffer.size() - m_held) {
                return BodyEnd::Overlong;
            }
            std::memcpy(m_buffer.data() + m_held, chunk.data(), *count);
            m_held += *count;
            m_hash->grown(m_held);
            if (m_held == m_buffer.size() || m_held - m_last_reported >= PROGRESS_STEP) {
                m_progress(m_label, static_cast<float>(m_held) / static_cast<float>(m_buffer.size()));
                m_last_reported = m_held;
            }
        }
    }

    // Whether the bytes held are exactly the artifact.
    [[nodiscard]] bool matches(const Artifact& artifact) {
        if (m_held != m_buffer.size()) {
            return false;
        }
        const auto digest = m_hash->finish();
        return digest && to_lower_hex(*digest) == artifact.sha256;
    }

  private:
    std::span<std::uint8_t> m_buffer;
    const ProgressReport& m_progress;
    Message m_label;
    std::unique_ptr<BackgroundSha256> m_hash;
    std::size_t m_held = 0;
    std::size_t m_last_reported = 0;
};

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether a 206 reply holds exactly the rest asked for: from first_byte to
// the end of a file of size bytes.
bool holds_rest(const Response& response, std::uint64_t first_byte, std::uint64_t size) {
    const HttpHeader* found = nullptr;
    for (const auto& header : response.headers) {
        if (same_name(header.name, "Content-Range")) {
            if (found != nullptr) {
                return false;
            }
            found = &header;
        }
    }
    const auto range = found != nullptr ? parse_content_range(found->value) : std::nullopt;
    return range && range->first == first_byte && range->last == size - 1 && range->complete == size;
}

} // namespace

Result<std::filesystem::path> fetch_artifact(const Artifact& artifact,
                                             const std::filesystem::path& install_directory,
                                             ServiceConnection& connection, std::string_view ticket,
                                             const ProgressReport& progress, Message label) {
    auto path = executable_path(install_directory, artifact);
    if (artifact_matches(artifact, path)) {
        return path;
    }
    if (auto downloaded = download_release_file(artifact, path, connection, ticket, progress, label);
        !downloaded) {
        return fail(downloaded.error());
    }
    return path;
}

Result<void> download_release_file(const Artifact& artifact, const std::filesystem::path& destination,
                                   ServiceConnection& connection, std::string_view ticket,
                                   const ProgressReport& progress, Message label) {
    // The manifest checks keep sizes within ARTIFACT_LIMIT; a larger one
    // could never be held in memory as one download.
    if (artifact.size == 0 || artifact.size > ARTIFACT_LIMIT) {
        return fail(Message::ReleaseVerificationFailed);
    }
    // A file system that cannot take the file ends the job before the wait
    // for the download. When the system cannot tell, the write decides.
    if (const auto space = platform::free_space(destination.parent_path()); space && *space < artifact.size) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }

    const std::string file_name = artifact.sha256 + ".bin";
    auto response = request_release_file(connection, ticket, file_name);
    if (!response) {
        return fail(response.error());
    }

    const auto size = static_cast<std::size_t>(artifact.size);
    // The whole download is held in memory. Memory the system cannot give
    // ends the job like a full disk would, never the program.
    auto buffer = platform::LargeBuffer::allocate(size);
    if (!buffer) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    HeldDownload download(buffer->bytes(), progress, label);
    // A reply cut short (a lost connection, the call's time bound) is
    // followed by a request for the rest, as long as each reply brings the
    // download further than it ever was.
    std::size_t most_held = 0;
    for (std::size_t calls = 1;; ++calls) {
        const BodyEnd end = download.append(*response->body);
        if (end == BodyEnd::Overlong) {
            return fail(Message::ReleaseVerificationFailed);
        }
        // Everything held even though the reply broke off before its end:
        // the hash decides.
        if (end == BodyEnd::Ended || download.held() == size) {
            break;
        }
        if (download.held() <= most_held || calls == DOWNLOAD_CALL_LIMIT) {
            return fail(Message::DownloadInterrupted);
        }
        most_held = download.held();
        response->body.reset();
        response = request_release_file_from(connection, ticket, file_name, download.held());
        if (!response) {
            return fail(response.error());
        }
        if (response->status == 200) {
            download.start_over();
        } else if (!holds_rest(*response, download.held(), size)) {
            return fail(Message::DownloadInterrupted);
        }
    }
    // Drop the connection's hold on the transfer before the disk work.
    response->body.reset();
    if (!download.matches(artifact)) {
        return fail(Message::ReleaseVerificationFailed);
    }
    if (!write_file_atomically(destination, buffer->bytes())) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    return {};
}

} // namespace moonvale
