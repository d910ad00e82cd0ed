#pragma once

#include <string>
#include <string_view>

namespace moonvale {

// Reads a record of two text fields in the forms read_record accepts for
// such a schema: an object with both members exactly once as strings (any
// order, members of other names skipped whatever their value) or an array of
// the two strings in order, followed by nothing but JSON white space. The
// strings are decoded straight into `first` and `second`, which are emptied
// and given room for the whole input first: they never grow, and the reader
// keeps no other copy of them, so no released block holds a piece of a
// secret. On failure they hold whatever was decoded; the caller wipes them.
// Pure; any thread.
[[nodiscard]] bool read_text_pair(std::string_view json, std::string_view first_name,
                                  std::string_view second_name, std::string& first, std::string& second);

} // namespace moonvale
