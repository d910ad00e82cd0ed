#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace moonvale::tools {

// A published file opened for serving. The size is that of the opened file,
// so a file replaced by a new publish while it is being sent is sent whole,
// as it was when opened. Closed on destruction; reads may come from any
// thread.
class ServedFile {
  public:
    [[nodiscard]] static std::shared_ptr<ServedFile> open(const std::filesystem::path& file);

    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;
    ~ServedFile();

    [[nodiscard]] std::uint64_t size() const { return m_size; }
    // Reads up to buffer.size() bytes at offset; the count read, or -1 on error.
    [[nodiscard]] std::int64_t read_at(std::uint64_t offset, std::span<char> buffer) const;

    ServedFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

  private:
    int m_fd;
    std::uint64_t m_size;
};

} // namespace moonvale::tools
