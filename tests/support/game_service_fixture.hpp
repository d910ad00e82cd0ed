#pragma once

#include "launcher/account/records.hpp"
#include "launcher/account/service_connection.hpp"
#include "launcher/updates/release.hpp"
#include "support/child_process.hpp"
#include "support/temporary_folder.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moonvale::testing {

// The development game service as a child process on a free loopback port,
// with a data folder and a release key pair of its own, and the studio's
// release tool for signing manifests by hand. Certificates come from the
// test PKI made at build time.
class GameServiceFixture {
  public:
    GameServiceFixture();

    // Publishes a release with the next revision (1 for the first one).
    [[nodiscard]] bool publish(std::string_view version, std::uint64_t launcher_build,
                               const std::filesystem::path& game, const std::filesystem::path& launcher);
    // Signs a manifest with the service's release key and writes it to out.
    [[nodiscard]] bool sign(const std::filesystem::path& out, std::uint64_t revision,
                            std::uint64_t launcher_build, std::string_view version,
                            const std::filesystem::path& game, const std::filesystem::path& launcher);

    // Starts the service with any further options of its command line;
    // false when it did not report its port in time.
    [[nodiscard]] bool start(const std::vector<std::string>& options = {});

    // The connection settings of a launcher built for this service, with
    // short time-outs.
    [[nodiscard]] ServiceConfig config() const;
    [[nodiscard]] const Ed25519PublicKey& release_key() const { return m_release_key; }

    // Creates an account through the service and returns its session.
    [[nodiscard]] std::optional<GameTicket> register_player(const Login& login) const;

    // How many requests the service has logged whose line holds the text.
    [[nodiscard]] std::size_t logged_requests(std::string_view text) const;

    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder.path(); }
    // The service's data folder: the published files lie in its "releases".
    [[nodiscard]] const std::filesystem::path& data() const { return m_data; }
    [[nodiscard]] const std::filesystem::path& secret_key() const { return m_secret_key; }

  private:
    TemporaryFolder m_folder;
    std::filesystem::path m_data;
    std::filesystem::path m_secret_key;
    Ed25519PublicKey m_release_key{};
    std::unique_ptr<ChildProcess> m_process;
    std::uint16_t m_port = 0;
};

} // namespace moonvale::testing
