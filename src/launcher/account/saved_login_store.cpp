#include "launcher/account/saved_login_store.hpp"

#include "base/secret_bytes.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/support/small_file.hpp"

#include <string>

namespace moonvale {

namespace {

constexpr std::string_view MARKER_ON = "on";
constexpr std::string_view MARKER_OFF = "off";
constexpr std::string_view MARKER_SIGNED_OUT = "signed-out";

// Longer than any marker word: a longer file is "other" content, which
// counts the same as an unreadable one, so nothing beyond it is read.
constexpr std::size_t MARKER_READ_LIMIT = 16;

// The marker's content, or nullopt when the file cannot be read, is not a
// regular file (a named pipe there must not hold up the caller, which may
// be the UI thread) or holds more than any marker word.
std::optional<std::string> read_marker(const std::filesystem::path& path) {
    return read_small_file(path, MARKER_READ_LIMIT);
}

bool write_marker(const std::filesystem::path& path, std::string_view word) {
    return write_file_atomically(path, word).has_value();
}

} // namespace

SavedLoginStore::SavedLoginStore(std::filesystem::path install_directory,
                                 platform::CredentialStore& credentials)
    : m_marker_path(std::move(install_directory) / MARKER_FILE_NAME), m_credentials(&credentials) {}

bool SavedLoginStore::remember_preference() const {
    auto marker = read_marker(m_marker_path);
    return !marker || *marker != MARKER_OFF;
}

bool SavedLoginStore::has_saved_login() const {
    auto marker = read_marker(m_marker_path);
    return marker && *marker == MARKER_ON;
}

Result<std::optional<Login>> SavedLoginStore::load_saved_login() {
    if (!has_saved_login()) {
        return std::nullopt;
    }
    auto secret = m_credentials->read(CREDENTIAL_SERVICE, CREDENTIAL_USER);
    if (!secret) {
        if (secret.error() == platform::CredentialError::NoEntry) {
            return std::nullopt;
        }
        return fail(Message::SavedLoginUnavailable);
    }
    // The serialised login, overwritten once it has been read.
    SecretString blob(std::move(*secret));
    wipe_secret(*secret);
    auto login = parse_login(blob.text());
    if (!login || !is_valid_username(login->username) || !is_valid_password(login->password)) {
        return fail(Message::SavedLoginUnavailable);
    }
    return login;
}

Result<void> SavedLoginStore::save_login(const Login& login) {
    const SecretString blob(write_login_json(login));
    if (!m_credentials->write(CREDENTIAL_SERVICE, CREDENTIAL_USER, blob.text())) {
        return fail(Message::CouldNotSaveLogin);
    }
    if (!write_marker(m_marker_path, MARKER_ON)) {
        // The marker must never say "on" without a stored login, and a
        // stored login without the marker would never be used: take it back.
        (void)m_credentials->remove(CREDENTIAL_SERVICE, CREDENTIAL_USER);
        return fail(Message::CouldNotSaveLogin);
    }
    return {};
}

Result<void> SavedLoginStore::clear_saved_login(ForgetPreference forget_preference) {
    const bool keep_ticked = forget_preference == ForgetPreference::No && remember_preference();
    const bool marker_written = write_marker(m_marker_path, keep_ticked ? MARKER_SIGNED_OUT : MARKER_OFF);
    auto removed = m_credentials->remove(CREDENTIAL_SERVICE, CREDENTIAL_USER);
    const bool credential_gone = removed || removed.error() == platform::CredentialError::NoEntry;
    if (!credential_gone || !marker_written) {
        return fail(Message::CouldNotRemoveSavedLogin);
    }
    return {};
}

SavedLoginStore open_saved_login_store(const std::filesystem::path& install_directory,
                                       platform::CredentialStore& credentials) {
    return SavedLoginStore(install_directory, credentials);
}

} // namespace moonvale
