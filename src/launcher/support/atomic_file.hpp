#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace moonvale {

// The temporary name of an atomic write of target by process pid: the
// target's extension replaced by ".<pid>.part" (name.exe -> name.1234.part;
// a name without extension gets ".1234.part" appended).
[[nodiscard]] std::filesystem::path temporary_path(const std::filesystem::path& target, std::uint64_t pid);

// True when name is what temporary_path gives for some process identifier
// and a target whose name without extension is stem.
[[nodiscard]] bool is_temporary_name_of(const std::filesystem::path& name, const std::filesystem::path& stem);

// Writes bytes to target through the temporary file of this process: create
// new (holding it locked), write all, flush to stable storage, rename over
// target, then flush the folder where the system needs it. Leftover
// temporary files of target whose writers have ended are removed first, so
// a process that died during a write (or one with the same identifier in
// another PID namespace, as in a container) blocks nothing; the temporary
// file of a writer still at work is never touched, and makes this write
// fail. The temporary file is removed on every failure. Success means the
// target holds the bytes: it is reported once the rename took effect, even
// where the folder flush after it fails. Callers report any error as
// Message::CheckPermissionsAndFreeSpace.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                                         std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& target,
                                                                         std::string_view bytes);

} // namespace moonvale
