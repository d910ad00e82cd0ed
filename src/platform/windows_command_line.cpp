/*
 * Builds a command line that splits back into the same arguments. Backslashes are literal unless a
 * double quote follows them, so the quoting counts each run and decides how to write it when the
 * next character is known.
 */
#include "platform/windows_command_line.hpp"

namespace moonvale::platform {

std::string quote_windows_argument(std::string_view argument) {
    // An empty argument needs the quotes, or it would vanish between the separating spaces.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Two for each backslash plus one to escape the quote: one backslash before a quote
            // becomes three.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::optional<std::string> windows_command_line(std::string_view program,
                                                std::span<const std::string> arguments) {
    // The explicit length keeps the zero byte in the set.
    if (program.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string line = "\"";
    line.append(program);
    line.push_back('"');
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        line.push_back(' ');
        line.append(quote_windows_argument(argument));
    }
    return line;
}

} // namespace moonvale::platform
