#pragma once

#include "launcher/account/service_connection.hpp"
#include "launcher/common/result.hpp"
#include "launcher/updates/release.hpp"

#include <filesystem>
#include <functional>
#include <string_view>

namespace moonvale {

// Receives download progress: the label and the fraction received. Must not block.
using ProgressReport = std::function<void(Message label, float fraction)>;

// Makes sure the artifact lies intact in the install folder, downloading
// "releases/<sha256>.bin" when it is missing or damaged. Returns the
// executable path or the failure message.
//
// Before anything is fetched, a file system with less free space than the
// artifact's size ends it with Message::CheckPermissionsAndFreeSpace.
//
// The download is held in memory, checked for size and hash, then written
// atomically. A reply whose body breaks off (a lost connection, the call's
// time bound) is followed, with the same ticket, by "Range: bytes=N-" for
// the rest after the N bytes held: a 206 for exactly that rest is appended,
// a 200 starts the download over with its body, a 416 or any other range
// is Message::DownloadInterrupted, and the other statuses mean what they
// mean for the first request. A reply that breaks off without bringing the
// download further than it ever was, or a download that would need more
// than DOWNLOAD_CALL_LIMIT requests, is Message::DownloadInterrupted; a
// reply that breaks off once all bytes are held needs no further request.
// Progress counts the bytes held, so after a 200 it may fall back.
[[nodiscard]] Result<std::filesystem::path> fetch_artifact(const Artifact& artifact,
                                                           const std::filesystem::path& install_directory,
                                                           ServiceConnection& connection,
                                                           std::string_view ticket,
                                                           const ProgressReport& progress, Message label);

} // namespace moonvale
