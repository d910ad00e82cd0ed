#pragma once

#include <string_view>

// What moonvale-release tells its caller: exit statuses and the lines of
// standard error, each prefixed with the tool's name.
namespace moonvale::tools {

inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Writes "moonvale-release: <line>" to standard error.
void print_error(std::string_view line);

// Writes the reason and the command's usage on one line; returns EXIT_USAGE.
int usage_error(std::string_view reason, std::string_view usage);

// Writes the bytes to standard output and flushes it; false when that fails.
[[nodiscard]] bool write_stdout(std::string_view bytes);

} // namespace moonvale::tools
