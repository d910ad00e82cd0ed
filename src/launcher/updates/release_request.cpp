/*
 * Sends the GET for release files and turns the response status into a result. Both public
 * functions go through get_release_file, which adds the bearer header and reports a missing
 * response. Each then applies its own status table, since a ranged request has two more statuses
 * to tell apart.
 */
#include "launcher/updates/release_request.hpp"

#include "base/secret_bytes.hpp"

#include <string>
#include <vector>

namespace moonvale {
namespace {

// GET of "releases/<file_name>" with the bearer ticket and the extra
// headers. A response of any status comes back; no response is
// Message::CannotReachUpdateService.
Result<Response> get_release_file(ServiceConnection& connection, std::string_view ticket,
                                  std::string_view file_name, std::vector<HttpHeader> headers) {
    const std::string path = "releases/" + std::string(file_name);
    // Added after the caller's headers, so headers.back() is still this one when its value is
    // wiped.
    HttpHeader& authorization = headers.emplace_back();
    authorization.name = "Authorization";
    // 7 is the length of "Bearer " with its space. With the full size reserved, appending does not
    // reallocate and leave a piece of the ticket in freed memory that wipe_secret would not reach.
    authorization.value.reserve(7 + ticket.size());
    authorization.value.append("Bearer ").append(ticket);
    auto response = connection.request(HttpMethod::Get, path, headers, std::nullopt);
    // Done before the response is looked at, so the failure path is covered too.
    wipe_secret(headers.back().value);
    if (!response) {
        return fail(Message::CannotReachUpdateService);
    }
    return std::move(*response);
}

} // namespace

Result<Response> request_release_file(ServiceConnection& connection, std::string_view ticket,
                                      std::string_view file_name) {
    auto response = get_release_file(connection, ticket, file_name, {});
    if (!response) {
        return response;
    }
    switch (response->status) {
    case 200:
        return response;
    case 401:
    case 403:
        return fail(Message::SessionExpiredSignInAgain);
    default:
        return fail(Message::ReleaseUnavailable);
    }
}

Result<Response> request_release_file_from(ServiceConnection& connection, std::string_view ticket,
                                           std::string_view file_name, std::uint64_t first_byte,
                                           std::optional<std::uint64_t> last_byte) {
    std::vector<HttpHeader> headers;
    // Both ends are included: 100 and 199 give "bytes=100-199", which is 100 bytes. Without
    // last_byte the text is "bytes=100-".
    headers.push_back(HttpHeader{"Range", "bytes=" + std::to_string(first_byte) + "-" +
                                              (last_byte ? std::to_string(*last_byte) : std::string())});
    // The bytes held are counted after any content coding was undone, so the
    // rest is asked for in the file's own bytes.
    headers.push_back(HttpHeader{"Accept-Encoding", "identity"});
    auto response = get_release_file(connection, ticket, file_name, std::move(headers));
    if (!response) {
        return response;
    }
    switch (response->status) {
    case 200:
    case 206:
        return response;
    case 401:
    case 403:
        return fail(Message::SessionExpiredSignInAgain);
    case 416:
        return fail(Message::DownloadInterrupted);
    default:
        return fail(Message::ReleaseUnavailable);
    }
}

} // namespace moonvale
