#pragma once

#include <cstddef>
#include <string>

namespace moonvale::platform {

// Whether standard input is an interactive console (a terminal).
[[nodiscard]] bool standard_input_is_console();

// Reads bytes from standard input up to and including the first line feed,
// but at most `limit` bytes; blocks until a line feed arrives, the limit is
// reached or the input ends. Returns what was read (possibly without a line
// feed, possibly empty).
[[nodiscard]] std::string read_standard_input_line(std::size_t limit);

} // namespace moonvale::platform
