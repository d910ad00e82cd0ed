#include "launcher/account/records.hpp"

#include "base/secret_bytes.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/records/record_json.hpp"
#include "launcher/records/text_pair_json.hpp"

#include <algorithm>

namespace moonvale {

namespace {

constexpr std::size_t USERNAME_LIMIT = 20;
constexpr std::size_t PASSWORD_LIMIT = 96;
constexpr std::size_t TICKET_LENGTH = 64;

// The record in a buffer of exactly its size plus `room_after` bytes, which
// the caller appends without the buffer growing.
std::string write_pair(std::string_view first_name, std::string_view first, std::string_view second_name,
                       std::string_view second, std::size_t room_after = 0) {
    std::string out;
    out.reserve(json_string_length(first_name) + json_string_length(first) + json_string_length(second_name) +
                json_string_length(second) + 5 + room_after);
    out.push_back('{');
    append_json_string(out, first_name);
    out.push_back(':');
    append_json_string(out, first);
    out.push_back(',');
    append_json_string(out, second_name);
    out.push_back(':');
    append_json_string(out, second);
    out.push_back('}');
    return out;
}

// A line as the standard-input reader frames it: at most LINE_LIMIT bytes,
// ending at its first and only line feed.
bool is_framed_line(std::string_view line) {
    return !line.empty() && line.size() <= LINE_LIMIT && line.find('\n') == line.size() - 1;
}

bool is_ascii_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::string write_login_json(const Login& login) {
    return write_pair("username", login.username, "password", login.password);
}

std::string write_game_ticket_json(const GameTicket& ticket) {
    return write_pair("username", ticket.username, "ticket", ticket.ticket);
}

std::string game_ticket_line(const GameTicket& ticket) {
    std::string line = write_pair("username", ticket.username, "ticket", ticket.ticket, 1);
    line.push_back('\n');
    return line;
}

// Both records are read in place, into the optional that is returned: a
// short text lives inside the string object itself, and moving the record
// would leave a copy of it behind.
std::optional<Login> parse_login(std::string_view json) {
    std::optional<Login> login(std::in_place);
    if (!read_text_pair(json, "username", "password", login->username, login->password)) {
        wipe_secret(login->password);
        login.reset();
    }
    return login;
}

std::optional<GameTicket> parse_game_ticket(std::string_view json) {
    std::optional<GameTicket> ticket(std::in_place);
    if (!read_text_pair(json, "username", "ticket", ticket->username, ticket->ticket)) {
        wipe_secret(ticket->ticket);
        ticket.reset();
    }
    return ticket;
}

std::optional<Login> parse_login_line(std::string_view line) {
    if (!is_framed_line(line)) {
        return std::nullopt;
    }
    return parse_login(line);
}

std::optional<GameTicket> parse_game_ticket_line(std::string_view line) {
    if (!is_framed_line(line)) {
        return std::nullopt;
    }
    return parse_game_ticket(line);
}

bool is_valid_username(std::string_view name) {
    if (name.empty() || name.size() > USERNAME_LIMIT) {
        return false;
    }
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool is_valid_password(std::string_view password) {
    if (password.empty() || password.size() > PASSWORD_LIMIT) {
        return false;
    }
    return std::ranges::all_of(password, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7E;
    });
}

bool is_well_formed_ticket(std::string_view ticket) {
    return ticket.size() == TICKET_LENGTH && std::ranges::all_of(ticket, is_ascii_hex_digit);
}

} // namespace moonvale
