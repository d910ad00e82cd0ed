#pragma once

#include "launcher/records/result.hpp"
#include "platform/credential_store.hpp"

#include <filesystem>
#include <functional>

namespace moonvale {

// Takes the saved login off this device for good, as the start-up mode
// "--forget-saved-login" does for an uninstaller: finds and creates the
// install folder as every job does, then clears the login with its
// preference forgotten (marker "off", credential entry deleted; no entry
// counts as done). Fails with the install folder's message,
// Message::CheckPermissionsAndFreeSpace, or with
// Message::CouldNotRemoveSavedLogin. Runs on the main thread before any
// other thread exists; the credential store must outlive the call.
[[nodiscard]] Result<void>
forget_saved_login(const std::function<Result<std::filesystem::path>()>& install_directory,
                   platform::CredentialStore& credentials);

} // namespace moonvale
