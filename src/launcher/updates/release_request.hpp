#pragma once

#include "launcher/account/service_connection.hpp"
#include "launcher/records/result.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace moonvale {

// GET of a file under "releases/" with "Authorization: Bearer <ticket>".
// A 200 response comes back with its body unread; otherwise
// Message::CannotReachUpdateService (no response),
// Message::SessionExpiredSignInAgain (401, 403) or Message::ReleaseUnavailable
// (any other status, redirects included).
[[nodiscard]] Result<Response> request_release_file(ServiceConnection& connection, std::string_view ticket,
                                                    std::string_view file_name);

// The same GET for the rest of the file from first_byte on ("Range:
// bytes=N-", no content coding), or for bytes first_byte to last_byte
// ("Range: bytes=N-M"). A 200 (the whole file: the service serves
// no ranges) or 206 response comes back with its body unread, its range not
// yet checked; 416 is Message::DownloadInterrupted; otherwise as above.
[[nodiscard]] Result<Response>
request_release_file_from(ServiceConnection& connection, std::string_view ticket, std::string_view file_name,
                          std::uint64_t first_byte, std::optional<std::uint64_t> last_byte = std::nullopt);

} // namespace moonvale
