#pragma once

#include "platform/file_lock.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace moonvale {

// The file in the install folder whose lock keeps two launchers on one
// folder from removing what the other's install still names.
inline constexpr std::string_view INSTALL_LOCK_FILE_NAME = "install.lock";

enum class FolderUse {
    // An install, from before it first looks at the folder's files (its
    // executable, the one a patch starts from, its kept download and patch)
    // until its manifest is stored: shared with other installs. A bound
    // holding the lock is waited out (it ends within moments), for at most
    // about 5 s.
    Install,
    // The folder's bound, for as long as it removes release files:
    // exclusive, and not had at all while any install holds the lock.
    Bound,
};

// The install folder's lock taken for `use`; nullopt when it cannot be had.
// An install then goes on as it would alone; a bound removes nothing that
// a running install may still name.
[[nodiscard]] std::optional<platform::FileLock>
lock_install_folder(const std::filesystem::path& install_directory, FolderUse use);

} // namespace moonvale
