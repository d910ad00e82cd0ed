#pragma once

#include "launcher/account/service_connection.hpp"
#include "launcher/records/result.hpp"
#include "launcher/updates/release.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace moonvale {

// Receives download progress: the label and the fraction received. Must not block.
using ProgressReport = std::function<void(Message label, float fraction)>;

// How many requests a download may run at once: one stream (a patch, which
// is small), or, for a file of at least SEVERAL_STREAMS_FROM bytes, up to
// DOWNLOAD_STREAMS, each for a part of its own, once the service answered a
// range with that range.
enum class DownloadStreams { One, Several };

// Measured on an 80 ms, 50 Mbit/s link with a CUBIC sender
// (bench/lossy-link.sh): 8 streams held 0.41 of the link at 0.5 % loss, 12
// held 0.61; below 10 MiB (the launcher's own file among them) a file is a
// few seconds of one stream.
inline constexpr std::uint64_t SEVERAL_STREAMS_FROM = std::uint64_t{10} << 20;
inline constexpr std::size_t DOWNLOAD_STREAMS = 12;

// Makes sure the artifact lies intact in the install folder, downloading
// it with download_release_file (several streams) when it is missing or
// damaged. Returns the executable path or the failure message; a download
// that fails while another launcher puts the intact file in place returns
// the path.
[[nodiscard]] Result<std::filesystem::path> fetch_artifact(const Artifact& artifact,
                                                           const std::filesystem::path& install_directory,
                                                           ServiceConnection& connection,
                                                           std::string_view ticket,
                                                           const ProgressReport& progress, Message label);

// Downloads the release file "releases/<file.sha256>.bin" (an artifact or
// any other content-addressed file of the release) to `destination`.
//
// In: file's size (1 to ARTIFACT_LIMIT) and SHA-256 from the signed
// manifest; the caller's connection and ticket. Further connections, when
// `streams` allows them, are opened with connection.open_another() and used
// on threads of this call, which joins them before it returns. Out: success
// once `destination` holds exactly those bytes; nothing is put there, nor
// named like an executable or a manifest, before the whole file passed the
// size and hash check, which runs over the file in order.
//
// Owns, while it runs and alone, kept_download_path: the bytes received,
// each at its offset, kept for a later download, which asks only for the
// bytes not kept. Which bytes a kept file holds is its whole size from the
// first byte, or, where the download wrote parts out of order, what the
// record beside it says ("<sha256>.parts.partial", written only after the
// bytes it names were flushed to storage). Kept bytes that turn out
// unusable or wrong get one fresh download. Where the kept file cannot be
// had (another launcher holds it, the folder refuses it) or stops taking
// writes, the bytes are held in memory instead, which is not an error. A
// failed download leaves the bytes it kept, except bytes that failed the
// check.
//
// Each request is one bounded call for one part; a 206 must start at the
// part's first byte, end within it and give the file's size. A stream left
// without a part takes over the second half of the largest rest another
// stream still fetches (which then ends its reply early). A service that
// ignores ranges (200), refuses another connection, or answers another
// stream's part with an error status gets fewer streams, down to one, and
// the download goes on; only the last stream's failure is the download's.
//
// Failures:
//   - Message::CheckPermissionsAndFreeSpace: less free space than the bytes
//     still to be written (checked before any request), memory or disk
//     that cannot take the bytes, or an install that cannot be written;
//   - Message::ReleaseVerificationFailed: a size outside the bound, a body
//     longer than its part, or bytes whose hash is wrong after the fresh
//     download;
//   - Message::DownloadInterrupted: a 416 or another range than the part's
//     rest, a reply that brings the download no further than it ever was,
//     or more requests than DOWNLOAD_CALL_LIMIT beyond one per part (tries
//     included, counted over all streams);
//   - Message::CannotReachUpdateService: no response; once bytes of this
//     download arrived, only after tries 1, 2, 4, 8 and 15 s apart;
//   - otherwise what request_release_file says of the status.
// A reply that breaks off or a 206 that ends early is continued; a 200 to a
// request for the rest starts the download over with its body, so progress
// (the fraction of bytes held, under `label`, reported on the caller's
// thread) may fall back.
[[nodiscard]] Result<void> download_release_file(const Artifact& file,
                                                 const std::filesystem::path& destination,
                                                 ServiceConnection& connection, std::string_view ticket,
                                                 const ProgressReport& progress, Message label,
                                                 DownloadStreams streams = DownloadStreams::One);

// Where a download of `file` to `destination` keeps its received bytes:
// destination's folder, file.sha256 and ".partial".
[[nodiscard]] std::filesystem::path kept_download_path(const std::filesystem::path& destination,
                                                       const Artifact& file);

} // namespace moonvale
