#pragma once

#include "launcher/account/service_connection.hpp"
#include "launcher/updates/release.hpp"

#include <string_view>

namespace moonvale {

// The values fixed at build time (generated into the settings library).
[[nodiscard]] std::string_view built_in_service_url();
[[nodiscard]] std::string_view built_in_game_ca_pem();
[[nodiscard]] const Ed25519PublicKey& built_in_release_key();

// The launcher's own service configuration: built-in URL and CA, the
// standard time-outs.
[[nodiscard]] ServiceConfig default_service_config();

} // namespace moonvale
