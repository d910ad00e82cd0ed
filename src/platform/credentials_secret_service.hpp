#pragma once

#include "platform/credential_store.hpp"

#include <chrono>
#include <memory>

namespace moonvale::platform {

// How long one operation of the Secret Service store may take before it
// gives up with CredentialError::Failure. A service that wants to show a
// prompt, or that does not answer at all, must not freeze the caller.
inline constexpr std::chrono::milliseconds SECRET_SERVICE_CALL_LIMIT{5000};

// The Secret Service store (what make_system_credential_store() returns
// where there is no Windows credential store) with another bound per
// operation, so tests of an unresponsive service stay short.
[[nodiscard]] std::unique_ptr<CredentialStore>
make_secret_service_credential_store(std::chrono::milliseconds call_limit);

} // namespace moonvale::platform
