#pragma once

#include "launcher/account/records.hpp"
#include "launcher/records/result.hpp"
#include "launcher/updates/release.hpp"
#include "platform/executable_file.hpp"
#include "platform/process.hpp"

#include <span>
#include <string>

namespace moonvale {

// Starts the opened, checked program with the arguments and hands it the
// ticket line on a new standard-input pipe. Message::CouldNotStartUpdate
// when it cannot be started, Message::CouldNotTransferSession when the line
// could not be written (the child keeps running),
// Message::ReleaseVerificationFailed when the program file was written to
// after it was opened and checked (it is not started).
[[nodiscard]] Result<void> start_with_ticket(platform::ProcessStarter& processes,
                                             const platform::ExecutableFile& program,
                                             std::span<const std::string> arguments,
                                             const GameTicket& ticket);

// At start-up without arguments: starts the installed newer launcher named
// by the newest installed manifest (launcher_build above LAUNCHER_BUILD,
// executable intact, not the executable running now) with no arguments and
// inherited streams. True when it did; false otherwise, reporting nothing.
[[nodiscard]] bool hand_over_to_installed_launcher(platform::ProcessStarter& processes,
                                                   const Ed25519PublicKey& release_key);

} // namespace moonvale
