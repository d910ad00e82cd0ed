#pragma once

#include "launcher/account/records.hpp"
#include "launcher/records/result.hpp"
#include "launcher/updates/release.hpp"
#include "platform/executable_file.hpp"
#include "platform/process.hpp"

#include <filesystem>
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

// Whether the program started may be the running launcher itself.
enum class RunningLauncher { Allowed, Refused };

// Opens the artifact's file at `path` once, checks the bytes read through
// that opening against the artifact and starts the program from it with
// the arguments and the ticket line (start_with_ticket). Another launcher
// on the same install folder may put its own identical, checked copy over
// the name between the check and the start, which moves the held file's
// change time: a start refused for that opens the file at its name once
// more, checks it and starts that opening; only a second refusal reports.
// Message::ReleaseVerificationFailed when a file does not match the
// artifact or changed again before its start; Message::CouldNotStartUpdate
// when it cannot be started or, with RunningLauncher::Refused, is the
// running launcher itself; Message::CouldNotTransferSession as
// start_with_ticket (the child keeps running).
[[nodiscard]] Result<void>
start_artifact_with_ticket(platform::ProcessStarter& processes, const Artifact& artifact,
                           const std::filesystem::path& path, std::span<const std::string> arguments,
                           const GameTicket& ticket, RunningLauncher running = RunningLauncher::Allowed);

// At start-up without arguments: starts the installed newer launcher named
// by the newest installed manifest (launcher_build above LAUNCHER_BUILD,
// executable intact, not the executable running now) with no arguments and
// inherited streams. True when it did; false otherwise, reporting nothing.
[[nodiscard]] bool hand_over_to_installed_launcher(platform::ProcessStarter& processes,
                                                   const Ed25519PublicKey& release_key);

} // namespace moonvale
