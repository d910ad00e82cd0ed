#include "launcher/account/sign_in.hpp"

#include "launcher/common/constants.hpp"

#include <array>
#include <cstdint>

namespace moonvale {
namespace {

Message status_failure(std::uint16_t status) {
    switch (status) {
    case 400:
        return Message::CheckUsernameAndPassword;
    case 401:
        return Message::CheckNameCaseAndPassword;
    case 409:
        return Message::UsernameTaken;
    case 429:
        return Message::TooManyAttempts;
    default:
        return Message::SignInServiceUnavailable;
    }
}

// The first LINE_LIMIT bytes of the body (fewer when it ends sooner), or
// nullopt on a read error.
std::optional<std::string> read_reply(ResponseBody& body) {
    std::array<std::uint8_t, LINE_LIMIT> buffer{};
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const auto count = body.read(std::span(buffer).subspan(filled));
        if (!count) {
            return std::nullopt;
        }
        if (*count == 0) {
            break;
        }
        filled += *count;
    }
    return std::string(reinterpret_cast<const char*>(buffer.data()), filled);
}

} // namespace

Result<GameTicket> request_ticket(ServiceConnection& connection, const Login& login, AccountRequest kind) {
    const std::string json = write_login_json(login);
    const std::string_view path = kind == AccountRequest::Register ? "register" : "session";
    const std::array headers{HttpHeader{"Content-Type", "application/json"}};
    auto response = connection.request(HttpMethod::Post, path, headers, json);
    if (!response) {
        return fail(Message::CannotReachSignInService);
    }
    if (response->status != 200) {
        return fail(status_failure(response->status));
    }
    const auto reply = read_reply(*response->body);
    if (!reply) {
        return fail(Message::ReleaseVerificationFailed);
    }
    auto ticket = parse_game_ticket(*reply);
    if (!ticket || ticket->username != login.username || !is_well_formed_ticket(ticket->ticket)) {
        return fail(Message::ReleaseVerificationFailed);
    }
    return std::move(*ticket);
}

} // namespace moonvale
