#pragma once

#include "platform/held_file.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace moonvale::platform {

// A file that keeps bytes between runs (a download's received part), held
// by one process at a time. Opening creates it when it is missing and takes
// it for this object alone: on Linux an exclusive lock on the file itself
// (flock, which remove_abandoned_file honours too), checked to be on the
// file the name still gives; on Windows a handle that shares nothing, so no
// other process can open it at all. Another holder makes the open fail with
// std::errc::device_or_resource_busy. The file is created not executable
// (mode 0644 on Linux). Released, and closed, on destruction. Any thread;
// one owner at a time.
class KeptFile {
  public:
    [[nodiscard]] static std::expected<KeptFile, std::error_code> open(const std::filesystem::path& path);

    KeptFile(KeptFile&& other) noexcept = default;
    KeptFile& operator=(KeptFile&& other) noexcept = default;
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;
    ~KeptFile() = default;

    // The file's size now.
    [[nodiscard]] std::expected<std::uint64_t, std::error_code> size() const;
    // Reads up to bytes.size() bytes from offset: the count read, 0 at the end.
    [[nodiscard]] std::expected<std::size_t, std::error_code> read_at(std::uint64_t offset,
                                                                      std::span<std::uint8_t> bytes) const;
    // Writes every byte at offset, repeating interrupted and partial writes.
    [[nodiscard]] std::error_code write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Cuts the file to size bytes.
    [[nodiscard]] std::error_code truncate(std::uint64_t size);
    // Starts writing the given bytes to storage without waiting for it, so
    // that a later flush has less left to do. Only a hint: where the system
    // has no such call it does nothing.
    void start_writeback(std::uint64_t offset, std::uint64_t length);
    // Flushes the file's data to stable storage.
    [[nodiscard]] std::error_code flush_to_storage();
    // Moves the file over target, replacing it, while it is still held;
    // afterwards the object refers to the file under its new name.
    [[nodiscard]] std::error_code rename_to(const std::filesystem::path& target);
    // Deletes the file and closes it.
    [[nodiscard]] std::error_code remove();

  private:
    explicit KeptFile(HeldFile file) : m_file(std::move(file)) {}
    [[nodiscard]] std::intptr_t handle() const { return m_file.handle(); }

    HeldFile m_file;
};

} // namespace moonvale::platform
