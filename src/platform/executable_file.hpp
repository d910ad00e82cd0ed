#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace moonvale::platform {

// Which file a program file is and how it stood when it was opened: its
// device and file number, its size and the time its content or attributes
// last changed. Every write to the file changes that time, and so does a
// name of it that goes (a rename over it, a removal); nobody can set it.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A program file opened once for reading, the installed file itself.
// Whatever is checked is read through this opening, and a process starter
// starts the program from this very opening, so a file put in its place
// after the open is neither checked nor run. On Linux the opening is a
// read-only descriptor of the file (its last path component never followed
// as a link), stamped before anything is read through it; the starter
// compares the stamp again right before the program starts and starts no
// file that changed since. On Windows a handle that shares reading only, so
// that nobody can write, rename or delete the file while it is held. No
// started program inherits it. Move-only; one owner at a time; any thread.
class ExecutableFile {
  public:
    // The largest file opened unless the caller says otherwise.
    static constexpr std::uint64_t LARGEST = std::uint64_t{1} << 30;

    // nullopt when the path names no regular file that can be read whole,
    // or one larger than `largest` bytes (refused before it is read).
    [[nodiscard]] static std::optional<ExecutableFile> open(const std::filesystem::path& path,
                                                            std::uint64_t largest = LARGEST);

    ExecutableFile(ExecutableFile&& other) noexcept;
    ExecutableFile& operator=(ExecutableFile&& other) noexcept;
    ExecutableFile(const ExecutableFile&) = delete;
    ExecutableFile& operator=(const ExecutableFile&) = delete;
    ~ExecutableFile();

    // The path it was opened by: the program name a started process sees.
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

    // How the file stood when it was opened, before anything was read.
    [[nodiscard]] const FileStamp& stamp() const { return m_stamp; }

    // The file's size now, or nullopt when that cannot be read.
    [[nodiscard]] std::optional<std::uint64_t> size() const;

    // Reads up to bytes.size() bytes starting at offset: the count read (0
    // at the end of the file), or nullopt on an error.
    [[nodiscard]] std::optional<std::size_t> read_at(std::uint64_t offset,
                                                     std::span<std::uint8_t> bytes) const;

    // True when this is the program the running process was started from:
    // on Windows the same file (volume and file index) under any name; on
    // Linux the same file, or another file with the same bytes (starting a
    // copy of itself would only repeat what the running program does). True
    // as well when the running executable cannot be told: a caller asks in
    // order not to start itself.
    [[nodiscard]] bool is_running_executable() const;

    // The descriptor or HANDLE, for the process starter of the same system.
    [[nodiscard]] std::intptr_t native_handle() const { return m_handle; }

  private:
    ExecutableFile(std::intptr_t handle, std::filesystem::path path, FileStamp stamp = {})
        : m_handle(handle), m_path(std::move(path)), m_stamp(stamp) {}
    // -1 on both systems: no descriptor, INVALID_HANDLE_VALUE.
    static constexpr std::intptr_t NO_HANDLE = -1;
    static void close_handle(std::intptr_t handle);

    std::intptr_t m_handle;
    std::filesystem::path m_path;
    FileStamp m_stamp;
};

// A path that reads the file the running process was started from: the
// module's own path on Windows, the kernel's link to the program file on
// Linux. Empty when it cannot be had.
[[nodiscard]] std::filesystem::path running_executable();

} // namespace moonvale::platform
