#include "launcher/account/sign_in.hpp"

#include "base/secret_bytes.hpp"
#include "launcher/records/constants.hpp"

#include <array>
#include <cstdint>
#include <openssl/crypto.h>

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

// The first LINE_LIMIT bytes of the body (fewer when it ends sooner) into
// reply; false on a read error. The reply holds the ticket: the buffer it
// passed through is overwritten.
bool read_reply(ResponseBody& body, std::string& reply) {
    std::array<std::uint8_t, LINE_LIMIT> buffer{};
    std::size_t filled = 0;
    bool ok = true;
    while (filled < buffer.size()) {
        const auto count = body.read(std::span(buffer).subspan(filled));
        if (!count) {
            ok = false;
            break;
        }
        if (*count == 0) {
            break;
        }
        filled += *count;
    }
    if (ok) {
        reply.assign(reinterpret_cast<const char*>(buffer.data()), filled);
    }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return ok;
}

} // namespace

Result<GameTicket> request_ticket(ServiceConnection& connection, const Login& login, AccountRequest kind) {
    // The request body holds the password.
    const SecretString json(write_login_json(login));
    const std::string_view path = kind == AccountRequest::Register ? "register" : "session";
    const std::array headers{HttpHeader{"Content-Type", "application/json"}};
    auto response = connection.request(HttpMethod::Post, path, headers, json.text());
    if (!response) {
        return fail(Message::CannotReachSignInService);
    }
    if (response->status != 200) {
        return fail(status_failure(response->status));
    }
    SecretString reply;
    if (!read_reply(*response->body, reply.text())) {
        return fail(Message::ReleaseVerificationFailed);
    }
    auto ticket = parse_game_ticket(reply.text());
    if (!ticket) {
        return fail(Message::ReleaseVerificationFailed);
    }
    if (ticket->username != login.username || !is_well_formed_ticket(ticket->ticket)) {
        wipe_secret(ticket->ticket);
        return fail(Message::ReleaseVerificationFailed);
    }
    return std::move(*ticket);
}

} // namespace moonvale
