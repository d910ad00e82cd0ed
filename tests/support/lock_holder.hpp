#pragma once

#include "support/child_process.hpp"

#include <chrono>
#include <filesystem>

namespace moonvale::testing {

// A process that holds an exclusive lock on a file, as a launcher holds its
// temporary file while it writes it; it ends when the object goes. POSIX
// only (flock(1)).
class LockHolder {
  public:
    explicit LockHolder(const std::filesystem::path& file)
        : m_child("sh", {"-c", "exec 9<>\"$0\" && flock --exclusive 9 && echo held && exec sleep 60",
                         file.string()}) {}
    [[nodiscard]] bool holds() { return m_child.read_line(std::chrono::seconds(20)) == "held"; }
    void end() { (void)m_child.stop(); }
    [[nodiscard]] long long pid() const { return m_child.pid(); }

  private:
    ChildProcess m_child;
};

} // namespace moonvale::testing
