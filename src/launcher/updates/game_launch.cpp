#include "launcher/updates/game_launch.hpp"

#include "base/secret_bytes.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/install_layout.hpp"

namespace moonvale {

Result<void> start_with_ticket(platform::ProcessStarter& processes, const platform::ExecutableFile& program,
                               std::span<const std::string> arguments, const GameTicket& ticket) {
    const SecretString line(game_ticket_line(ticket));
    switch (processes.start_with_input(program, arguments, line.text())) {
    case platform::StartOutcome::Started:
        return {};
    case platform::StartOutcome::NotStarted:
        return fail(Message::CouldNotStartUpdate);
    case platform::StartOutcome::InputNotWritten:
        return fail(Message::CouldNotTransferSession);
    case platform::StartOutcome::Changed:
        return fail(Message::ReleaseVerificationFailed);
    }
    return fail(Message::CouldNotStartUpdate);
}

bool hand_over_to_installed_launcher(platform::ProcessStarter& processes,
                                     const Ed25519PublicKey& release_key) {
    auto directory = install_directory();
    if (!directory) {
        return false;
    }
    auto release = newest_installed_release(*directory, release_key);
    if (!release || release->launcher_build <= LAUNCHER_BUILD) {
        return false;
    }
    const auto candidate =
        open_matching_artifact(release->launcher, executable_path(*directory, release->launcher));
    // A release may name this very launcher as the newer build: handing over
    // to it would start the same hand-over again, without end.
    if (!candidate || candidate->is_running_executable()) {
        return false;
    }
    return processes.start_inheriting(*candidate, {});
}

} // namespace moonvale
