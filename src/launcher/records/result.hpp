#pragma once

#include "launcher/records/message.hpp"

#include <expected>

namespace moonvale {

// The outcome of an operation that can fail: its value, or exactly one of the
// program's fixed messages.
template <typename T> using Result = std::expected<T, Message>;

// Shorthand for returning a failure: `return fail(Message::...);`.
[[nodiscard]] inline std::unexpected<Message> fail(Message message) {
    return std::unexpected(message);
}

} // namespace moonvale
