/*
 * Takes one worker job from sign-in to a restarted launcher or a game that is ready to play.
 * run_session_pipeline prepares the install folder and the Run, and establish_session yields the
 * ticket. update_and_install then checks the manifest and chooses between update_launcher and
 * install_game. Both of these put the executable in place first, store the manifest next and
 * release the folder lock after that. Progress goes to the EventSink along the way, while the
 * final event or failure is the return value.
 */
#include "launcher/updates/session_pipeline.hpp"

#include "launcher/account/saved_login_store.hpp"
#include "launcher/account/sign_in.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/support/atomic_file.hpp"
#include "launcher/support/small_file.hpp"
#include "launcher/updates/artifact_download.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/game_launch.hpp"
#include "launcher/updates/install_folder_bound.hpp"
#include "launcher/updates/install_layout.hpp"
#include "launcher/updates/install_lock.hpp"
#include "launcher/updates/patch_install.hpp"
#include "launcher/updates/release_fetch.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace moonvale {

namespace {

// A send whose receiver is gone is ignored: the run goes on either way.
void send(EventSink& events, JobEvent event) {
    (void)events.send(std::move(event));
}

void send_status(EventSink& events, Message text) {
    send(events, event::Status{text, 0.0f});
}

// Executables arrive as plain files. Systems that keep an execute
// permission need it before the file can be started; elsewhere this changes
// nothing. A refusal shows later as a start that fails with its own message.
void allow_execution(const std::filesystem::path& executable) {
    std::error_code ignored;
    std::filesystem::permissions(executable,
                                 std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ignored);
}

// What one run carries from step to step.
struct Run {
    // The sink and the context are only referenced, so both must outlive the Run, which lives on
    // the stack of run_session_pipeline.
    EventSink& events;
    const PipelineContext& context;
    MonotonicClock::time_point started_at;
    std::filesystem::path install_directory;
    SavedLoginStore store;
};

// The outcome of the sign-in step: the session to go on with, or the
// result the run ends with.
using SignInOutcome = std::expected<GameTicket, Result<JobEvent>>;

// Wraps twice: the inner fail makes a failed Result<JobEvent>, and the outer unexpected puts it on
// the error side of SignInOutcome. An early end that is no failure, such as SignedOut, uses the
// same outer layer around a successful Result.
std::unexpected<Result<JobEvent>> end_with(Message failure) {
    return std::unexpected(Result<JobEvent>(fail(failure)));
}

// Asks for a ticket first and applies the remember choice second. The stored login is touched only
// after the service has granted a ticket, so a refused sign-in leaves an earlier saved login as it
// was.
SignInOutcome sign_in(Run& run, ServiceConnection& connection, const job::SignIn& job) {
    send_status(run.events, job.register_account ? Message::CreatingAccount : Message::SigningIn);
    auto ticket = request_ticket(connection, job.login,
                                 job.register_account ? AccountRequest::Register : AccountRequest::SignIn);
    if (!ticket) {
        return end_with(ticket.error());
    }
    send(run.events, event::PlayerName{ticket->username});

    // Starts out as success, so Keep, which does nothing, passes the check below without a notice.
    Result<void> remembered;
    switch (job.remember) {
    case RememberChoice::Forget:
        remembered = run.store.clear_saved_login(ForgetPreference::Yes);
        break;
    case RememberChoice::Save:
        remembered = run.store.save_login(job.login);
        break;
    case RememberChoice::Keep:
        break;
    }
    // Failing to store or clear the login costs only a Notice; the ticket is already granted and
    // the run goes on with it.
    if (!remembered) {
        send(run.events, event::Notice{remembered.error()});
    }
    return std::move(*ticket);
}

SignInOutcome resume_saved(Run& run, ServiceConnection& connection) {
    send_status(run.events, Message::SigningIn);
    auto saved = run.store.load_saved_login();
    if (!saved) {
        return end_with(saved.error());
    }
    // Two layers: an error above means the store could not be read, while an empty optional means
    // no login is saved. The latter is a normal end with SignedOut, not a failure.
    if (!saved->has_value()) {
        return std::unexpected(Result<JobEvent>(event::SignedOut{}));
    }
    const Login& login = **saved;
    send(run.events, event::PlayerName{login.username});

    auto ticket = request_ticket(connection, login, AccountRequest::SignIn);
    if (ticket) {
        return std::move(*ticket);
    }
    // Only a refusal of the credentials clears the store. After any other error the saved login
    // stays for a later run.
    if (ticket.error() != Message::CheckNameCaseAndPassword) {
        return end_with(ticket.error());
    }
    // The service refused the stored credentials: they are of no further use.
    auto cleared = run.store.clear_saved_login(ForgetPreference::No);
    // If the clearing itself fails, its error is reported in place of SavedLoginExpired; the run
    // ends either way.
    return end_with(cleared ? Message::SavedLoginExpired : cleared.error());
}

SignInOutcome establish_session(Run& run, ServiceConnection& connection, const WorkerJob& job) {
    return std::visit(
        [&](const auto& kind) -> SignInOutcome {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, job::SignIn>) {
                return sign_in(run, connection, kind);
            } else if constexpr (std::is_same_v<Kind, job::ResumeSaved>) {
                return resume_saved(run, connection);
            } else if constexpr (std::is_same_v<Kind, job::ResumeTicket>) {
                // No request is made and no PlayerName is sent for a ticket that was handed over;
                // update_and_install checks its form before using it.
                return kind.ticket;
            } else {
                // A kind newly added to WorkerJob would land in this branch, and the assertion
                // makes that a compile error instead of a silent sign-out.
                static_assert(std::is_same_v<Kind, job::SignOut>);
                return std::unexpected(Result<JobEvent>(event::SignedOut{}));
            }
        },
        job);
}

// True when the regular file holds exactly these bytes. A longer file is
// not read beyond one byte more.
bool file_holds(const std::filesystem::path& path, std::string_view bytes) {
    auto content = read_small_file(path, bytes.size());
    return content && *content == bytes;
}

// The folder's lock an install holds until its manifest is stored.
using InstallLock = std::optional<platform::FileLock>;

// The lock is taken by value, so an early return gives it up through its destructor, and success
// holds it until the manifest is stored.
Result<JobEvent> update_launcher(Run& run, ServiceConnection& connection, const GameTicket& ticket,
                                 const Release& release, const std::filesystem::path& manifest_path,
                                 std::string_view manifest, const ProgressReport& progress,
                                 InstallLock lock) {
    auto installed = install_artifact(release.launcher, run.install_directory, connection, ticket.ticket,
                                      progress, Message::UpdatingLauncher);
    if (!installed) {
        return fail(installed.error());
    }
    const auto* launcher = &installed->path;
    allow_execution(*launcher);
    // Stored only once the executable is in place. The stored revision and build become the floor
    // for later runs in update_and_install, and a failed download must not raise it.
    if (!write_file_atomically(manifest_path, manifest)) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    // Released before the new launcher starts, so that process does not find the folder still
    // locked by this one.
    lock.reset();
    if (installed->written) {
        bound_install_folder(run.install_directory, run.context.release_key);
    }
    send_status(run.events, Message::RestartingLauncher);
    // Checked again as it is started: the file fetched above might have been
    // replaced under its name since.
    const std::array<std::string, 1> arguments{"--resume"};
    auto started = start_artifact_with_ticket(*run.context.processes, release.launcher, *launcher, arguments,
                                              ticket, RunningLauncher::Refused);
    if (!started) {
        return fail(started.error());
    }
    return event::Exit{};
}

// Ticket and release come by value because their parts are moved into the Ready event at the end;
// until then they serve the download.
Result<JobEvent> install_game(Run& run, ServiceConnection& connection, GameTicket ticket, Release release,
                              const std::filesystem::path& manifest_path, std::string_view manifest,
                              const ProgressReport& progress, InstallLock lock) {
    send_status(run.events, Message::VerifyingGameFiles);
    auto installed = install_artifact(release.game, run.install_directory, connection, ticket.ticket,
                                      progress, Message::DownloadingGame);
    if (!installed) {
        return fail(installed.error());
    }
    auto* game = &installed->path;
    allow_execution(*game);
    // When the same release is already stored, the file is left alone. Other bytes under the same
    // revision are replaced.
    if (!file_holds(manifest_path, manifest) && !write_file_atomically(manifest_path, manifest)) {
        return fail(Message::CheckPermissionsAndFreeSpace);
    }
    lock.reset();
    if (installed->written) {
        bound_install_folder(run.install_directory, run.context.release_key);
    }
    return event::Ready{ReadyToPlay{
        .ticket = std::move(ticket),
        .version = std::move(release.version),
        .game_path = std::move(*game),
        .game = std::move(release.game),
        .started_at = run.started_at,
    }};
}

Result<JobEvent> update_and_install(Run& run, ServiceConnection& connection, GameTicket ticket) {
    // Tickets handed over by another process have not been checked yet.
    if (!is_well_formed_ticket(ticket.ticket)) {
        return fail(Message::ReleaseVerificationFailed);
    }
    send_status(run.events, Message::CheckingForUpdates);
    const std::string manifest_name = std::string(PLATFORM) + ".json";
    auto manifest = fetch_release(connection, ticket.ticket, manifest_name);
    if (!manifest) {
        return fail(manifest.error());
    }
    std::optional<Release> release = open_envelope(*manifest, run.context.release_key);
    if (!release) {
        return fail(Message::ReleaseVerificationFailed);
    }
    // Guards against going back to an older release that is still correctly signed. Neither number
    // may fall: with revision 7 and build 3 installed, revision 8 with build 2 is refused, while
    // revision 7 with build 3 passes. Without a valid manifest in the folder there is nothing to
    // compare.
    if (auto installed = newest_installed_release(run.install_directory, run.context.release_key)) {
        if (release->revision < installed->revision || release->launcher_build < installed->launcher_build) {
            return fail(Message::ReleaseVerificationFailed);
        }
    }
    const auto manifest_path = run.install_directory / (std::to_string(release->revision) + ".json");
    // Captures the sink by reference, which holds because both installers return before this
    // function does.
    const ProgressReport progress = [&events = run.events](Message label, float fraction) {
        send(events, event::Status{label, fraction});
    };
    // Taken after the manifest has passed its checks, so a refused release does not touch the
    // lock. Ownership then moves into the chosen branch.
    InstallLock lock = lock_install_folder(run.install_directory, FolderUse::Install);
    // A newer launcher comes before the game: with LAUNCHER_BUILD 4 and a release build of 5, this
    // run installs only the launcher. Equal builds go on to install_game.
    if (release->launcher_build > LAUNCHER_BUILD) {
        return update_launcher(run, connection, ticket, *release, manifest_path, *manifest, progress,
                               std::move(lock));
    }
    return install_game(run, connection, std::move(ticket), std::move(*release), manifest_path, *manifest,
                        progress, std::move(lock));
}

} // namespace

Result<JobEvent> run_session_pipeline(WorkerJob job, EventSink& events, const PipelineContext& context) {
    // Read before any other work, so the time handed on in Ready includes sign-in and download.
    const MonotonicClock::time_point started_at = context.now();

    // Calling an empty std::function would throw, so an unset one becomes an ordinary failure.
    auto directory = context.install_directory
                         ? created_install_directory(context.install_directory)
                         : Result<std::filesystem::path>(fail(Message::CheckPermissionsAndFreeSpace));
    if (!directory) {
        return fail(directory.error());
    }
    Run run{events, context, started_at, *directory,
            open_saved_login_store(*directory, *context.credentials)};

    // Signing out needs only the local store, so it finishes before a connection is built and does
    // not depend on the service.
    if (std::holds_alternative<job::SignOut>(job)) {
        auto cleared = run.store.clear_saved_login(ForgetPreference::No);
        if (!cleared) {
            return fail(cleared.error());
        }
        return event::SignedOut{};
    }

    auto connection = build_service_connection(context.service);
    if (!connection) {
        return fail(Message::ReleaseVerificationFailed);
    }
    auto session = establish_session(run, *connection, job);
    if (!session) {
        // The error side holds a complete result, which may be a SignedOut event as well as a
        // failure, so it is returned unchanged.
        return std::move(session.error());
    }
    return update_and_install(run, *connection, std::move(*session));
}

} // namespace moonvale
