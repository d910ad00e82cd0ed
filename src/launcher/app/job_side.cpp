#include "launcher/app/job_side.hpp"

#include "base/secret_bytes.hpp"
#include "launcher/records/constants.hpp"
#include "launcher/updates/artifact_files.hpp"
#include "launcher/updates/game_launch.hpp"

#include <array>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace moonvale {

namespace {

// A job starts only when none runs; a previous receiving end would be
// dropped, leaving its worker to finish unobserved.
void start(Launcher& launcher, WorkerJob job, const LauncherServices& services) {
    if (!services.start_job) {
        return;
    }
    launcher.job.emplace(services.start_job(std::move(job)));
}

void open_store(Launcher& launcher, const LauncherServices& services) {
    if (!services.install_directory || services.credentials == nullptr) {
        return;
    }
    Result<std::filesystem::path> folder = services.install_directory();
    if (folder) {
        launcher.saved_login_store.emplace(open_saved_login_store(*folder, *services.credentials));
    }
}

// A record's secret is overwritten before its buffer goes: a short text is
// copied, not moved, out of a string's own buffer, so a moved-from record
// may still hold it.
void wipe(Login& login) {
    wipe_secret(login.password);
}

void wipe(GameTicket& ticket) {
    wipe_secret(ticket.ticket);
}

// Drops the signed-in record, its ticket overwritten first.
void drop_ready(Launcher& launcher) {
    if (launcher.ready) {
        wipe(launcher.ready->ticket);
        launcher.ready.reset();
    }
}

// The standard-input modes begin reading their line; the frame loop goes on
// while it is awaited.
void read_standard_input(Launcher& launcher, const LauncherServices& services) {
    if (launcher.mode.standard_input == StandardInputRecord::None || !services.standard_input_is_console ||
        !services.read_standard_input_line || services.standard_input_is_console()) {
        return;
    }
    launcher.awaited_line.emplace(services.read_standard_input_line, LINE_LIMIT, services.wake);
}

// The line read: a Login or a GameTicket starts its job; a line that cannot
// be read or parsed starts nothing and shows nothing.
void start_from_line(Launcher& launcher, const std::string& line, const LauncherServices& services) {
    if (launcher.mode.standard_input == StandardInputRecord::Login) {
        if (std::optional<Login> login = parse_login_line(line)) {
            start(launcher, job::SignIn{std::move(*login), false, RememberChoice::Keep}, services);
            wipe(*login);
        }
        return;
    }
    if (std::optional<GameTicket> ticket = parse_game_ticket_line(line)) {
        start(launcher, job::ResumeTicket{std::move(*ticket)}, services);
        wipe(*ticket);
    }
}

bool holds_saved_login(const Launcher& launcher) {
    return launcher.saved_login_store && launcher.saved_login_store->has_saved_login();
}

} // namespace

void set_up_jobs(Launcher& launcher, const LauncherServices& services) {
    launcher.status = ProgressView{Message::SigningIn, 0.0f};
    launcher.job.reset();
    launcher.ready.reset();

    open_store(launcher, services);

    if (launcher.mode.preview) {
        launcher.form.remember = true;
    } else {
        launcher.form.remember =
            launcher.saved_login_store && launcher.saved_login_store->remember_preference();
        if (launcher.mode.saved_sign_in_at_start && holds_saved_login(launcher)) {
            start(launcher, job::ResumeSaved{}, services);
        }
    }

    read_standard_input(launcher, services);
}

void start_sign_in(Launcher& launcher, FormSubmit&& submit, const LauncherServices& services) {
    launcher.status =
        ProgressView{submit.register_account ? Message::CreatingAccount : Message::SigningIn, 0.0f};
    start(launcher,
          job::SignIn{std::move(submit.login), submit.register_account,
                      submit.remember ? RememberChoice::Save : RememberChoice::Forget},
          services);
    wipe(submit.login);
}

void await_standard_input(Launcher& launcher, FrameInput& input, const LauncherServices& services) {
    if (std::optional<std::string> line = launcher.awaited_line->take()) {
        launcher.awaited_line.reset();
        start_from_line(launcher, *line, services);
        wipe_secret(*line);
    }
    input.discard_queued_input();
}

void release_secrets(Launcher& launcher) {
    wipe_secret(launcher.form.password);
    wipe_secret(launcher.form.confirm_password);
    drop_ready(launcher);
}

LoopStep apply_job_messages(Launcher& launcher, FrameInput& input) {
    bool finished = false;
    FormState& form = launcher.form;
    while (launcher.job) {
        std::optional<JobEvent> message = launcher.job->take();
        if (!message) {
            break;
        }
        bool exit = false;
        std::visit(
            [&](auto& e) {
                using Event = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<Event, event::Status>) {
                    launcher.status = ProgressView{e.text, e.progress};
                } else if constexpr (std::is_same_v<Event, event::Failed>) {
                    form.message = e.message;
                    finished = true;
                } else if constexpr (std::is_same_v<Event, event::PlayerName>) {
                    form.player_name = std::move(e.name);
                    form.register_view = false;
                } else if constexpr (std::is_same_v<Event, event::Notice>) {
                    form.message = e.message;
                } else if constexpr (std::is_same_v<Event, event::SignedOut>) {
                    form.player_name.clear();
                    form.message.reset();
                    finished = true;
                } else if constexpr (std::is_same_v<Event, event::Exit>) {
                    exit = true;
                } else if constexpr (std::is_same_v<Event, event::Ready>) {
                    form.player_name = e.record.ticket.username;
                    form.register_view = false;
                    drop_ready(launcher);
                    launcher.ready = std::move(e.record);
                    wipe(e.record.ticket);
                    finished = true;
                }
            },
            *message);
        if (exit) {
            return LoopStep::End;
        }
    }
    if (finished) {
        launcher.job.reset();
        form.focus = form.player_name.empty() ? 0 : 1;
    }
    input.discard_queued_input();
    return LoopStep::Continue;
}

LoopStep ready_view_actions(Launcher& launcher, FrameInput& input, bool clicked,
                            const LauncherServices& services) {
    FormState& form = launcher.form;
    ReadyToPlay& ready = *launcher.ready;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(services.now() - ready.started_at);

    if (clicked && contains(LOG_OUT_RECT, launcher.mouse)) {
        form.player_name.clear();
        form.focus = 0;
        form.message.reset();
        drop_ready(launcher);
        if (launcher.mode.renews_session) {
            launcher.status = ProgressView{Message::LoggingOut, 0.0f};
            start(launcher, job::SignOut{}, services);
        }
    } else if (elapsed.count() > READY_LIFETIME_SECONDS) {
        drop_ready(launcher);
        if (launcher.mode.renews_session && holds_saved_login(launcher)) {
            launcher.status = ProgressView{Message::SigningIn, 0.0f};
            start(launcher, job::ResumeSaved{}, services);
        } else {
            form.message = Message::SessionExpiredPleaseLogIn;
        }
    } else if ((clicked && contains(PLAY_BUTTON_RECT, launcher.mouse)) || input.enter) {
        // The game starts from the very opening its bytes were checked through.
        if (services.processes == nullptr) {
            form.message = artifact_matches(ready.game, ready.game_path) ? Message::CouldNotStartUpdate
                                                                         : Message::ReleaseVerificationFailed;
        } else {
            static const std::array<std::string, 2> GAME_ARGUMENTS{"--multiplayer", "--ticket-stdin"};
            Result<void> started = start_artifact_with_ticket(*services.processes, ready.game,
                                                              ready.game_path, GAME_ARGUMENTS, ready.ticket);
            if (started) {
                return LoopStep::End;
            }
            form.message = started.error();
        }
        drop_ready(launcher);
    }
    input.discard_queued_input();
    return LoopStep::Continue;
}

} // namespace moonvale
