// moonvale-game-stub: stands in for the game executable. It reads one
// GameTicket line from standard input, as the game does when started with
// "--ticket-stdin", and reports as JSON what it saw: its process
// identifier, its arguments, how the input looked, the ticket's user name
// (never the ticket itself), whether the input ended right after the line
// and, where the system shows them in /proc/self, the numbers of the
// descriptors it was started with and the path and size of the executable
// it runs from. The report goes to the file named by MOONVALE_STUB_REPORT (it
// appears there whole, by one rename), else to standard output.
//
// Further environment variables, for tests:
//   MOONVALE_STUB_CLOSE_INPUT=1  close standard input before reading anything
//   MOONVALE_STUB_LINGER_MS=N    stay alive N milliseconds (at most 60000)
//                                after writing the report
//
// Exit status: 0 for a well-formed ticket line, 1 otherwise, 2 when the
// report could not be written.
#include "launcher/account/records.hpp"
#include "launcher/records/constants.hpp"
#include "platform/console.hpp"
#include "platform/executable_file.hpp"
#include "platform/file_system.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr long LINGER_LIMIT_MS = 60000;

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

bool write_report(const std::string& text) {
    const std::string_view target = environment("MOONVALE_STUB_REPORT");
    if (target.empty()) {
        std::cout << text << '\n';
        return static_cast<bool>(std::cout.flush());
    }
    const std::filesystem::path path(target);
    std::filesystem::path temporary = path;
    temporary += ".writing";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text << '\n';
        if (!file.flush()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

void linger() {
    const std::string text(environment("MOONVALE_STUB_LINGER_MS"));
    if (text.empty()) {
        return;
    }
    const long milliseconds = std::clamp(std::strtol(text.c_str(), nullptr, 10), 0L, LINGER_LIMIT_MS);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The open descriptors, in increasing order, without the one that reads the
// listing; nullopt where the system has no such listing.
std::optional<std::vector<int>> open_descriptors() {
    const std::filesystem::path listing = "/proc/self/fd";
    std::error_code error;
    std::filesystem::directory_iterator entries(listing, error);
    if (error) {
        return std::nullopt;
    }
    // The listing's own descriptor names the listing's folder.
    const std::filesystem::path own_folder =
        std::filesystem::path("/proc") / std::to_string(moonvale::platform::current_process_id()) / "fd";
    std::vector<int> descriptors;
    for (const auto& entry : entries) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == own_folder) {
            continue;
        }
        descriptors.push_back(std::atoi(entry.path().filename().string().c_str()));
    }
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

} // namespace

int main(int argc, char** argv) {
    if (environment("MOONVALE_STUB_CLOSE_INPUT") == "1") {
        std::fclose(stdin);
    }

    nlohmann::json report;
    report["pid"] = moonvale::platform::current_process_id();
    report["arguments"] = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) {
        report["arguments"].push_back(argv[i]);
    }

    // Before anything below opens a file of its own.
    if (const auto descriptors = open_descriptors()) {
        report["descriptors"] = *descriptors;
    }
    const std::filesystem::path running = moonvale::platform::running_executable();
    std::error_code no_size;
    if (const auto bytes = std::filesystem::file_size(running, no_size); !no_size) {
        report["executable_bytes"] = bytes;
    }
    // Where the system has a link to the program file, the file it names.
    std::error_code no_link;
    const bool is_link = std::filesystem::is_symlink(running, no_link);
    const std::filesystem::path executable =
        is_link ? std::filesystem::read_symlink(running, no_link) : running;
    if (!no_link) {
        const std::u8string text = executable.u8string();
        report["executable"] = std::string(text.begin(), text.end());
    }

    bool accepted = false;
    if (moonvale::platform::standard_input_is_console()) {
        report["input"] = "console";
    } else {
        const std::string line = moonvale::platform::read_standard_input_line(moonvale::LINE_LIMIT);
        const auto ticket = moonvale::parse_game_ticket_line(line);
        accepted = ticket && moonvale::is_well_formed_ticket(ticket->ticket);
        report["input"] = line.empty() ? "none" : accepted ? "ticket" : "malformed";
        report["line_bytes"] = line.size();
        if (accepted) {
            report["user"] = ticket->username;
        }
        report["end_of_input"] = moonvale::platform::read_standard_input_line(1).empty();
    }

    if (!write_report(report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        return 2;
    }
    linger();
    return accepted ? 0 : 1;
}
