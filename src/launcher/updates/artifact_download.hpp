#pragma once

#include "launcher/account/service_connection.hpp"
#include "launcher/records/result.hpp"
#include "launcher/updates/release.hpp"

#include <filesystem>
#include <functional>
#include <string_view>

namespace moonvale {

// Receives download progress: the label and the fraction received. Must not block.
using ProgressReport = std::function<void(Message label, float fraction)>;

// Makes sure the artifact lies intact in the install folder, downloading
// it with download_release_file when it is missing or damaged. Returns the
// executable path or the failure message.
[[nodiscard]] Result<std::filesystem::path> fetch_artifact(const Artifact& artifact,
                                                           const std::filesystem::path& install_directory,
                                                           ServiceConnection& connection,
                                                           std::string_view ticket,
                                                           const ProgressReport& progress, Message label);

// Downloads the release file "releases/<file.sha256>.bin" (an artifact or
// any other content-addressed file of the release) and writes it to
// `destination` only after its size and SHA-256 matched `file`.
//
// Before anything is fetched, a file system with less free space than the
// file's size ends it with Message::CheckPermissionsAndFreeSpace.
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
[[nodiscard]] Result<void> download_release_file(const Artifact& file, const std::filesystem::path& destination,
                                                 ServiceConnection& connection, std::string_view ticket,
                                                 const ProgressReport& progress, Message label);

} // namespace moonvale
