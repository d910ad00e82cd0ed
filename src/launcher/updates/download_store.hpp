#pragma once

#include "launcher/records/result.hpp"
#include "launcher/updates/part_schedule.hpp"
#include "platform/kept_file.hpp"
#include "platform/large_buffer.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

namespace moonvale {

// Where the bytes of one download go, each at its offset in the file: the
// kept file (held by this download alone), or, where that cannot be had or
// stops taking writes, memory for the whole file. Which spans are held is
// the caller's bookkeeping; this object is told it where it needs it. The
// caller serialises all calls but write_record, which may run at the same
// time as any other.
//
// The kept file's bytes count for a later download in one of two ways: with
// a record beside it (record_path, written only after the bytes it names
// were flushed), the spans the record names; without one, its whole size
// from the first byte. A download writing anywhere but right after the held
// bytes must therefore write a record (write_record) before its first such
// write.
class DownloadStore {
  public:
    DownloadStore(std::uint64_t size, std::optional<platform::KeptFile> kept,
                  std::filesystem::path record_path);
    ~DownloadStore();
    DownloadStore(const DownloadStore&) = delete;
    DownloadStore& operator=(const DownloadStore&) = delete;

    // The spans an earlier download kept: the record's, or the kept file's
    // size. A kept file larger than the file or unreadable, or a record that
    // cannot be read, keeps nothing: the kept file is emptied. Without a kept
    // file the memory for the whole file is taken now: nullopt when the
    // system cannot give it.
    [[nodiscard]] std::optional<ByteSpans> take_over();

    // Bytes the file system must still take for the download to end.
    [[nodiscard]] std::uint64_t bytes_to_write(std::uint64_t held_bytes) const;

    // Stores bytes at offset. A kept file that fails the write is given up
    // for memory, which takes the `held` spans read back from it; false when
    // that memory cannot be had or those bytes cannot be read back.
    [[nodiscard]] bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                             const ByteSpans& held);
    // Reads bytes.size() held bytes from offset; false when they cannot be
    // read.
    [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
    // The held bytes from offset without a copy, when they are in memory.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> in_memory(std::uint64_t offset,
                                                                         std::uint64_t length) const;

    // Flushes the kept file and then records `held` beside it; nothing in
    // memory, nor when the store started over since `started` (from
    // start_count) was taken. A record that cannot be written leaves the
    // older one, which still names only bytes on storage.
    void write_record(const ByteSpans& held, std::uint64_t started);
    // How often the store started over.
    [[nodiscard]] std::uint64_t start_count() const { return m_starts; }
    // Hints the system to start writing these kept bytes to storage.
    void start_writeback(std::uint64_t offset, std::uint64_t length);

    // Drops every byte: the record goes, the kept file is emptied. False
    // when a switch to memory this needs cannot be had.
    [[nodiscard]] bool start_over();

    // Puts the file, checked by the caller, at destination: the kept file
    // flushed and renamed over it (its record removed), or the bytes in
    // memory written atomically. Message::CheckPermissionsAndFreeSpace when
    // it cannot.
    [[nodiscard]] Result<void> install(const std::filesystem::path& destination);
    // Removes the kept file and its record: their bytes are not the file's.
    void discard();

    // Lets the kept file go; one that holds nothing helps nobody and is
    // removed with its record.
    void close(std::uint64_t held_bytes);

    [[nodiscard]] bool keeps_file() const { return m_kept.has_value(); }

  private:
    [[nodiscard]] bool use_memory(const ByteSpans& held);
    [[nodiscard]] bool empty_kept_file();
    void remove_record();

    std::uint64_t m_size;
    std::optional<platform::KeptFile> m_kept;
    std::optional<platform::LargeBuffer> m_memory;
    std::filesystem::path m_record_path;
    // Held while the kept file is flushed and its record written, and
    // wherever the kept file is given up or replaced.
    std::mutex m_kept_mutex;
    bool m_recorded = false;
    std::uint64_t m_starts = 0;
};

// The record of the kept file at kept_path: the same name with ".parts"
// before its extension ("<sha256>.parts.partial"), so that the install
// folder's bound treats it as the kept file's kin.
[[nodiscard]] std::filesystem::path parts_record_path(const std::filesystem::path& kept_path);

} // namespace moonvale
