#pragma once

#include "support/file_text.hpp"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace moonvale::testing {

// Waits (at most about ten seconds, or the limit) for the stand-in game's
// report file to appear and returns it parsed; nullopt when none could be
// read whole in that time. A report that is there but cannot be read yet
// (Windows refuses a read while the file is renamed over) is tried again.
inline std::optional<nlohmann::json>
wait_for_stub_report(const std::filesystem::path& path,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    for (int attempt = 0; attempt < limit.count() / 10; ++attempt) {
        if (std::filesystem::exists(path)) {
            nlohmann::json report = nlohmann::json::parse(read_whole_file(path), nullptr, false);
            if (report.is_object()) {
                return report;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

} // namespace moonvale::testing
