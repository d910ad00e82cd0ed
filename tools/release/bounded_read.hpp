#pragma once

#include "tool_result.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

namespace moonvale::tools {

// Reads a file or an open stream to its end, but never more than limit + 1
// bytes: a result longer than limit means the input is too large, however
// large it really is (it may also grow while it is read). The error is the
// system's description of why the input could not be read.
[[nodiscard]] ToolResult<std::string> read_bounded(const std::filesystem::path& file, std::size_t limit);
[[nodiscard]] ToolResult<std::string> read_bounded(std::FILE* stream, std::size_t limit);

} // namespace moonvale::tools
