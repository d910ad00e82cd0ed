#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace moonvale::platform {

// The identifier of the running process.
[[nodiscard]] std::uint64_t current_process_id();

// A file opened for writing that did not exist before. Closed on destruction.
// Any thread; one owner at a time.
class NewFile {
public:
    // Creates the file with create-new semantics: fails when a file of that
    // name exists already.
    [[nodiscard]] static std::expected<NewFile, std::error_code> create(const std::filesystem::path& path);

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // Writes every byte, repeating interrupted and partial writes.
    [[nodiscard]] std::error_code write_all(std::span<const std::uint8_t> bytes);
    // Flushes the file's data to stable storage.
    [[nodiscard]] std::error_code flush_to_storage();
    [[nodiscard]] std::error_code close();

private:
    explicit NewFile(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};

// Makes a rename inside the folder durable (POSIX fsync of the folder; a
// no-op where the system has no such step).
[[nodiscard]] std::error_code flush_directory(const std::filesystem::path& folder);

} // namespace moonvale::platform
