#pragma once

#include "launcher/account/records.hpp"
#include "launcher/records/result.hpp"
#include "platform/credential_store.hpp"

#include <filesystem>
#include <optional>

namespace moonvale {

inline constexpr std::string_view CREDENTIAL_SERVICE = "com.quorl.moonvaleduels.launcher";
inline constexpr std::string_view CREDENTIAL_USER = "Moonvale Duels";
inline constexpr std::string_view MARKER_FILE_NAME = "remember-me";

enum class ForgetPreference { No, Yes };

// "Remember me": the Login in the credential store and the marker file
// "remember-me" in the install folder. Holds only names; all state lives on
// disk and in the credential store. The UI thread calls remember_preference
// and has_saved_login; the worker calls the rest. The credential store must
// outlive the object.
class SavedLoginStore {
  public:
    SavedLoginStore(std::filesystem::path install_directory, platform::CredentialStore& credentials);

    // Whether the checkbox starts ticked: false only for a marker of exactly "off".
    [[nodiscard]] bool remember_preference() const;
    // True only for a marker of exactly "on".
    [[nodiscard]] bool has_saved_login() const;

    // The saved Login; nullopt when nothing is saved;
    // Message::SavedLoginUnavailable on any failure (nothing changes).
    [[nodiscard]] Result<std::optional<Login>> load_saved_login();
    // Credential first, then marker "on". Message::CouldNotSaveLogin.
    [[nodiscard]] Result<void> save_login(const Login& login);
    // Marker "off" or "signed-out", then the credential deleted.
    // Message::CouldNotRemoveSavedLogin.
    [[nodiscard]] Result<void> clear_saved_login(ForgetPreference forget_preference);

    [[nodiscard]] const std::filesystem::path& marker_path() const { return m_marker_path; }

  private:
    std::filesystem::path m_marker_path;
    platform::CredentialStore* m_credentials;
};

// Touches neither the disk nor the credential store.
[[nodiscard]] SavedLoginStore open_saved_login_store(const std::filesystem::path& install_directory,
                                                     platform::CredentialStore& credentials);

} // namespace moonvale
