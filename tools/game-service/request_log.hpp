#pragma once

#include <string>
#include <string_view>

namespace moonvale::tools {

// The request's log line: method, path and status, then the Range header's
// value when the request had one ("GET /releases/F.bin 206 bytes=100-").
// Bytes outside printable ASCII are written as \xNN and long paths and
// ranges are cut, so a client cannot forge or flood log lines. Other
// headers and bodies (passwords, tickets) never appear.
[[nodiscard]] std::string request_log_line(std::string_view method, std::string_view path, int status,
                                           std::string_view range = {});

// Writes the line to standard error.
void log_request(std::string_view method, std::string_view path, int status, std::string_view range = {});

// Writes "connection ADDRESS:PORT" to standard error before the first
// request logged from that client address and port, so that a log shows
// which requests shared a connection. Any thread.
void log_connection_once(std::string_view address, int port);

} // namespace moonvale::tools
