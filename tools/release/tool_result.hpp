#pragma once

#include <expected>
#include <string>

namespace moonvale::tools {

// The outcome of a step of the studio's tools: its value, or one line of text
// for standard error that says what went wrong and with which file.
template <typename T> using ToolResult = std::expected<T, std::string>;

[[nodiscard]] inline std::unexpected<std::string> tool_error(std::string line) {
    return std::unexpected(std::move(line));
}

} // namespace moonvale::tools
