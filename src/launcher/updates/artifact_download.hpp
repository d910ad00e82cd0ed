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
// executable path or the failure message; a download that fails while
// another launcher puts the intact file in place returns the path.
[[nodiscard]] Result<std::filesystem::path> fetch_artifact(const Artifact& artifact,
                                                           const std::filesystem::path& install_directory,
                                                           ServiceConnection& connection,
                                                           std::string_view ticket,
                                                           const ProgressReport& progress, Message label);

// Downloads the release file "releases/<file.sha256>.bin" (an artifact or
// any other content-addressed file of the release) and writes `destination`
// only after its size and SHA-256 matched `file`.
//
// The bytes received are kept as they arrive in kept_download_path (never
// executable, never named like an executable or a manifest), held by this
// download alone for as long as it runs. A download that finds such a file
// continues from it: its bytes are hashed first and the rest is asked for
// with "Range: bytes=N-"; bytes taken over that the service has no rest for
// (416, another range) or that fail the final check get one fresh start,
// and a kept file larger than the file is emptied. Once the whole passed the
// size and hash check, the kept file is flushed and renamed to
// `destination`. Where the kept file cannot be had (another launcher holds
// it, the folder refuses it) or stops taking writes (a full disk), the
// download holds its bytes in memory and writes them atomically at the end,
// which says nothing of its own. A download that fails keeps what it
// received, except bytes that failed the check, which are removed.
//
// Before anything is fetched, a file system with less free space than the
// bytes still to be written ends it with Message::CheckPermissionsAndFreeSpace.
//
// A reply whose body breaks off (a lost connection, the call's time bound),
// or a 206 for a part of the rest that ends before the file does, is
// followed, with the same ticket, by a request for the rest after the N
// bytes held: a 206 starting exactly at N is appended, a 200 starts the
// download over with its body, a 416 or any other range is
// Message::DownloadInterrupted, and the other statuses mean what they mean
// for the first request. Once bytes of this download arrived, a request for
// the rest that gets no response is tried again after pauses of 1, 2, 4, 8
// and 15 s before it is Message::CannotReachUpdateService. A reply that ends
// without bringing the download further than it ever was, or a download
// that would need more than DOWNLOAD_CALL_LIMIT requests (tries included),
// is Message::DownloadInterrupted; a reply that breaks off once all bytes
// are held needs no further request. Progress counts the bytes held, so
// after a 200 it may fall back.
[[nodiscard]] Result<void> download_release_file(const Artifact& file,
                                                 const std::filesystem::path& destination,
                                                 ServiceConnection& connection, std::string_view ticket,
                                                 const ProgressReport& progress, Message label);

// Where a download of `file` to `destination` keeps its received bytes:
// destination's folder, file.sha256 and ".partial".
[[nodiscard]] std::filesystem::path kept_download_path(const std::filesystem::path& destination,
                                                       const Artifact& file);

} // namespace moonvale
