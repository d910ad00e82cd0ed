/*
 * Holds one download's bytes in the kept file, or in memory when there is none or it fails a write
 * or truncation, and finally puts them at their destination. take_over runs first and settles
 * which store is used; once m_memory is set, reads, writes and install go there for good.
 * m_kept_mutex lets write_record flush and record beside other calls, and m_starts tells it that
 * its spans were dropped meanwhile. write_at, truncate, flush_to_storage and rename_to give a
 * value that is true on failure.
 */
#include "launcher/updates/download_store.hpp"

#include "launcher/support/atomic_file.hpp"
#include "launcher/updates/parts_record.hpp"
#include "platform/file_system.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace moonvale {
namespace {

// The record's text, or nullopt when there is none; an unreadable or
// overlong one gives empty text.
std::optional<std::string> read_record(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        // A failed lookup must not pass for a missing record: take_over would then count the kept
        // file's whole size as held.
        return error ? std::optional<std::string>("") : std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    // One byte beyond the limit is asked for, so an overlong record comes back longer than
    // PARTS_RECORD_LIMIT instead of looking like one that just fits.
    std::string text(PARTS_RECORD_LIMIT + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) {
        return std::string();
    }
    // A short read sets failbit but not badbit, so it gets here and gcount gives the real length,
    // 0 if the file did not open.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

} // namespace

std::filesystem::path parts_record_path(const std::filesystem::path& kept_path) {
    auto name = kept_path.stem();
    name += ".parts";
    name += kept_path.extension();
    return kept_path.parent_path() / name;
}

DownloadStore::DownloadStore(std::uint64_t size, std::optional<platform::KeptFile> kept,
                             std::filesystem::path record_path)
    : m_size(size), m_kept(std::move(kept)), m_record_path(std::move(record_path)) {}

DownloadStore::~DownloadStore() = default;

void DownloadStore::close(std::uint64_t held_bytes) {
    const std::lock_guard lock(m_kept_mutex);
    if (m_kept && held_bytes == 0) {
        remove_record();
        (void)m_kept->remove();
    }
    m_kept.reset();
}

std::optional<ByteSpans> DownloadStore::take_over() {
    if (!m_kept) {
        if (!use_memory({})) {
            return std::nullopt;
        }
        return ByteSpans{};
    }
    const auto kept = m_kept->size();
    if (!kept || *kept > m_size) {
        return empty_kept_file() ? std::optional(ByteSpans{}) : std::nullopt;
    }
    if (const auto record = read_record(m_record_path)) {
        // Set before decoding, so that empty_kept_file also removes a record that turns out to be
        // unreadable.
        m_recorded = true;
        auto spans = decode_parts_record(*record, m_size);
        if (!spans) {
            return empty_kept_file() ? std::optional(ByteSpans{}) : std::nullopt;
        }
        // Spans past the kept file's end were cut off after they were
        // recorded: not held.
        remove_span(*spans, {*kept, m_size});
        return spans;
    }
    // An empty file gives no spans rather than the empty span 0 to 0.
    if (*kept == 0) {
        return ByteSpans{};
    }
    return ByteSpans{{0, *kept}};
}

// Memory reaches the disk only at install, and then as a whole. With a size of 1000 and 300 held,
// the kept file needs 700 more, memory all 1000.
std::uint64_t DownloadStore::bytes_to_write(std::uint64_t held_bytes) const {
    return m_memory ? m_size : m_size - held_bytes;
}

// After a failed write_at, use_memory has set m_memory, so the same bytes fall through to the copy
// below. held must not name the bytes being written yet, as they would be read back from the file
// that just refused them.
bool DownloadStore::write(std::uint64_t offset, std::span<const std::uint8_t> bytes, const ByteSpans& held) {
    if (m_kept && m_kept->write_at(offset, bytes)) {
        if (!use_memory(held)) {
            return false;
        }
    }
    if (m_memory) {
        std::memcpy(m_memory->bytes().data() + offset, bytes.data(), bytes.size());
    }
    return true;
}

bool DownloadStore::read(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
    if (m_memory) {
        std::memcpy(bytes.data(), m_memory->bytes().data() + offset, bytes.size());
        return true;
    }
    std::size_t copied = 0;
    while (copied < bytes.size()) {
        // A read may give fewer bytes than asked, so the loop goes on from where it stopped; 0
        // means the file ended before the span did.
        const auto count = m_kept->read_at(offset + copied, bytes.subspan(copied));
        if (!count || *count == 0) {
            return false;
        }
        copied += *count;
    }
    return true;
}

std::optional<std::span<const std::uint8_t>> DownloadStore::in_memory(std::uint64_t offset,
                                                                      std::uint64_t length) const {
    if (!m_memory) {
        return std::nullopt;
    }
    return m_memory->bytes().subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

void DownloadStore::write_record(const ByteSpans& held, std::uint64_t started) {
    const std::lock_guard lock(m_kept_mutex);
    // The count is compared under the lock: a start-over either comes later and removes the record
    // written here, or came first and makes this call return. The flush precedes the record, which
    // may name only bytes on storage.
    if (!m_kept || started != m_starts || m_kept->flush_to_storage()) {
        return;
    }
    if (write_file_atomically(m_record_path, encode_parts_record(m_size, held))) {
        m_recorded = true;
    }
}

void DownloadStore::start_writeback(std::uint64_t offset, std::uint64_t length) {
    if (m_kept) {
        m_kept->start_writeback(offset, length);
    }
}

bool DownloadStore::start_over() {
    // Bytes in memory are read only where held again.
    if (m_memory) {
        ++m_starts;
        return true;
    }
    return empty_kept_file();
}

Result<void> DownloadStore::install(const std::filesystem::path& destination) {
    if (m_memory) {
        if (!write_file_atomically(destination, m_memory->bytes())) {
            return fail(Message::CheckPermissionsAndFreeSpace);
        }
        return {};
    }
    const std::lock_guard lock(m_kept_mutex);
    // Flushed first, so the destination's name is not given to bytes still on their way to
    // storage. On failure the kept file and its record stay as they are.
    if (m_kept->flush_to_storage() || m_kept->rename_to(destination)) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    // The rename took effect: the destination holds the bytes even if
    // making it durable fails.
    m_kept.reset();
    remove_record();
    (void)platform::flush_directory(destination.parent_path());
    return {};
}

void DownloadStore::discard() {
    const std::lock_guard lock(m_kept_mutex);
    if (m_kept) {
        remove_record();
        (void)m_kept->remove();
        m_kept.reset();
    }
}

// The inner block releases the mutex before use_memory, which locks it again; std::mutex is not
// recursive, so holding it across that call would deadlock.
bool DownloadStore::empty_kept_file() {
    {
        const std::lock_guard lock(m_kept_mutex);
        ++m_starts;
        remove_record();
        if (!m_kept->truncate(0)) {
            return true;
        }
    }
    return use_memory({});
}

// Callers hold m_kept_mutex. Only a record that take_over found or write_record wrote is removed.
void DownloadStore::remove_record() {
    if (m_recorded) {
        std::error_code ignored;
        std::filesystem::remove(m_record_path, ignored);
        m_recorded = false;
    }
}

// From now on the bytes live in memory. Those held so far are read back
// from the kept file, which is left with its record for a later download.
bool DownloadStore::use_memory(const ByteSpans& held) {
    auto memory = platform::LargeBuffer::allocate(static_cast<std::size_t>(m_size));
    if (!memory) {
        return false;
    }
    // m_memory is not set yet, so read still takes these bytes from the kept file.
    for (const auto& span : held) {
        if (!m_kept || !read(span.first, memory->bytes().subspan(static_cast<std::size_t>(span.first),
                                                                 static_cast<std::size_t>(span.length())))) {
            return false;
        }
    }
    // Without a record the kept file counts from its first byte to its end:
    // it is cut to the bytes held, which are then one span from the first.
    const std::lock_guard lock(m_kept_mutex);
    // With 4096 bytes held from the start, a failed write may have left part of its data behind
    // them; the cut to 4096 keeps a later take_over from counting it.
    if (m_kept && !m_recorded) {
        (void)m_kept->truncate(held.empty() ? 0 : held.front().end);
    }
    m_kept.reset();
    m_memory = std::move(memory);
    return true;
}

} // namespace moonvale
