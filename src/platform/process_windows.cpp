#include "platform/process.hpp"
#include "platform/utf16.hpp"
#include "platform/windows_command_line.hpp"

#include <optional>
#include <string>
#include <windows.h>

namespace moonvale::platform {

namespace {

class Handle {
  public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    [[nodiscard]] HANDLE get() const { return m_handle; }
    HANDLE* out() { return &m_handle; }
    void reset() {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
        }
        m_handle = nullptr;
    }

  private:
    HANDLE m_handle;
};

// The program path and the quoted command line, both as UTF-16.
struct CommandLine {
    std::wstring program;
    std::wstring line;
};

std::optional<CommandLine> command_line(const std::filesystem::path& program,
                                        std::span<const std::string> arguments) {
    const std::u8string program_utf8 = program.u8string();
    auto line = windows_command_line(std::string(program_utf8.begin(), program_utf8.end()), arguments);
    if (!line || program.empty()) {
        return std::nullopt;
    }
    auto units = utf16_from_utf8(*line);
    if (!units) {
        return std::nullopt;
    }
    return CommandLine{program.wstring(), std::wstring(units->begin(), units->end())};
}

// One of the launcher's own standard handles, made inheritable so that the
// child can use it (a launcher without a console has none: nullptr).
HANDLE inheritable_standard_handle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    return handle;
}

// Starts the program and closes its process and thread handles at once.
bool create_process(CommandLine& command, STARTUPINFOW& startup) {
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(command.program.c_str(), command.line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool write_all(HANDLE pipe, std::string_view data) {
    while (!data.empty()) {
        const DWORD chunk = data.size() > 65536 ? 65536 : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!WriteFile(pipe, data.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data.remove_prefix(written);
    }
    return true;
}

class WindowsProcessStarter final : public ProcessStarter {
  public:
    StartOutcome start_with_input(const std::filesystem::path& program,
                                  std::span<const std::string> arguments, std::string_view input) override {
        auto command = command_line(program, arguments);
        if (!command) {
            return StartOutcome::NotStarted;
        }
        // Both ends start uninheritable; only the read end is then handed
        // down, so the child never holds the write end open itself.
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
        Handle read_end;
        Handle write_end;
        if (!CreatePipe(read_end.out(), write_end.out(), &security, 0) ||
            !SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return StartOutcome::NotStarted;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = read_end.get();
        startup.hStdOutput = inheritable_standard_handle(STD_OUTPUT_HANDLE);
        startup.hStdError = inheritable_standard_handle(STD_ERROR_HANDLE);
        if (!create_process(*command, startup)) {
            return StartOutcome::NotStarted;
        }
        read_end.reset();
        const bool written = write_all(write_end.get(), input);
        write_end.reset();
        return written ? StartOutcome::Started : StartOutcome::InputNotWritten;
    }

    bool start_inheriting(const std::filesystem::path& program,
                          std::span<const std::string> arguments) override {
        auto command = command_line(program, arguments);
        if (!command) {
            return false;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inheritable_standard_handle(STD_INPUT_HANDLE);
        startup.hStdOutput = inheritable_standard_handle(STD_OUTPUT_HANDLE);
        startup.hStdError = inheritable_standard_handle(STD_ERROR_HANDLE);
        return create_process(*command, startup);
    }
};

} // namespace

ProcessStarter& system_process_starter() {
    static WindowsProcessStarter starter;
    return starter;
}

} // namespace moonvale::platform
