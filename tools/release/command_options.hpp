#pragma once

#include "tool_result.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moonvale::tools {

// Command-line options of the form "--name VALUE" plus a bounded number of
// positional arguments. Every option takes exactly one value and may be given
// once; an unknown option, a missing value or a repeated option is an error.
class CommandOptions {
  public:
    [[nodiscard]] static ToolResult<CommandOptions> parse(std::span<const std::string_view> arguments,
                                                          std::span<const std::string_view> known_options,
                                                          std::size_t max_positionals);

    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
    [[nodiscard]] ToolResult<std::string> required(std::string_view name) const;
    [[nodiscard]] const std::vector<std::string>& positionals() const { return m_positionals; }

  private:
    std::map<std::string, std::string, std::less<>> m_values;
    std::vector<std::string> m_positionals;
};

// A decimal unsigned 64-bit number written with digits only: no sign, no
// space, no leading "0x", no overflow.
[[nodiscard]] std::optional<std::uint64_t> parse_decimal(std::string_view text);

// The same for an option value that must not be 0; the error names the option.
[[nodiscard]] ToolResult<std::uint64_t> parse_positive(std::string_view option, std::string_view text);

} // namespace moonvale::tools
