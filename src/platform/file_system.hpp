#pragma once

#include "platform/held_file.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace moonvale::platform {

// The identifier of the running process.
[[nodiscard]] std::uint64_t current_process_id();

// A file opened for writing that did not exist before, held under an
// exclusive lock for as long as the object lives, so that another process
// can tell it from the leftover of a writer that died
// (remove_abandoned_file). Closed, and the lock released, on destruction.
// Any thread; one owner at a time.
class NewFile {
  public:
    // Creates the file with create-new semantics (fails when a file of that
    // name exists already) and takes its lock.
    [[nodiscard]] static std::expected<NewFile, std::error_code> create(const std::filesystem::path& path);

    NewFile(NewFile&& other) noexcept = default;
    NewFile& operator=(NewFile&& other) noexcept = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() = default;

    // Writes every byte, repeating interrupted and partial writes.
    [[nodiscard]] std::error_code write_all(std::span<const std::uint8_t> bytes);
    // Flushes the file's data to stable storage.
    [[nodiscard]] std::error_code flush_to_storage();
    // Moves the file over target, replacing it, while the lock is still
    // held; afterwards the object refers to the file under its new name.
    [[nodiscard]] std::error_code rename_to(const std::filesystem::path& target);
    // Deletes the file (under the name it has now) and closes it.
    [[nodiscard]] std::error_code remove();
    [[nodiscard]] std::error_code close();

  private:
    explicit NewFile(HeldFile file) : m_file(std::move(file)) {}
    [[nodiscard]] std::intptr_t handle() const { return m_file.handle(); }

    HeldFile m_file;
};

// Deletes the regular file at path when no NewFile holds it, that is when
// the process that wrote it has ended without finishing. True when it was
// removed; false when it is being written, is not a regular file, is gone
// or cannot be removed. Only meant for temporary files.
[[nodiscard]] bool remove_abandoned_file(const std::filesystem::path& path);

// Makes a rename inside the folder durable (POSIX fsync of the folder; a
// no-op where the system has no such step).
[[nodiscard]] std::error_code flush_directory(const std::filesystem::path& folder);

// An existing regular file opened for reading. Opening never waits for
// anything: a named pipe, a device, a socket or a folder at the path is
// refused at once (std::errc::invalid_argument), as is a path that cannot
// be opened. Any thread; one owner at a time.
class RegularFile {
  public:
    [[nodiscard]] static std::expected<RegularFile, std::error_code> open(const std::filesystem::path& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // The file's size when it was opened.
    [[nodiscard]] std::uint64_t size() const { return m_size; }
    // Reads up to bytes.size() bytes; 0 at the end of the file. Interrupted
    // reads are repeated.
    [[nodiscard]] std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> bytes);

  private:
    RegularFile(std::intptr_t handle, std::uint64_t size) : m_handle(handle), m_size(size) {}
    void close();
    std::intptr_t m_handle;
    std::uint64_t m_size;
};

// One name of a folder listing, with the size the listing reports (nullopt
// when it cannot tell).
struct FolderEntry {
    std::filesystem::path name;
    std::optional<std::uint64_t> size;
};

// The names of one folder, "." and ".." left out, in the system's order.
// A name the system fails to deliver is reported as an error and the
// listing goes on after it; after a run of failures in a row the listing
// ends. One owner at a time.
class FolderListing {
  public:
    [[nodiscard]] static std::expected<FolderListing, std::error_code>
    open(const std::filesystem::path& folder);

    FolderListing(FolderListing&& other) noexcept;
    FolderListing& operator=(FolderListing&& other) noexcept;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    ~FolderListing();

    // The next entry, an error in its place, or nullopt at the end.
    [[nodiscard]] std::optional<std::expected<FolderEntry, std::error_code>> next();

  private:
    struct State;
    explicit FolderListing(State* state) : m_state(state) {}
    State* m_state;
};

} // namespace moonvale::platform
