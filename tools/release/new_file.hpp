#pragma once

#include "tool_result.hpp"

#include <filesystem>
#include <string_view>

namespace moonvale::tools {

// Creates a file that must not exist yet (a symbolic link in its place counts
// as existing) with exactly the given permission bits, writes all bytes and
// flushes them to stable storage. On any failure after creating it, the file
// is removed again, so either the whole file exists or none.
[[nodiscard]] ToolResult<void> write_new_file(const std::filesystem::path& file, std::string_view bytes,
                                              std::filesystem::perms mode);

} // namespace moonvale::tools
