#pragma once

#include "launcher/account/service_connection.hpp"
#include "launcher/records/result.hpp"

#include <string>
#include <string_view>

namespace moonvale {

// GET "releases/<manifest_name>" with the ticket as bearer token; the body
// (at most MANIFEST_LIMIT bytes) or the failure of the status table.
[[nodiscard]] Result<std::string> fetch_release(ServiceConnection& connection, std::string_view ticket,
                                                std::string_view manifest_name);

} // namespace moonvale
