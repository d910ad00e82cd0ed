// The Windows process starter against real child processes: this test
// program is its own child. Arguments arrive one by one whatever they hold,
// the child's standard input is exactly the given line and then its end,
// the child inherits nothing but its standard handles, and the starter
// keeps no handle of the child.
//
//   process_windows_tests child REPORT [ARGS...]  writes what it got to REPORT
//   process_windows_tests close-input             closes its input and waits
//   process_windows_tests command-line REPORT [ARGS...]  writes the arguments
//                                                 command_line_arguments gives
// clang-format off
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "base/utf16.hpp"
#include "platform/child_report_windows.hpp"
#include "platform/command_line.hpp"
#include "platform/console.hpp"
#include "platform/executable_file.hpp"
#include "platform/process.hpp"
#include "support/child_process.hpp"
#include "support/temporary_folder.hpp"

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace moonvale::platform {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t PROBE_VARIABLE[] = L"MOONVALE_PROBE_HANDLE";

std::string utf8(const wchar_t* text) {
    return utf8_from_utf16(reinterpret_cast<const char16_t*>(text)).value_or("?");
}

// This test program, opened to be started.
ExecutableFile self() {
    return ExecutableFile::open(self_path()).value();
}

// The child's side: its arguments as the C runtime split them, whether the
// handle named in PROBE_VARIABLE reached it, its input line and whether the
// input ended right after it. The report appears whole, by one rename.
int report_as_child(int argc, wchar_t** argv) {
    std::string report;
    for (int i = 3; i < argc; ++i) {
        report += "arg=" + utf8(argv[i]) + "\n";
    }
    wchar_t probe[32] = {};
    if (GetEnvironmentVariableW(PROBE_VARIABLE, probe, 32) > 0) {
        DWORD flags = 0;
        const auto handle =
            reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(probe, nullptr, 10)));
        report += std::string("inherited=") + (GetHandleInformation(handle, &flags) ? "yes" : "no") + "\n";
    }
    report += "line=" + read_standard_input_line(1024);
    report += std::string("end=") + (read_standard_input_line(1).empty() ? "yes" : "no") + "\n";
    const std::filesystem::path path(argv[2]);
    std::filesystem::path temporary = path;
    temporary += ".writing";
    std::ofstream(temporary, std::ios::binary) << report;
    std::filesystem::rename(temporary, path);
    return 0;
}

// The child's side of the command-line check: what command_line_arguments
// makes of its command line, from the first of ARGS on, one a line.
int report_command_line(const std::filesystem::path& path) {
    (void)read_standard_input_line(1024);
    std::string report;
    const std::vector<std::string> arguments = command_line_arguments(0, nullptr);
    for (std::size_t i = 3; i < arguments.size(); ++i) {
        report += arguments[i] + "\n";
    }
    std::filesystem::path temporary = path;
    temporary += ".writing";
    std::ofstream(temporary, std::ios::binary) << report;
    std::filesystem::rename(temporary, path);
    return 0;
}

class WindowsProcesses : public ::testing::Test {
  protected:
    testing::TemporaryFolder folder;
    const std::filesystem::path report = folder.path() / "report.txt";
    ProcessStarter& starter = system_process_starter();
    const std::string line = "{\"username\":\"Zo\xC3\xAB\",\"ticket\":\"" + std::string(64, 'a') + "\"}\n";
};

TEST_F(WindowsProcesses, ArgumentsArriveOneByOneAndTheInputIsExactlyTheLine) {
    const std::vector<std::string> arguments = {"child",    report.string(),  "two words",
                                                "",         "q\"uote",        "tr\\ail\\",
                                                "a\\\\\"b", "\tZo\xC3\xAB\n", "--ticket-stdin"};
    ASSERT_EQ(starter.start_with_input(self(), arguments, line), StartOutcome::Started);
    EXPECT_EQ(wait_for_report(report), "arg=two words\narg=\narg=q\"uote\narg=tr\\ail\\\narg=a\\\\\"b\n"
                                       "arg=\tZo\xC3\xAB\n\narg=--ticket-stdin\nline=" +
                                           line + "end=yes\n");
}

TEST_F(WindowsProcesses, ChildInheritsOnlyItsStandardHandles) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    SetEnvironmentVariableW(PROBE_VARIABLE, std::to_wstring(reinterpret_cast<std::uintptr_t>(event)).c_str());
    const std::vector<std::string> arguments = {"child", report.string()};

    EXPECT_EQ(starter.start_with_input(self(), arguments, line), StartOutcome::Started);
    EXPECT_EQ(wait_for_report(report), "inherited=no\nline=" + line + "end=yes\n") << "with a pipe";
    std::filesystem::remove(report);
    EXPECT_TRUE(starter.start_inheriting(self(), arguments));
    EXPECT_TRUE(wait_for_report(report).starts_with("inherited=no\n")) << "inheriting the standard streams";
    SetEnvironmentVariableW(PROBE_VARIABLE, nullptr);
    CloseHandle(event);
}

// A start makes the launcher's standard handles inheritable only for the
// child it creates: afterwards each has the inherit flag it had before, so
// that nothing the launcher creates later without a handle list inherits
// them.
TEST_F(WindowsProcesses, StandardHandlesKeepTheirInheritFlags) {
    SECURITY_ATTRIBUTES own{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &own, 0));
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &own, OPEN_EXISTING,
                               0, nullptr);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetHandleInformation(input, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    const HANDLE before[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                              GetStdHandle(STD_ERROR_HANDLE)};
    SetStdHandle(STD_INPUT_HANDLE, input);
    SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    SetStdHandle(STD_ERROR_HANDLE, write_end);
    const auto inherit_flag = [](HANDLE handle) {
        DWORD flags = 0;
        return GetHandleInformation(handle, &flags) ? (flags & HANDLE_FLAG_INHERIT) != 0 : true;
    };
    const std::vector<std::string> arguments = {"child", report.string()};

    EXPECT_EQ(starter.start_with_input(self(), arguments, line), StartOutcome::Started);
    EXPECT_NE(wait_for_report(report), "(no report)");
    EXPECT_FALSE(inherit_flag(write_end)) << "output, after a start with a pipe";
    EXPECT_TRUE(inherit_flag(input)) << "an inheritable input stays inheritable";
    std::filesystem::remove(report);
    EXPECT_TRUE(starter.start_inheriting(self(), arguments));
    EXPECT_NE(wait_for_report(report), "(no report)");
    EXPECT_FALSE(inherit_flag(write_end)) << "output, after a start inheriting the streams";
    EXPECT_TRUE(inherit_flag(input));

    SetStdHandle(STD_INPUT_HANDLE, before[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, before[1]);
    SetStdHandle(STD_ERROR_HANDLE, before[2]);
    CloseHandle(input);
    CloseHandle(write_end);
    CloseHandle(read_end);
}

// A worker that starts a program while the process exits finds the starter
// still there: it is never destroyed.
TEST_F(WindowsProcesses, TheStarterOutlivesTheWorkersAtExit) {
    const testing::ProcessOutput run =
        testing::run_process(MOONVALE_STARTER_AT_EXIT, {self_path().string(), "child", report.string()},
                             {.errors_into_output = true});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(wait_for_report(report), "line=end=yes\n");
}

// The starter releases the child's process and thread handles at once, so
// nothing of the child stays behind in the launcher.
TEST_F(WindowsProcesses, StarterKeepsNoHandleOfTheChild) {
    const std::vector<std::string> arguments = {"child", report.string()};
    DWORD before = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
    ASSERT_EQ(starter.start_with_input(self(), arguments, line), StartOutcome::Started);
    DWORD after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_EQ(after, before);
    EXPECT_NE(wait_for_report(report), "(no report)");
}

// The launcher takes its start-up argument from the wide command line:
// characters outside the ANSI code page arrive as they were given, and
// look-alikes (full-width hyphens) are not folded into an option's letters.
TEST_F(WindowsProcesses, CommandLineArgumentsArriveAsUtf8) {
    const std::vector<std::string> given = {"\xEF\xBC\x8D\xEF\xBC\x8Dresume",
                                            "Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", "--preview", "\xE6\x9C\x88"};
    std::vector<std::string> arguments = {"command-line", report.string()};
    arguments.insert(arguments.end(), given.begin(), given.end());
    ASSERT_EQ(starter.start_with_input(self(), arguments, line), StartOutcome::Started);
    std::string expected;
    for (const std::string& argument : given) {
        expected += argument + "\n";
    }
    EXPECT_EQ(wait_for_report(report), expected);
}

TEST_F(WindowsProcesses, FileThatIsNoProgramIsNotStartedAndClosedInputIsReported) {
    const auto not_a_program = ExecutableFile::open(folder.write("text.exe", "MZ not a program"));
    ASSERT_TRUE(not_a_program.has_value());
    EXPECT_EQ(starter.start_with_input(*not_a_program, {}, line), StartOutcome::NotStarted);
    EXPECT_FALSE(starter.start_inheriting(*not_a_program, {}));
    const std::vector<std::string> close_input = {"close-input"};
    EXPECT_EQ(starter.start_with_input(self(), close_input, std::string(4 << 20, 'x')),
              StartOutcome::InputNotWritten);
}

} // namespace
} // namespace moonvale::platform

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"child" && argc > 2) {
        return moonvale::platform::report_as_child(argc, argv);
    }
    if (mode == L"command-line" && argc > 2) {
        return moonvale::platform::report_command_line(argv[2]);
    }
    if (mode == L"close-input") {
        CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
        Sleep(3000);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
