#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace moonvale::platform {

// A regular file open for reading and writing and held by this object
// alone, under the name it has now: the part NewFile and KeptFile share.
// On POSIX systems an exclusive flock, taken without waiting and checked to
// be on the file the name still gives; on Windows a handle that shares
// nothing, so no other process can open the file at all. Created with mode
// 0644 where modes exist. Closed on destruction. One owner at a time.
class HeldFile {
  public:
    enum class Opening {
        // Fails when the name exists.
        CreateNew,
        // Opens the file under the name, creating it when it is missing.
        OpenOrCreate,
    };

    // Another holder: std::errc::device_or_resource_busy. A name that is not
    // a regular file (a folder, a link, a pipe): std::errc::invalid_argument
    // or the system's error.
    [[nodiscard]] static std::expected<HeldFile, std::error_code> open(const std::filesystem::path& path,
                                                                       Opening opening);

    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    // The descriptor (POSIX) or HANDLE (Windows); NO_HANDLE once closed.
    [[nodiscard]] std::intptr_t handle() const { return m_handle; }
    // Moves the file over target, replacing it, while it is still held;
    // afterwards the object refers to the file under its new name.
    [[nodiscard]] std::error_code rename_to(const std::filesystem::path& target);
    // Deletes the file under the name it has now and closes it.
    [[nodiscard]] std::error_code remove();
    [[nodiscard]] std::error_code close();

    // The handle of no file (INVALID_HANDLE_VALUE on Windows).
    static constexpr std::intptr_t NO_HANDLE = -1;

  private:
    HeldFile(std::intptr_t handle, std::filesystem::path path) : m_handle(handle), m_path(std::move(path)) {}
    // Each system's steps on the open file: give it the target's name,
    // delete it, close its handle.
    [[nodiscard]] std::error_code rename_open_file(const std::filesystem::path& target);
    [[nodiscard]] std::error_code delete_open_file();
    [[nodiscard]] static std::error_code close_handle(std::intptr_t handle);

    std::intptr_t m_handle;
    std::filesystem::path m_path;
};

} // namespace moonvale::platform
