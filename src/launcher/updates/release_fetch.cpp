/*
 * Downloads a manifest into a string, chunk by chunk and within a size bound; its content is not
 * judged here.
 */
#include "launcher/updates/release_fetch.hpp"

#include "launcher/records/constants.hpp"
#include "launcher/updates/release_request.hpp"

#include <cstdint>
#include <vector>

namespace moonvale {

Result<std::string> fetch_release(ServiceConnection& connection, std::string_view ticket,
                                  std::string_view manifest_name) {
    auto response = request_release_file(connection, ticket, manifest_name);
    if (!response) {
        return fail(response.error());
    }
    std::vector<std::uint8_t> chunk(READ_CHUNK);
    std::string manifest;
    for (;;) {
        const auto count = response->body->read(chunk);
        if (!count) {
            return fail(Message::DownloadInterrupted);
        }
        if (*count == 0) {
            return manifest;
        }
        // Checked before appending, so the string cannot grow past MANIFEST_LIMIT however much the
        // service sends. A body of exactly that size still passes.
        if (manifest.size() + *count > MANIFEST_LIMIT) {
            return fail(Message::ReleaseVerificationFailed);
        }
        manifest.append(reinterpret_cast<const char*>(chunk.data()), *count);
    }
}

} // namespace moonvale
