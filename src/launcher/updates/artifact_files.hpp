#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "launcher/updates/release.hpp"

namespace moonvale {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-4) of a byte buffer, and its lower-case hexadecimal text.
[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string to_lower_hex(std::span<const std::uint8_t> bytes);

// Where an artifact lives in the install folder: its sha256 text and ".exe".
[[nodiscard]] std::filesystem::path executable_path(const std::filesystem::path& install_directory,
                                                    const Artifact& artifact);

// True when the file exists, its size equals artifact.size (checked before
// anything is read), it reads whole, and the lower-case hex of its SHA-256
// equals artifact.sha256 byte for byte. Every error is false.
[[nodiscard]] bool artifact_matches(const Artifact& artifact, const std::filesystem::path& path);

// The temporary name of an atomic write of target by process pid: the
// target's extension replaced by ".<pid>.part" (name.exe -> name.1234.part;
// a name without extension gets ".1234.part" appended).
[[nodiscard]] std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint64_t pid);

// Writes bytes to target through the temporary file of this process: create
// new, write all, flush to stable storage, close, rename over target (and
// flush the folder where the system needs it). The temporary file is removed
// on every failure. Callers report any error as
// Message::CheckPermissionsAndFreeSpace.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                                       std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                                       std::string_view bytes);

} // namespace moonvale
