#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moonvale {

// A player's name and password, as typed: the sign-in and registration
// request body, and the secret kept by the saved-login store.
struct Login {
    std::string username;
    std::string password;
    friend bool operator==(const Login&, const Login&) = default;
};

// The service's answer to a sign-in: the player's name and the 64-digit
// session ticket. The ticket is a credential of the player.
struct GameTicket {
    std::string username;
    std::string ticket;
    friend bool operator==(const GameTicket&, const GameTicket&) = default;
};

// Compact JSON, members in the order username, password / username, ticket,
// strings escaped as JSON requires and no further.
[[nodiscard]] std::string write_login_json(const Login& login);
[[nodiscard]] std::string write_game_ticket_json(const GameTicket& ticket);

// The line form handed to other processes: the compact JSON and one line feed.
[[nodiscard]] std::string game_ticket_line(const GameTicket& ticket);

// The accepted JSON forms: an object with both members exactly once as
// strings (any order, unknown members skipped) or a two-element array of
// strings, followed by nothing but JSON white space. nullopt on any error.
[[nodiscard]] std::optional<Login> parse_login(std::string_view json);
[[nodiscard]] std::optional<GameTicket> parse_game_ticket(std::string_view json);

// The line form: at most LINE_LIMIT bytes, the last of them a line feed, the
// whole line (line feed included) parsed as above.
[[nodiscard]] std::optional<Login> parse_login_line(std::string_view line);
[[nodiscard]] std::optional<GameTicket> parse_game_ticket_line(std::string_view line);

// 1 to 20 bytes, each an ASCII letter, digit or underscore.
[[nodiscard]] bool is_valid_username(std::string_view name);
// 1 to 96 bytes, each printable ASCII (0x20 to 0x7E).
[[nodiscard]] bool is_valid_password(std::string_view password);
// Exactly 64 ASCII hexadecimal digits, either case.
[[nodiscard]] bool is_well_formed_ticket(std::string_view ticket);

} // namespace moonvale
