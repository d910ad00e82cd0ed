#include "launcher/updates/artifact_download.hpp"

#include "base/hex_text.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/background_sha256.hpp"
#include "launcher/updates/content_range.hpp"
#include "launcher/updates/release_request.hpp"
#include "platform/file_system.hpp"
#include "platform/free_space.hpp"
#include "platform/kept_file.hpp"
#include "platform/large_buffer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <thread>

namespace moonvale {
namespace {

using namespace std::chrono_literals;

// The pauses before a request for the rest is tried again when it got no
// response at all (a moment without a route): about 30 s in all.
constexpr std::array<std::chrono::milliseconds, 5> OUTAGE_PAUSES{1s, 2s, 4s, 8s, 15s};

// The kept bytes are handed to the disk in steps of this size.
constexpr std::size_t WRITEBACK_STEP = std::size_t{8} << 20;

// How one reply's body ended.
enum class BodyEnd { Ended, Cut, Overlong, NoRoom };

// The bytes of a download as far as it has come, hashed as they arrive.
// They go to the kept file beside the destination, so that a later job
// continues from them; where that file cannot be had or written, into
// memory as a whole (and a kept file then stops being written).
class ReceivedBytes {
  public:
    ReceivedBytes(const Artifact& artifact, std::optional<platform::KeptFile> kept,
                  const ProgressReport& progress, Message label)
        : m_artifact(artifact), m_size(static_cast<std::size_t>(artifact.size)), m_kept(std::move(kept)),
          m_progress(progress), m_label(label) {}

    ~ReceivedBytes() {
        // An empty kept file helps nobody.
        if (m_kept && m_held == 0) {
            (void)m_kept->remove();
        }
    }
    ReceivedBytes(const ReceivedBytes&) = delete;
    ReceivedBytes& operator=(const ReceivedBytes&) = delete;

    // Takes over what the kept file holds, hashing it first. A kept file
    // larger than the artifact, or one that cannot be read, is emptied.
    // Without a kept file the memory for the whole download is taken now:
    // false when the system cannot give it.
    [[nodiscard]] bool take_over_kept_bytes() {
        if (!m_kept) {
            return use_memory();
        }
        const auto kept = m_kept->size();
        if (!kept || *kept > m_size) {
            return empty_kept_file();
        }
        std::array<std::uint8_t, READ_CHUNK> chunk;
        while (m_held < *kept) {
            const auto count = m_kept->read_at(m_held, chunk);
            if (!count || *count == 0) {
                return empty_kept_file();
            }
            const std::size_t taken = std::min(*count, static_cast<std::size_t>(*kept) - m_held);
            m_hash->append(std::span(chunk).first(taken));
            m_held += taken;
        }
        if (m_held > 0) {
            report();
        }
        return true;
    }

    [[nodiscard]] std::size_t held() const { return m_held; }

    // Bytes the file system must still take for the download to end.
    [[nodiscard]] std::uint64_t bytes_to_write() const { return m_memory ? m_size : m_size - m_held; }

    // Drops what is held; the next body is the file from its first byte.
    // False when the memory a switch away from the kept file needs cannot
    // be had.
    [[nodiscard]] bool start_over() {
        m_held = 0;
        m_last_reported = 0;
        m_hash = std::make_unique<BackgroundSha256>();
        return !m_kept || !m_kept->truncate(0) || use_memory();
    }

    // Appends the body until it ends or fails. Reports progress on the bytes
    // held, once per PROGRESS_STEP of growth and when all are held.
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
            if (*count > m_size - m_held) {
                return BodyEnd::Overlong;
            }
            const auto bytes = std::span<const std::uint8_t>(chunk).first(*count);
            if (!keep(bytes)) {
                return BodyEnd::NoRoom;
            }
            m_hash->append(bytes);
            m_held += *count;
            if (m_held == m_size || m_held - m_last_reported >= PROGRESS_STEP) {
                report();
            }
        }
    }

    // Whether the bytes held are exactly the artifact.
    [[nodiscard]] bool matches() {
        if (m_held != m_size) {
            return false;
        }
        const auto digest = m_hash->finish();
        m_hash = std::make_unique<BackgroundSha256>();
        return digest && to_lower_hex(*digest) == m_artifact.sha256;
    }

    // Puts the checked bytes at the destination: the kept file renamed over
    // it once flushed, or the bytes in memory written atomically.
    [[nodiscard]] Result<void> install(const std::filesystem::path& destination) {
        if (m_memory) {
            if (!write_file_atomically(destination, m_memory->bytes())) {
                return fail(Message::CheckPermissionsAndFreeSpace);
            }
            return {};
        }
        if (m_kept->flush_to_storage() || m_kept->rename_to(destination)) {
            return fail(Message::CheckPermissionsAndFreeSpace);
        }
        // The rename took effect: the destination holds the bytes even if
        // making it durable fails.
        (void)platform::flush_directory(destination.parent_path());
        m_kept.reset();
        return {};
    }

    // Removes the kept file: its bytes are not the artifact's.
    void discard() {
        if (m_kept) {
            (void)m_kept->remove();
            m_kept.reset();
        }
    }

  private:
    void report() {
        m_progress(m_label, static_cast<float>(m_held) / static_cast<float>(m_size));
        m_last_reported = m_held;
    }

    [[nodiscard]] bool empty_kept_file() {
        m_held = 0;
        m_hash = std::make_unique<BackgroundSha256>();
        return !m_kept->truncate(0) || use_memory();
    }

    // Stores bytes after the ones held. A kept file that fails a write is
    // given up for memory: its bytes so far are read back and hashed anew,
    // so the hash covers exactly what will be written at the end.
    [[nodiscard]] bool keep(std::span<const std::uint8_t> bytes) {
        if (m_kept && m_kept->write_at(m_held, bytes)) {
            if (!use_memory()) {
                return false;
            }
        }
        // The disk writes the kept bytes while the rest arrives, so the
        // flush before the rename has little left to wait for.
        if (m_kept && (m_held + bytes.size()) / WRITEBACK_STEP > m_held / WRITEBACK_STEP) {
            const std::size_t step_start = (m_held + bytes.size()) / WRITEBACK_STEP * WRITEBACK_STEP;
            m_kept->start_writeback(step_start - WRITEBACK_STEP, WRITEBACK_STEP);
        }
        if (m_memory) {
            std::memcpy(m_memory->bytes().data() + m_held, bytes.data(), bytes.size());
        }
        return true;
    }

    // From now on the bytes live in memory. Those held so far come from the
    // kept file, which is then cut to them and left for a later job.
    [[nodiscard]] bool use_memory() {
        auto memory = platform::LargeBuffer::allocate(m_size);
        if (!memory) {
            return false;
        }
        m_hash = std::make_unique<BackgroundSha256>();
        std::size_t copied = 0;
        while (m_kept && copied < m_held) {
            const auto count = m_kept->read_at(copied, memory->bytes().subspan(copied, m_held - copied));
            if (!count || *count == 0) {
                break;
            }
            copied += *count;
        }
        // Bytes that cannot be read back would leave a gap before the next.
        if (copied != m_held) {
            return false;
        }
        m_hash->append(memory->bytes().first(m_held));
        if (m_kept) {
            (void)m_kept->truncate(m_held);
            m_kept.reset();
        }
        m_memory = std::move(memory);
        return true;
    }

    const Artifact& m_artifact;
    std::size_t m_size;
    std::optional<platform::KeptFile> m_kept;
    std::optional<platform::LargeBuffer> m_memory;
    const ProgressReport& m_progress;
    Message m_label;
    std::unique_ptr<BackgroundSha256> m_hash = std::make_unique<BackgroundSha256>();
    std::size_t m_held = 0;
    std::size_t m_last_reported = 0;
};

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether a 206 reply holds a part of the file that starts exactly at
// first_byte: one Content-Range header, for that start and a complete
// length of size.
bool is_part_from(const Response& response, std::uint64_t first_byte, std::uint64_t size) {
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
    return range && range->first == first_byte && range->complete == size;
}

// One download's requests, counted against DOWNLOAD_CALL_LIMIT.
class FileRequests {
  public:
    FileRequests(ServiceConnection& connection, std::string_view ticket, std::string file_name)
        : m_connection(connection), m_ticket(ticket), m_file_name(std::move(file_name)) {}

    [[nodiscard]] bool exhausted() const { return m_calls >= DOWNLOAD_CALL_LIMIT; }

    // The file from first_byte on (the whole file from 0). Once bytes of
    // this download have arrived, no response at all is tried again after
    // each of OUTAGE_PAUSES in turn.
    [[nodiscard]] Result<Response> from(std::size_t first_byte, bool bytes_arrived) {
        for (std::size_t attempt = 0;; ++attempt) {
            ++m_calls;
            auto response = first_byte == 0
                                ? request_release_file(m_connection, m_ticket, m_file_name)
                                : request_release_file_from(m_connection, m_ticket, m_file_name, first_byte);
            if (response || response.error() != Message::CannotReachUpdateService || !bytes_arrived ||
                attempt == OUTAGE_PAUSES.size() || exhausted()) {
                return response;
            }
            std::this_thread::sleep_for(OUTAGE_PAUSES[attempt]);
        }
    }

  private:
    ServiceConnection& m_connection;
    std::string_view m_ticket;
    std::string m_file_name;
    std::size_t m_calls = 0;
};

} // namespace

std::filesystem::path kept_download_path(const std::filesystem::path& destination, const Artifact& file) {
    return destination.parent_path() / (file.sha256 + ".partial");
}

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
        // Another launcher on the same install folder may have put the same
        // file in place meanwhile; where it runs from it (Windows), this
        // download cannot even replace it. Either way the file is there.
        if (artifact_matches(artifact, path)) {
            return path;
        }
        return fail(downloaded.error());
    }
    return path;
}

Result<void> download_release_file(const Artifact& artifact, const std::filesystem::path& destination,
                                   ServiceConnection& connection, std::string_view ticket,
                                   const ProgressReport& progress, Message label) {
    // The manifest checks keep sizes within ARTIFACT_LIMIT; a larger one
    // could never be held in memory where the kept file cannot be had.
    if (artifact.size == 0 || artifact.size > ARTIFACT_LIMIT) {
        return fail(Message::ReleaseVerificationFailed);
    }
    // Another launcher holding the kept file, or a folder that cannot take
    // one: this download holds its bytes in memory, and nothing is said.
    auto kept = platform::KeptFile::open(kept_download_path(destination, artifact));
    ReceivedBytes received(artifact, kept ? std::optional(std::move(*kept)) : std::nullopt, progress, label);
    // Memory the system cannot give ends the job like a full disk would,
    // never the program.
    if (!received.take_over_kept_bytes()) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    // A file system that cannot take the rest ends the job before the wait
    // for the download. When the system cannot tell, the write decides.
    if (const auto space = platform::free_space(destination.parent_path());
        space && *space < received.bytes_to_write()) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }

    const auto size = static_cast<std::size_t>(artifact.size);
    FileRequests requests(connection, ticket, artifact.sha256 + ".bin");
    // Bytes kept by an earlier job that turn out wrong get one fresh start.
    bool fresh_start_left = received.held() > 0;
    bool bytes_arrived = false;
    std::optional<Response> response;
    for (;;) {
        // A reply cut short (a lost connection, the call's time bound) or a
        // part of the file that ends early is followed by a request for the
        // rest, as long as each reply brings the download further than it
        // ever was.
        std::size_t most_held = received.held();
        while (received.held() < size) {
            response.reset();
            const std::size_t asked = received.held();
            auto reply = requests.from(asked, bytes_arrived);
            // The first answer about bytes taken over from an earlier job: a
            // reply, or a 416, either of which may still refuse them.
            const bool answers_taken_over_bytes =
                !bytes_arrived && asked > 0 && (reply || reply.error() == Message::DownloadInterrupted);
            if (!reply && !answers_taken_over_bytes) {
                return fail(reply.error());
            }
            if (reply && reply->status == 200) {
                if (asked > 0 && !received.start_over()) {
                    return fail(Message::CheckPermissionsAndFreeSpace);
                }
            } else if (!reply || !is_part_from(*reply, asked, size)) {
                // The service has no rest to give for the bytes this job took
                // over (416, another range): they start over from the first.
                if (answers_taken_over_bytes && fresh_start_left) {
                    fresh_start_left = false;
                    if (!received.start_over()) {
                        return fail(Message::CheckPermissionsAndFreeSpace);
                    }
                    most_held = 0;
                    continue;
                }
                return fail(Message::DownloadInterrupted);
            }
            response = std::move(*reply);
            const std::size_t before = received.held();
            const BodyEnd end = received.append(*response->body);
            bytes_arrived = bytes_arrived || received.held() > before;
            if (end == BodyEnd::Overlong) {
                received.discard();
                return fail(Message::ReleaseVerificationFailed);
            }
            if (end == BodyEnd::NoRoom) {
                return fail(Message::CheckPermissionsAndFreeSpace);
            }
            // Everything held even though the reply broke off before its
            // end: the hash decides. A whole file that ends short is not it.
            if (received.held() == size || (end == BodyEnd::Ended && response->status == 200)) {
                break;
            }
            if (received.held() <= most_held || requests.exhausted()) {
                return fail(Message::DownloadInterrupted);
            }
            most_held = received.held();
        }
        // Drop the connection's hold on the transfer before the disk work.
        response.reset();
        if (received.matches()) {
            return received.install(destination);
        }
        if (!fresh_start_left || requests.exhausted()) {
            received.discard();
            return fail(Message::ReleaseVerificationFailed);
        }
        fresh_start_left = false;
        if (!received.start_over()) {
            return fail(Message::CheckPermissionsAndFreeSpace);
        }
    }
}

} // namespace moonvale
