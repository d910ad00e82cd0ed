#pragma once

#include "launcher/account/records.hpp"
#include "launcher/account/service_connection.hpp"
#include "launcher/records/result.hpp"

namespace moonvale {

enum class AccountRequest { SignIn, Register };

// One POST of the login to "session" (SignIn) or "register" (Register). The
// reply is read through LINE_LIMIT bytes and must be a GameTicket for the
// same user name with a well-formed ticket. Failures: the status table's
// messages, Message::CannotReachSignInService for a transport failure,
// Message::ReleaseVerificationFailed for a malformed reply.
[[nodiscard]] Result<GameTicket> request_ticket(ServiceConnection& connection, const Login& login,
                                                AccountRequest kind);

} // namespace moonvale
