#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace moonvale::platform {

// One argument quoted so that the Microsoft C runtime and
// CommandLineToArgvW read it back unchanged: left bare when it is non-empty
// and holds no space, tab, line feed, vertical tab or double quote;
// otherwise wrapped in double quotes with every double quote escaped and
// the backslashes before a quote or before the closing quote doubled.
[[nodiscard]] std::string quote_windows_argument(std::string_view argument);

// The whole command line: the program in plain double quotes (the rules for
// the program name know no escapes), then each argument quoted as above,
// separated by single spaces. nullopt when the program holds a double quote
// or anything holds a zero byte, since no command line can carry those.
[[nodiscard]] std::optional<std::string> windows_command_line(std::string_view program,
                                                              std::span<const std::string> arguments);

} // namespace moonvale::platform
