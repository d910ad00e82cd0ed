#include "launcher/updates/artifact_download.hpp"

#include "base/hex_text.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/background_sha256.hpp"
#include "launcher/updates/content_range.hpp"
#include "launcher/updates/download_store.hpp"
#include "launcher/updates/part_schedule.hpp"
#include "launcher/updates/release_request.hpp"
#include "platform/free_space.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

namespace moonvale {
namespace {

using namespace std::chrono_literals;

// The pauses before a request that got no response at all (a moment
// without a route) is tried again: about 30 s in all.
constexpr std::array<std::chrono::milliseconds, 5> OUTAGE_PAUSES{1s, 2s, 4s, 8s, 15s};

// The kept bytes are handed to the disk in steps of this size.
constexpr std::uint64_t WRITEBACK_STEP = std::uint64_t{8} << 20;

// Parts are the bytes not yet handed out shared among the streams, within
// these bounds: large while much is left, so that few requests are needed,
// and smaller towards the end, so that the streams end close together.
constexpr std::uint64_t LARGEST_PART = std::uint64_t{4} << 20;
constexpr std::uint64_t SMALLEST_PART = std::uint64_t{256} << 10;

// Once every byte is handed out, a stream without a part takes the second
// half of the largest rest another stream still fetches, down to this size.
constexpr std::uint64_t SMALLEST_TAKEN_OVER = std::uint64_t{512} << 10;

// Another stream is opened only while this many bytes are left to hand
// out: a connection's handshake costs round trips a small part cannot win
// back.
constexpr std::uint64_t BYTES_FOR_ANOTHER_STREAM = 2 * SMALLEST_PART;

// Downloads of several streams record what they hold after each growth by
// this many bytes.
constexpr std::uint64_t RECORD_STEP = std::uint64_t{4} << 20;

// The longest wait of the coordinating thread between two looks at the
// streams.
constexpr std::chrono::milliseconds COORDINATION_WAIT{100};

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The end (one past the last byte) of what a 206 reply holds when it is the
// start of `part`: one Content-Range header, starting at part.first, ending
// within the part, for a complete length of size. nullopt otherwise.
std::optional<std::uint64_t> reply_end_within(const Response& response, ByteSpan part, std::uint64_t size) {
    const HttpHeader* found = nullptr;
    for (const auto& header : response.headers) {
        if (same_name(header.name, "Content-Range")) {
            if (found != nullptr) {
                return std::nullopt;
            }
            found = &header;
        }
    }
    const auto range = found != nullptr ? parse_content_range(found->value) : std::nullopt;
    if (!range || range->first != part.first || range->complete != size || range->last >= part.end) {
        return std::nullopt;
    }
    return range->last + 1;
}

// How one stream's work ended.
enum class StreamEnd {
    Done,     // no part left for it
    Declined, // the service would not serve it; its part went back
    Failed,   // the download's failure is set
};

// One download: the parts held and handed out, where their bytes go, the
// streams fetching them, and the hash over the file in order. The caller's
// thread coordinates (hashes, reports, records, opens streams); each stream
// runs on a thread of its own with a connection of its own, the first with
// the caller's. With one stream allowed, that stream runs on the caller's
// thread and coordinates after each chunk.
class Download {
  public:
    Download(const Artifact& artifact, ServiceConnection& connection, std::string_view ticket,
             const ProgressReport& progress, Message label, bool several, DownloadStore& store,
             const ByteSpans& kept)
        : m_artifact(artifact), m_size(artifact.size), m_connection(connection), m_ticket(ticket),
          m_file_name(artifact.sha256 + ".bin"), m_progress(progress), m_label(label), m_several(several),
          m_store(store), m_schedule(artifact.size, kept), m_recording(several) {}

    ~Download() { m_store.close(m_schedule.held_bytes()); }
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    [[nodiscard]] std::uint64_t held_bytes() const { return m_schedule.held_bytes(); }

    // Fetches what is not held, then checks the whole: the outcome for the
    // caller.
    [[nodiscard]] Result<void> run(const std::filesystem::path& destination) {
        // Bytes kept by an earlier job that turn out wrong get one fresh start.
        m_fresh_start_left = m_schedule.held_bytes() > 0;
        if (m_schedule.held_bytes() > 0) {
            report();
        }
        for (;;) {
            start_hash();
            if (m_recording) {
                // Parts will be written out of order: from now on the
                // record, not the kept file's size, says what is held.
                m_store.write_record(m_schedule.held(), m_store.start_count());
            }
            fetch_parts();
            if (m_failure == Message::DownloadInterrupted && m_refused_take_over && m_fresh_start_left) {
                if (!start_over()) {
                    return fail(Message::CheckPermissionsAndFreeSpace);
                }
                continue;
            }
            if (m_failure) {
                if (m_failure == Message::ReleaseVerificationFailed) {
                    m_store.discard();
                } else if (m_recording) {
                    m_store.write_record(m_schedule.held(), m_store.start_count());
                }
                return fail(*m_failure);
            }
            if (m_schedule.complete() && matches()) {
                return m_store.install(destination);
            }
            if (!m_fresh_start_left || calls_exhausted()) {
                m_store.discard();
                return fail(Message::ReleaseVerificationFailed);
            }
            if (!start_over()) {
                return fail(Message::CheckPermissionsAndFreeSpace);
            }
        }
    }

  private:
    void start_hash() {
        m_hash = std::make_unique<BackgroundSha256>();
        m_hashed = 0;
    }

    [[nodiscard]] bool start_over() {
        m_fresh_start_left = false;
        m_refused_take_over = false;
        m_failure.reset();
        m_schedule.clear();
        m_last_reported = 0;
        m_last_recorded = 0;
        return m_store.start_over();
    }

    // Runs the streams until none is left.
    void fetch_parts() {
        m_stopping = false;
        m_streams_allowed = m_several ? DOWNLOAD_STREAMS : 1;
        m_ranges_served = false;
        m_active = 1;
        if (!m_several) {
            run_stream(m_connection, true, true);
            finish_hash();
            return;
        }
        if (!start_thread(m_connection)) {
            std::lock_guard lock(m_mutex);
            m_inline = true;
        }
        if (m_inline) {
            run_stream(m_connection, true, true);
            m_inline = false;
        } else {
            coordinate_streams();
        }
        finish_hash();
    }

    [[nodiscard]] bool start_thread(ServiceConnection& connection) {
        try {
            const bool first = m_threads.empty();
            m_threads.emplace_back([this, &connection, first] { run_stream(connection, false, first); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void coordinate_streams() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait_for(lock, COORDINATION_WAIT);
            lock.unlock();
            coordinate();
            lock.lock();
            if (m_active == 0) {
                break;
            }
            while (m_ranges_served && !m_stopping && m_active < m_streams_allowed &&
                   m_schedule.unassigned_bytes() >= BYTES_FOR_ANOTHER_STREAM) {
                // Counted at once, so that a stream deciding whether it is
                // the only one sees it.
                ++m_active;
                lock.unlock();
                open_stream();
                lock.lock();
            }
        }
        lock.unlock();
        for (auto& thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
        m_extra_connections.clear();
    }

    void open_stream() {
        auto connection = m_connection.open_another();
        std::lock_guard lock(m_mutex);
        if (!connection) {
            --m_active;
            m_streams_allowed = m_active;
            return;
        }
        auto& own = m_extra_connections.emplace_back(std::move(*connection));
        if (!start_thread(own)) {
            --m_active;
            m_streams_allowed = m_active;
        }
    }

    // The coordinating thread's share: hashes the bytes held in order,
    // reports progress, records what is on storage. The lock is not held.
    void coordinate() {
        for (;;) {
            std::array<std::uint8_t, READ_CHUNK> chunk;
            std::span<const std::uint8_t> bytes;
            {
                std::lock_guard lock(m_mutex);
                if (std::exchange(m_hash_restart, false)) {
                    start_hash();
                }
                const std::uint64_t prefix = m_schedule.held_prefix();
                if (m_hashed >= prefix) {
                    break;
                }
                const std::uint64_t length = std::min<std::uint64_t>(READ_CHUNK, prefix - m_hashed);
                if (auto memory = m_store.in_memory(m_hashed, length)) {
                    bytes = *memory;
                } else if (m_store.read(m_hashed, std::span(chunk).first(length))) {
                    bytes = std::span(chunk).first(length);
                } else {
                    set_failure(Message::CheckPermissionsAndFreeSpace);
                    break;
                }
            }
            hash(bytes);
        }
        std::optional<ByteSpans> to_record;
        std::uint64_t started = 0;
        {
            std::lock_guard lock(m_mutex);
            const std::uint64_t held = m_schedule.held_bytes();
            if (held != m_last_reported && (held == m_size || held >= m_last_reported + PROGRESS_STEP)) {
                report();
            }
            if (m_recording && held >= m_last_recorded + RECORD_STEP) {
                to_record = m_schedule.held();
                started = m_store.start_count();
                m_last_recorded = held;
            }
        }
        // The streams go on writing while the disk flushes: the record
        // names only bytes written before it.
        if (to_record) {
            m_store.write_record(*to_record, started);
        }
    }

    void hash(std::span<const std::uint8_t> bytes) {
        m_hash->append(bytes);
        const std::uint64_t before = m_hashed;
        m_hashed += bytes.size();
        if (m_hashed / WRITEBACK_STEP > before / WRITEBACK_STEP) {
            const std::uint64_t step = m_hashed / WRITEBACK_STEP * WRITEBACK_STEP;
            std::lock_guard lock(m_mutex);
            m_store.start_writeback(step - WRITEBACK_STEP, WRITEBACK_STEP);
        }
    }

    void finish_hash() {
        coordinate();
        std::lock_guard lock(m_mutex);
        m_most_held = std::max(m_most_held, m_schedule.held_bytes());
    }

    [[nodiscard]] bool matches() {
        const auto digest = m_hash->finish();
        return m_hashed == m_size && digest && to_lower_hex(*digest) == m_artifact.sha256;
    }

    void report() {
        const std::uint64_t held = m_schedule.held_bytes();
        m_progress(m_label, static_cast<float>(held) / static_cast<float>(m_size));
        m_last_reported = held;
    }

    // Locked.
    void set_failure(Message message) {
        if (!m_failure) {
            m_failure = message;
        }
        m_stopping = true;
    }

    [[nodiscard]] bool calls_exhausted() const { return m_calls >= DOWNLOAD_CALL_LIMIT + m_parts - 1; }

    // The next part for a stream, nullopt when none is left or the download
    // stops.
    std::optional<ByteSpan> take_part() {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return std::nullopt;
        }
        // Each stream gets about two parts of what is left, so that most
        // streams end close together without taking over halves of others'.
        const std::uint64_t share =
            m_schedule.unassigned_bytes() / (2 * std::max<std::size_t>(m_streams_allowed, 1));
        const std::uint64_t length =
            m_streams_allowed == 1 ? m_size : std::clamp(share, SMALLEST_PART, LARGEST_PART);
        auto part = m_schedule.hand_out(length);
        if (!part && m_streams_allowed > 1) {
            part = take_half_of_a_rest();
        }
        if (part) {
            ++m_parts;
        }
        return part;
    }

    // Locked. Whether take_part would hand out another part.
    [[nodiscard]] bool more_to_take() {
        return !m_stopping && (m_schedule.unassigned_bytes() > 0 ||
                               (m_streams_allowed > 1 && rest_to_halve() != m_fetching.end()));
    }

    // Locked. The largest rest a stream still fetches, when it is long
    // enough to be halved; the end of m_fetching otherwise.
    std::list<ByteSpan>::iterator rest_to_halve() {
        const auto largest = std::ranges::max_element(m_fetching, {}, &ByteSpan::length);
        return largest != m_fetching.end() && largest->length() >= 2 * SMALLEST_TAKEN_OVER ? largest
                                                                                           : m_fetching.end();
    }

    // Locked. The second half of the largest rest a stream still fetches,
    // which that stream then ends before.
    std::optional<ByteSpan> take_half_of_a_rest() {
        const auto largest = rest_to_halve();
        if (largest == m_fetching.end()) {
            return std::nullopt;
        }
        const std::uint64_t middle = largest->first + largest->length() / 2 / READ_CHUNK * READ_CHUNK;
        const ByteSpan half{middle, largest->end};
        largest->end = middle;
        return half;
    }

    // Whether a stream the service refused may end without failing the
    // download: another stream goes on, and from now on no more are
    // opened than run. Ends the stream's share when it may.
    bool may_decline() {
        std::lock_guard lock(m_mutex);
        if (m_active <= 1) {
            return false;
        }
        --m_active;
        m_streams_allowed = m_active;
        m_changed.notify_all();
        return true;
    }

    void run_stream(ServiceConnection& connection, bool on_caller_thread, bool first) {
        bool answered = false;
        StreamEnd end = StreamEnd::Done;
        while (auto part = take_part()) {
            end = fetch_part(connection, *part, answered, on_caller_thread, first);
            if (end != StreamEnd::Done) {
                break;
            }
        }
        // A stream with nothing left frees the service's slot its kept
        // connection holds, for the streams still fetching.
        if (m_several) {
            connection.close_kept_connections();
        }
        std::lock_guard lock(m_mutex);
        if (end != StreamEnd::Declined) {
            --m_active;
        }
        m_changed.notify_all();
    }

    // One request for the bytes of part from first on, tried again after
    // each of OUTAGE_PAUSES when it gets no response at all once bytes of
    // this download arrived. A stream that is not the only one and never had
    // an answer is not tried again.
    Result<Response> request(ServiceConnection& connection, ByteSpan part, bool answered) {
        for (std::size_t attempt = 0;; ++attempt) {
            bool retry = false;
            {
                std::lock_guard lock(m_mutex);
                if (calls_exhausted()) {
                    return fail(Message::DownloadInterrupted);
                }
                ++m_calls;
                retry = m_bytes_arrived && (answered || m_active == 1);
            }
            auto response = part.first == 0 && part.end == m_size && !m_several
                                ? request_release_file(connection, m_ticket, m_file_name)
                                : request_release_file_from(connection, m_ticket, m_file_name, part.first,
                                                            part.end == m_size ? std::nullopt
                                                                               : std::optional(part.end - 1));
            if (response || response.error() != Message::CannotReachUpdateService || !retry ||
                attempt == OUTAGE_PAUSES.size() || stopping_or_exhausted()) {
                return response;
            }
            std::this_thread::sleep_for(OUTAGE_PAUSES[attempt]);
        }
    }

    bool stopping_or_exhausted() {
        std::lock_guard lock(m_mutex);
        return m_stopping || calls_exhausted();
    }

    StreamEnd fail_stream(Message message) {
        std::lock_guard lock(m_mutex);
        set_failure(message);
        return StreamEnd::Failed;
    }

    StreamEnd decline(ByteSpan rest) {
        std::lock_guard lock(m_mutex);
        m_schedule.give_back(rest);
        return StreamEnd::Declined;
    }

    // Fetches part with as many requests as it takes.
    StreamEnd fetch_part(ServiceConnection& connection, ByteSpan part, bool& answered, bool on_caller_thread,
                         bool first_stream) {
        std::list<ByteSpan>::iterator mine;
        {
            std::lock_guard lock(m_mutex);
            mine = m_fetching.insert(m_fetching.end(), part);
        }
        const auto end = fetch_rest(connection, mine, answered, on_caller_thread, first_stream);
        std::lock_guard lock(m_mutex);
        m_fetching.erase(mine);
        return end;
    }

    // Fetches the part `mine` (kept up to date: its first byte moves on as
    // bytes arrive, another stream may move its end closer) with as many
    // requests as it takes.
    StreamEnd fetch_rest(ServiceConnection& connection, std::list<ByteSpan>::iterator mine, bool& answered,
                         bool on_caller_thread, bool first_stream) {
        std::uint64_t next = mine->first;
        for (;;) {
            std::uint64_t most_held = 0;
            bool taken_over = false;
            ByteSpan rest;
            {
                std::lock_guard lock(m_mutex);
                most_held = std::max(m_most_held, m_schedule.held_bytes());
                taken_over = !m_bytes_arrived && m_schedule.held_bytes() > 0;
                rest = {next, mine->end};
            }
            auto reply = request(connection, rest, answered);
            // The first answer about bytes taken over from an earlier job: a
            // reply, or a 416, either of which may still refuse them.
            const bool answers_taken_over_bytes =
                taken_over && first_stream && (reply || reply.error() == Message::DownloadInterrupted);
            if (!reply) {
                const bool declinable = reply.error() == Message::CannotReachUpdateService ||
                                        reply.error() == Message::ReleaseUnavailable;
                if (declinable && may_decline()) {
                    return decline(current_rest(mine));
                }
                std::lock_guard lock(m_mutex);
                m_refused_take_over = answers_taken_over_bytes;
                set_failure(reply.error());
                return StreamEnd::Failed;
            }
            answered = true;
            std::uint64_t reply_end = 0;
            if (reply->status == 200) {
                // The whole file: the service serves no ranges. The only
                // stream starts the download over with it.
                if (may_decline()) {
                    return decline(current_rest(mine));
                }
                std::lock_guard lock(m_mutex);
                if (rest.first > 0 || m_schedule.held_bytes() > 0) {
                    m_most_held = std::max(m_most_held, m_schedule.held_bytes());
                    m_schedule.clear();
                    m_last_reported = 0;
                    m_last_recorded = 0;
                    m_hash_restart = true;
                    if (!m_store.start_over()) {
                        set_failure(Message::CheckPermissionsAndFreeSpace);
                        return StreamEnd::Failed;
                    }
                }
                m_schedule.give_back(*mine);
                *mine = *m_schedule.hand_out(m_size);
                next = 0;
                reply_end = m_size;
            } else if (const auto end = reply_end_within(*reply, rest, m_size)) {
                std::lock_guard lock(m_mutex);
                m_ranges_served = true;
                reply_end = *end;
            } else {
                std::lock_guard lock(m_mutex);
                m_refused_take_over = answers_taken_over_bytes;
                set_failure(Message::DownloadInterrupted);
                return StreamEnd::Failed;
            }
            const bool sized =
                std::any_of(reply->headers.begin(), reply->headers.end(),
                            [](const HttpHeader& h) { return same_name(h.name, "Content-Length"); });
            const auto body = take_body(*reply->body, mine, next, reply_end, sized, on_caller_thread);
            reply.value().body.reset();
            if (body == BodyEnd::Stopped) {
                std::lock_guard lock(m_mutex);
                m_schedule.give_back(*mine);
                return StreamEnd::Failed;
            }
            if (body == BodyEnd::Overlong) {
                return fail_stream(Message::ReleaseVerificationFailed);
            }
            if (body == BodyEnd::NoRoom) {
                return fail_stream(Message::CheckPermissionsAndFreeSpace);
            }
            std::lock_guard lock(m_mutex);
            if (next >= mine->end) {
                return StreamEnd::Done;
            }
            // A whole file that ends short is not it: the hash says so.
            if (body == BodyEnd::Ended && reply->status == 200) {
                m_schedule.give_back(*mine);
                m_stopping = true;
                return StreamEnd::Done;
            }
            if (m_schedule.held_bytes() <= most_held || calls_exhausted()) {
                m_schedule.give_back(*mine);
                set_failure(Message::DownloadInterrupted);
                return StreamEnd::Failed;
            }
        }
    }

    ByteSpan current_rest(std::list<ByteSpan>::iterator mine) {
        std::lock_guard lock(m_mutex);
        return *mine;
    }

    enum class BodyEnd { Ended, Cut, Overlong, NoRoom, Stopped, PartEnded };

    // Takes the body into the store from `next` on, moving next (and the
    // first byte of `mine`) past the bytes taken, up to the end of `mine`;
    // the reply holds the bytes up to reply_end. A body of a stated length
    // whose last byte was taken is read to its end, which the transfer then
    // has at once, while the stream has another part to fetch: a body
    // dropped before its end closes the connection, and the next part would
    // cost a new TCP and TLS handshake. A stream with nothing left lets its
    // connection go, which frees the service's slot for another stream.
    BodyEnd take_body(ResponseBody& body, std::list<ByteSpan>::iterator mine, std::uint64_t& next,
                      std::uint64_t reply_end, bool sized, bool on_caller_thread) {
        std::array<std::uint8_t, READ_CHUNK> chunk;
        for (;;) {
            const auto count = body.read(chunk);
            if (!count) {
                return BodyEnd::Cut;
            }
            if (*count == 0) {
                return BodyEnd::Ended;
            }
            if (*count > reply_end - next) {
                return BodyEnd::Overlong;
            }
            bool part_ended = false;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) {
                    return BodyEnd::Stopped;
                }
                // Bytes past an end another stream moved closer are its.
                const std::uint64_t taken = std::min<std::uint64_t>(*count, mine->end - next);
                const auto bytes =
                    std::span<const std::uint8_t>(chunk).first(static_cast<std::size_t>(taken));
                if (!m_store.write(next, bytes, m_schedule.held())) {
                    return BodyEnd::NoRoom;
                }
                if (!m_store.keeps_file()) {
                    m_recording = false;
                }
                m_schedule.received({next, next + taken});
                m_bytes_arrived = true;
                next += taken;
                mine->first = next;
                part_ended = next == mine->end;
            }
            if (on_caller_thread) {
                coordinate();
            } else {
                m_changed.notify_all();
            }
            if (part_ended) {
                bool keep_connection = false;
                if (sized && next == reply_end) {
                    std::lock_guard lock(m_mutex);
                    keep_connection = more_to_take();
                }
                if (keep_connection) {
                    const auto after = body.read(chunk);
                    if (after && *after > 0) {
                        return BodyEnd::Overlong;
                    }
                }
                return BodyEnd::PartEnded;
            }
        }
    }

    const Artifact& m_artifact;
    std::uint64_t m_size;
    ServiceConnection& m_connection;
    std::string_view m_ticket;
    std::string m_file_name;
    const ProgressReport& m_progress;
    Message m_label;
    bool m_several;

    // Guards all below but the hash, which the coordinating thread alone
    // uses.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    DownloadStore& m_store;
    PartSchedule m_schedule;
    bool m_recording;
    bool m_inline = false;
    bool m_stopping = false;
    bool m_ranges_served = false;
    bool m_bytes_arrived = false;
    bool m_refused_take_over = false;
    // Set when a stream started the download over: the coordinating thread
    // starts its hash anew.
    bool m_hash_restart = false;
    bool m_fresh_start_left = false;
    std::optional<Message> m_failure;
    std::size_t m_streams_allowed = 1;
    std::size_t m_active = 0;
    std::size_t m_calls = 0;
    std::size_t m_parts = 0;
    std::uint64_t m_most_held = 0;
    std::uint64_t m_last_reported = 0;
    std::uint64_t m_last_recorded = 0;

    std::unique_ptr<BackgroundSha256> m_hash;
    std::uint64_t m_hashed = 0;

    // The parts the streams fetch, as far as they still have to go.
    std::list<ByteSpan> m_fetching;

    std::list<ServiceConnection> m_extra_connections;
    std::vector<std::thread> m_threads;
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
    if (auto downloaded = download_release_file(artifact, path, connection, ticket, progress, label,
                                                DownloadStreams::Several);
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
                                   const ProgressReport& progress, Message label, DownloadStreams streams) {
    // The manifest checks keep sizes within ARTIFACT_LIMIT; a larger one
    // could never be held in memory where the kept file cannot be had.
    if (artifact.size == 0 || artifact.size > ARTIFACT_LIMIT) {
        return fail(Message::ReleaseVerificationFailed);
    }
    // Another launcher holding the kept file, or a folder that cannot take
    // one: this download holds its bytes in memory, and nothing is said.
    const auto kept_path = kept_download_path(destination, artifact);
    auto kept = platform::KeptFile::open(kept_path);
    DownloadStore store(artifact.size, kept ? std::optional(std::move(*kept)) : std::nullopt,
                        parts_record_path(kept_path));
    // Memory the system cannot give ends the job like a full disk would,
    // never the program.
    const auto held = store.take_over();
    if (!held) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    const bool several = streams == DownloadStreams::Several && artifact.size >= SEVERAL_STREAMS_FROM;
    Download download(artifact, connection, ticket, progress, label, several, store, *held);
    // A file system that cannot take the rest ends the job before the wait
    // for the download. When the system cannot tell, the write decides.
    if (const auto space = platform::free_space(destination.parent_path());
        space && *space < store.bytes_to_write(download.held_bytes())) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    return download.run(destination);
}

} // namespace moonvale
