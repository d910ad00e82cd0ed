#pragma once

#include <string>
#include <string_view>

namespace moonvale::tools {

// The request's log line: method, path and status. Bytes outside printable
// ASCII are written as \xNN and long paths are cut, so a client cannot forge
// or flood log lines. Headers and bodies (passwords, tickets) never appear.
[[nodiscard]] std::string request_log_line(std::string_view method, std::string_view path, int status);

// Writes the line to standard error.
void log_request(std::string_view method, std::string_view path, int status);

} // namespace moonvale::tools
