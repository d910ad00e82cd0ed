#include "launcher/updates/game_launch.hpp"

#include "base/secret_bytes.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/install_layout.hpp"

namespace moonvale {

namespace {

platform::StartOutcome start_opened(platform::ProcessStarter& processes,
                                    const platform::ExecutableFile& program,
                                    std::span<const std::string> arguments, const GameTicket& ticket) {
    const SecretString line(game_ticket_line(ticket));
    return processes.start_with_input(program, arguments, line.text());
}

Result<void> result_of(platform::StartOutcome outcome) {
    switch (outcome) {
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

} // namespace

Result<void> start_with_ticket(platform::ProcessStarter& processes, const platform::ExecutableFile& program,
                               std::span<const std::string> arguments, const GameTicket& ticket) {
    return result_of(start_opened(processes, program, arguments, ticket));
}

Result<void> start_artifact_with_ticket(platform::ProcessStarter& processes, const Artifact& artifact,
                                        const std::filesystem::path& path,
                                        std::span<const std::string> arguments, const GameTicket& ticket,
                                        RunningLauncher running) {
    // The second opening is the last: a file that keeps changing under its
    // name is not chased further.
    constexpr int OPENINGS = 2;
    platform::StartOutcome outcome = platform::StartOutcome::Changed;
    for (int opening = 0; opening < OPENINGS && outcome == platform::StartOutcome::Changed; ++opening) {
        const auto program = open_matching_artifact(artifact, path);
        if (!program) {
            return fail(Message::ReleaseVerificationFailed);
        }
        // A release may name this very launcher as the newer build: it would
        // restart itself with the session, again and again.
        if (running == RunningLauncher::Refused && program->is_running_executable()) {
            return fail(Message::CouldNotStartUpdate);
        }
        outcome = start_opened(processes, *program, arguments, ticket);
    }
    return result_of(outcome);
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
