#pragma once

#include "launcher/support/atomic_file.hpp"
#include "platform/process.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace moonvale::testing {

// Writes another program over the one about to start (the file itself
// rewritten, as cp does) and then hands the start to the real starter: what
// another process of the same user could do between a program's check and
// its start.
class SwappingStarter final : public platform::ProcessStarter {
  public:
    SwappingStarter(platform::ProcessStarter& real, std::filesystem::path replacement)
        : m_real(real), m_replacement(std::move(replacement)) {}

    platform::StartOutcome start_with_input(const platform::ExecutableFile& program,
                                            std::span<const std::string> arguments,
                                            std::string_view input) override {
        swap(program.path());
        return m_real.start_with_input(program, arguments, input);
    }
    bool start_inheriting(const platform::ExecutableFile& program,
                          std::span<const std::string> arguments) override {
        swap(program.path());
        return m_real.start_inheriting(program, arguments);
    }

    int swaps = 0;
    // Swaps that took effect: a system that keeps a held program file from
    // being written leaves the file as it was.
    int changes = 0;

  private:
    void swap(const std::filesystem::path& program) {
        {
            std::ifstream from(m_replacement, std::ios::binary);
            std::ofstream(program, std::ios::binary | std::ios::trunc) << from.rdbuf();
        }
        ++swaps;
        if (bytes_of(program) == bytes_of(m_replacement)) {
            ++changes;
        }
    }
    static std::string bytes_of(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    platform::ProcessStarter& m_real;
    std::filesystem::path m_replacement;
};

// Puts an identical copy of the program over its name (through the atomic
// write a launcher's download ends with, then made executable) before each of its first `copies`
// starts, then hands the start to the real starter: what another launcher
// on the same install folder does when it finishes the same download at
// the worst moment, between a program's check and its start.
class CopyingOverStarter final : public platform::ProcessStarter {
  public:
    CopyingOverStarter(platform::ProcessStarter& real, int copies) : m_real(real), m_copies(copies) {}

    platform::StartOutcome start_with_input(const platform::ExecutableFile& program,
                                            std::span<const std::string> arguments,
                                            std::string_view input) override {
        copy_over(program.path());
        return m_real.start_with_input(program, arguments, input);
    }
    bool start_inheriting(const platform::ExecutableFile& program,
                          std::span<const std::string> arguments) override {
        copy_over(program.path());
        return m_real.start_inheriting(program, arguments);
    }

    int starts = 0;
    // Copies that took the name: a system that keeps a held program file
    // from being replaced refuses them.
    int copies_put = 0;

  private:
    void copy_over(const std::filesystem::path& program) {
        if (starts++ >= m_copies) {
            return;
        }
        std::ifstream file(program, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(file), {});
        if (write_file_atomically(program, bytes)) {
            ++copies_put;
            // As the launcher's pipeline does after its download.
            std::error_code ignored;
            std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add, ignored);
        }
    }

    platform::ProcessStarter& m_real;
    int m_copies;
};

// Another program that behaves like the given one but is not it: its bytes
// followed by a few more, so it runs the same and reports another size of
// its executable. Made executable.
inline std::filesystem::path make_impostor(const std::filesystem::path& original,
                                           const std::filesystem::path& impostor) {
    std::filesystem::copy_file(original, impostor, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(impostor, std::ios::binary | std::ios::app) << "impostor";
    std::filesystem::permissions(impostor, std::filesystem::perms::owner_all);
    return impostor;
}

} // namespace moonvale::testing
