#include "launcher/updates/release_request.hpp"

#include <array>
#include <string>

namespace moonvale {

Result<Response> request_release_file(ServiceConnection& connection, std::string_view ticket,
                                      std::string_view file_name) {
    const std::string path = "releases/" + std::string(file_name);
    const std::array headers{HttpHeader{"Authorization", "Bearer " + std::string(ticket)}};
    auto response = connection.request(HttpMethod::Get, path, headers, std::nullopt);
    if (!response) {
        return fail(Message::CannotReachUpdateService);
    }
    switch (response->status) {
    case 200:
        return std::move(*response);
    case 401:
    case 403:
        return fail(Message::SessionExpiredSignInAgain);
    default:
        return fail(Message::ReleaseUnavailable);
    }
}

} // namespace moonvale
