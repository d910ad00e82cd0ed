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
// any other content-addressed file of the release) to `destination`.
//
// In: file's size (1 to ARTIFACT_LIMIT) and SHA-256 from the signed
// manifest; the caller's connection and ticket, used on this thread only.
// Out: success once `destination` holds exactly those bytes; nothing is put
// there, nor named like an executable or a manifest, before the whole
// passed the size and hash check.
//
// Owns, while it runs and alone, kept_download_path: the bytes received,
// kept for a later download, which continues from them (asking only for the
// rest, "Range: bytes=N-"); kept bytes that turn out unusable or wrong get
// one fresh download. Where that file cannot be had (another launcher holds
// it, the folder refuses it) or stops taking writes, the bytes are held in
// memory instead, which is not an error. A failed download leaves the bytes
// it kept, except bytes that failed the check.
//
// Failures:
//   - Message::CheckPermissionsAndFreeSpace: less free space than the bytes
//     still to be written (checked before any request), memory or disk
//     that cannot take the bytes, or an install that cannot be written;
//   - Message::ReleaseVerificationFailed: a size outside the bound, a body
//     longer than the file, or bytes whose hash is wrong after the fresh
//     download;
//   - Message::DownloadInterrupted: a reply for the rest that is a 416 or
//     another range, one that brings the download no further than it ever
//     was, or a download needing more than DOWNLOAD_CALL_LIMIT requests
//     (tries included);
//   - Message::CannotReachUpdateService: no response; once bytes of this
//     download arrived, only after tries 1, 2, 4, 8 and 15 s apart;
//   - otherwise what request_release_file says of the status.
// A reply that breaks off or a 206 that ends early is continued; a 200 to a
// request for the rest starts the download over with its body, so progress
// (the fraction of bytes held, under `label`) may fall back.
[[nodiscard]] Result<void> download_release_file(const Artifact& file,
                                                 const std::filesystem::path& destination,
                                                 ServiceConnection& connection, std::string_view ticket,
                                                 const ProgressReport& progress, Message label);

// Where a download of `file` to `destination` keeps its received bytes:
// destination's folder, file.sha256 and ".partial".
[[nodiscard]] std::filesystem::path kept_download_path(const std::filesystem::path& destination,
                                                       const Artifact& file);

} // namespace moonvale
