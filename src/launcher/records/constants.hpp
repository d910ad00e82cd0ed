#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace moonvale {

// This launcher's build number. A release whose launcher_build is greater
// makes the launcher update itself. Defined at link time: each launcher
// executable links the logic with its own number (see cmake/settings.cmake).
extern const std::uint64_t LAUNCHER_BUILD;

// The platform name: the manifest name, the install folder's last component
// and the required platform of a release.
inline constexpr std::string_view PLATFORM = "windows-x64";

// The largest manifest body accepted, from the service and from disk.
inline constexpr std::size_t MANIFEST_LIMIT = 8192;

// The size of one read from a response body.
inline constexpr std::size_t READ_CHUNK = 65536;

// The largest artifact a release may name (128 MiB).
inline constexpr std::uint64_t ARTIFACT_LIMIT = 134217728;

// The minimum growth of a download between two progress reports.
inline constexpr std::uint64_t PROGRESS_STEP = 65536;

// The most requests one download may take: the first, then one for the rest
// after each reply that was cut short.
inline constexpr std::size_t DOWNLOAD_CALL_LIMIT = 64;

// The largest standard-input line and sign-in reply read.
inline constexpr std::size_t LINE_LIMIT = 1024;

} // namespace moonvale
