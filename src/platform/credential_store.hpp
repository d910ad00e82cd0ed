#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace moonvale::platform {

enum class CredentialError {
    NoEntry, // the store holds no such entry
    Failure  // the store could not be used (unavailable, locked, refused, malformed secret)
};

// One secret text per (service, user) entry of the system's credential store.
// Implementations never block indefinitely: a store that would ask the user
// (for example to unlock a keyring) fails instead. Worker thread or UI thread;
// one call at a time per object.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    [[nodiscard]] virtual std::expected<std::string, CredentialError> read(std::string_view service,
                                                                           std::string_view user) = 0;
    // Creates or replaces the entry.
    [[nodiscard]] virtual std::expected<void, CredentialError>
    write(std::string_view service, std::string_view user, std::string_view secret) = 0;
    [[nodiscard]] virtual std::expected<void, CredentialError> remove(std::string_view service,
                                                                      std::string_view user) = 0;
};

// The system's store: generic credentials on Windows, the Secret Service elsewhere.
[[nodiscard]] std::unique_ptr<CredentialStore> make_system_credential_store();

} // namespace moonvale::platform
