#pragma once

#include "launcher/account/service_connection.hpp"
#include "launcher/common/result.hpp"

#include <string_view>

namespace moonvale {

// GET of a file under "releases/" with "Authorization: Bearer <ticket>".
// A 200 response comes back with its body unread; otherwise
// Message::CannotReachUpdateService (no response),
// Message::SessionExpiredSignInAgain (401, 403) or Message::ReleaseUnavailable
// (any other status, redirects included).
[[nodiscard]] Result<Response> request_release_file(ServiceConnection& connection, std::string_view ticket,
                                                    std::string_view file_name);

} // namespace moonvale
