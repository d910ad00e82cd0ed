#pragma once

// Small fixtures shared by the platform and launch tests: a temporary
// folder, environment and standard-input overrides that restore what was
// there, and the reading of the game stub's report.

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace moonvale::testing {

// A fresh folder under the system's temporary folder, removed with
// everything in it on destruction.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "moonvale-osplat-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Sets (or, with nullopt, removes) one environment variable and puts the
// previous value back on destruction.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) {
            m_previous = old;
        }
        apply(value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { apply(m_previous); }

  private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(m_name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Replaces this process's standard input by the descriptor (which it takes
// over) until destruction.
class ScopedStandardInput {
  public:
    explicit ScopedStandardInput(int replacement) : m_saved(::dup(STDIN_FILENO)) {
        ::dup2(replacement, STDIN_FILENO);
        ::close(replacement);
    }
    ScopedStandardInput(const ScopedStandardInput&) = delete;
    ScopedStandardInput& operator=(const ScopedStandardInput&) = delete;
    ~ScopedStandardInput() {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }

  private:
    int m_saved;
};

inline std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

inline void write_text_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

// Waits (at most about ten seconds) for the stub's report file to appear
// and returns it parsed.
inline std::optional<nlohmann::json> wait_for_stub_report(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (std::filesystem::exists(path)) {
            return nlohmann::json::parse(read_text_file(path), nullptr, false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// The state letter of /proc/PID/stat ('R', 'S', 'Z', ...), or nullopt when
// no such process exists any more.
inline std::optional<char> process_state(std::int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return std::nullopt;
    }
    const auto after_name = line.rfind(')');
    if (after_name == std::string::npos || after_name + 2 >= line.size()) {
        return std::nullopt;
    }
    return line[after_name + 2];
}

// Waits (at most about ten seconds) until the process is gone entirely,
// that is, it ended and was reaped. False when it is still there.
inline bool wait_until_process_gone(std::int64_t pid) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (!process_state(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace moonvale::testing
