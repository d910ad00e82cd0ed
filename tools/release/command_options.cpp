/*
 * Splits a command line into positional arguments and option values in one pass, then answers
 * lookups by option name. The caller supplies the accepted names with their leading dashes, and
 * lookups use the same spelling. The number parsers are independent of the parsed options and work
 * on plain text.
 */
#include "command_options.hpp"

#include <algorithm>
#include <charconv>

namespace moonvale::tools {

ToolResult<CommandOptions> CommandOptions::parse(std::span<const std::string_view> arguments,
                                                 std::span<const std::string_view> known_options,
                                                 std::size_t max_positionals) {
    CommandOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A single dash does not make an option: "-x" is kept as a positional argument.
        if (!argument.starts_with("--")) {
            if (options.m_positionals.size() == max_positionals) {
                return tool_error("unexpected argument '" + std::string(argument) + "'");
            }
            options.m_positionals.emplace_back(argument);
            continue;
        }
        if (std::find(known_options.begin(), known_options.end(), argument) == known_options.end()) {
            return tool_error("unknown option '" + std::string(argument) + "'");
        }
        if (i + 1 == arguments.size()) {
            return tool_error("option '" + std::string(argument) + "' needs a value");
        }
        // The value is taken as it stands, even when it starts with dashes: "--a --b" gives "--a"
        // the value "--b". emplace leaves an existing entry alone and returns false, which is how
        // a repeat is noticed.
        if (!options.m_values.emplace(std::string(argument), std::string(arguments[i + 1])).second) {
            return tool_error("option '" + std::string(argument) + "' given twice");
        }
        // Steps over the value just stored, so that it is not read as an argument of its own.
        ++i;
    }
    return options;
}

std::optional<std::string> CommandOptions::value(std::string_view name) const {
    auto found = m_values.find(name);
    if (found == m_values.end()) {
        return std::nullopt;
    }
    return found->second;
}

ToolResult<std::string> CommandOptions::required(std::string_view name) const {
    auto found = value(name);
    if (!found) {
        return tool_error("missing option '" + std::string(name) + "'");
    }
    return *found;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    // Empty text needs its own test, as all_of is true for an empty range.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Digits alone can still be too large: 18446744073709551616 is one above the maximum and is
    // refused here.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

ToolResult<std::uint64_t> parse_positive(std::string_view option, std::string_view text) {
    auto number = parse_decimal(text);
    if (!number || *number == 0) {
        return tool_error("option '" + std::string(option) +
                          "' needs a whole number from 1 to 18446744073709551615, not '" + std::string(text) +
                          "'");
    }
    return *number;
}

} // namespace moonvale::tools
