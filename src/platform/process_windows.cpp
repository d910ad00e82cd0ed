// clang-format off
#define NOMINMAX
#include <windows.h>
// clang-format on

#include "base/utf16.hpp"
#include "platform/process.hpp"
#include "platform/windows_command_line.hpp"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The attribute list that limits what a child inherits to the handles
// given, instead of every inheritable handle of the launcher.
class InheritedHandles {
  public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return;
        }
        m_list = list;
        if (!UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                       m_handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(m_list);
            m_list = nullptr;
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (m_list != nullptr) {
            DeleteProcThreadAttributeList(m_list);
        }
    }
    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() const { return m_list; }

  private:
    std::vector<HANDLE> m_handles;
    std::vector<std::byte> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

// Marks handles inheritable for as long as it lives and then gives each
// back the inherit flag it had, so that the launcher's own standard
// handles are not left inheritable by whatever it starts later.
class InheritableForNow {
  public:
    InheritableForNow() = default;
    InheritableForNow(const InheritableForNow&) = delete;
    InheritableForNow& operator=(const InheritableForNow&) = delete;
    ~InheritableForNow() {
        for (const auto& [handle, flags] : m_before) {
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, flags & HANDLE_FLAG_INHERIT);
        }
    }
    [[nodiscard]] bool add(HANDLE handle) {
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags) ||
            !SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            return false;
        }
        m_before.emplace_back(handle, flags);
        return true;
    }

  private:
    std::vector<std::pair<HANDLE, DWORD>> m_before;
};

// Starts the program with these standard handles (nullptr where the
// launcher has none) as the only handles it inherits, and closes the
// process and thread handles at once. The handles' inherit flags are as
// before afterwards.
bool create_process(CommandLine& command, HANDLE input, HANDLE output, HANDLE error) {
    // Two starts at once would share the standard handles' flags: one
    // would put them back while the other still needs them inheritable.
    static std::mutex* const one_start_at_a_time = new std::mutex;
    const std::lock_guard start_alone(*one_start_at_a_time);
    std::vector<HANDLE> inherited;
    InheritableForNow inheritable;
    for (HANDLE handle : {input, output, error}) {
        if (usable(handle) && std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
            if (!inheritable.add(handle)) {
                return false;
            }
            inherited.push_back(handle);
        }
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    DWORD flags = 0;
    std::optional<InheritedHandles> handle_list;
    if (!inherited.empty()) {
        handle_list.emplace(inherited);
        if (handle_list->list() == nullptr) {
            return false;
        }
        startup.lpAttributeList = handle_list->list();
        flags = EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(command.program.c_str(), command.line.data(), nullptr, nullptr,
                        inherited.empty() ? FALSE : TRUE, flags, nullptr, nullptr, &startup.StartupInfo,
                        &process)) {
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
    // The program's handle, open without write or delete sharing, stays
    // open until CreateProcessW has returned: the file that was checked
    // through it is the one the system maps for the new process.
    StartOutcome start_with_input(const ExecutableFile& program, std::span<const std::string> arguments,
                                  std::string_view input) override {
        auto command = command_line(program.path(), arguments);
        if (!command) {
            return StartOutcome::NotStarted;
        }
        // Both ends start uninheritable; only the read end is handed down
        // (create_process makes it inheritable for this child alone), so
        // the child never holds the write end open itself.
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
        Handle read_end;
        Handle write_end;
        if (!CreatePipe(read_end.out(), write_end.out(), &security, 0)) {
            return StartOutcome::NotStarted;
        }
        if (!create_process(*command, read_end.get(), GetStdHandle(STD_OUTPUT_HANDLE),
                            GetStdHandle(STD_ERROR_HANDLE))) {
            return StartOutcome::NotStarted;
        }
        read_end.reset();
        const bool written = write_all(write_end.get(), input);
        write_end.reset();
        return written ? StartOutcome::Started : StartOutcome::InputNotWritten;
    }

    bool start_inheriting(const ExecutableFile& program, std::span<const std::string> arguments) override {
        auto command = command_line(program.path(), arguments);
        if (!command) {
            return false;
        }
        return create_process(*command, GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                              GetStdHandle(STD_ERROR_HANDLE));
    }
};

} // namespace

ProcessStarter& system_process_starter() {
    // Left to the end of the process, never destroyed.
    static WindowsProcessStarter* const starter = new WindowsProcessStarter;
    return *starter;
}

} // namespace moonvale::platform
