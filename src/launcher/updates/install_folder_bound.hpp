#pragma once

#include "launcher/updates/release.hpp"

#include <filesystem>

namespace moonvale {

// Keeps the install folder from growing with every release. The newest and
// the previous valid manifest (by revision: the release in use and the one
// the next patch may start from) stay, with every file they name; removed
// are:
//   - executables ("<sha256>.exe") that neither of them names,
//   - valid manifests of older revisions,
//   - "*.patch" and "*.partial" files named by no artifact or patch of the
//     two, and any "*.partial" not written to for 3 days,
//   - temporary files of atomic writes ("<sha256>.<pid>.part",
//     "<revision>.<pid>.part") whose writers have ended, whatever the
//     identifier (the lock a writer holds tells, see remove_abandoned_file);
//     these go even while no manifest is valid.
// While another launcher's install holds the folder's lock (see
// install_lock.hpp) only those temporary files go.
// Other files (the marker, the lock, temporary files of writes in progress, manifests
// that are not valid, anything the launcher did not name) are left alone. A
// file that cannot be removed (a game still running on Windows) stays for a
// later run, and so does a "*.partial" that a download still holds. Without
// any valid manifest nothing else is removed. Reports nothing.
void bound_install_folder(const std::filesystem::path& install_directory, const Ed25519PublicKey& key);

} // namespace moonvale
