#include "launcher/app/frame_loop.hpp"

#include "base/utf8.hpp"
#include "launcher/app/job_side.hpp"
#include "launcher/screen/fit.hpp"
#include "launcher/screen/form_layout.hpp"
#include "launcher/screen/next_change.hpp"
#include "launcher/screen/splash.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace moonvale {

namespace {

// The studio preview shows the splash at this moment of its animation.
constexpr float STUDIO_PREVIEW_TIME = 1.22f;

// The sample values that the progress and ready previews show.
const ProgressView SAMPLE_PROGRESS{Message::DownloadingGame, 0.64f};
constexpr std::string_view SAMPLE_PLAYER = "pibwick";
constexpr std::string_view SAMPLE_VERSION = "0.1.6";

ScreenInput screen_input(const Launcher& launcher, const Fit& fit) {
    const FormState& form = launcher.form;
    ScreenInput input;
    input.margin_x = fit.margin_x;
    input.margin_y = fit.margin_y;
    input.mouse = launcher.mouse;
    input.focus = form.focus;
    input.player_name = form.player_name;
    input.password_length = form.password.size();
    input.register_view = form.register_view;
    input.confirm_length = form.confirm_password.size();
    input.remember = form.remember;
    input.message = form.message;
    if (launcher.job || launcher.awaited_line) {
        input.progress = launcher.status;
    }
    if (launcher.ready) {
        input.ready = ReadyView{launcher.ready->ticket.username, launcher.ready->version};
    }
    switch (launcher.mode.sample) {
    case ScreenSample::Progress:
        input.progress = SAMPLE_PROGRESS;
        break;
    case ScreenSample::Ready:
        input.ready = ReadyView{std::string(SAMPLE_PLAYER), std::string(SAMPLE_VERSION)};
        break;
    case ScreenSample::None:
        break;
    }
    return input;
}

std::u32string code_points(std::string_view text) {
    std::u32string result;
    for (std::size_t offset = 0; offset < text.size();) {
        result.push_back(next_code_point(text, offset));
    }
    return result;
}

} // namespace

FrameLoop::FrameLoop(std::string startup_argument, LauncherServices services)
    : m_services(std::move(services)) {
    m_launcher.mode = startup_mode(startup_argument);
    m_launcher.startup_argument = std::move(startup_argument);
    m_phase = m_launcher.mode.splash ? Phase::Splash : Phase::SetUp;
}

FrameOutcome FrameLoop::frame(FrameInput& input, Canvas& canvas, ResourceSource& resources) {
    m_schedule = FrameSchedule{};
    if (m_phase == Phase::Splash) {
        if (std::optional<FrameOutcome> outcome = splash_frame(input, canvas)) {
            return *outcome;
        }
        m_phase = Phase::SetUp;
    }
    if (m_phase == Phase::SetUp) {
        m_phase = Phase::MainScreen;
        set_up_main_screen(input, canvas, resources);
    }
    return main_frame(input, canvas);
}

// One splash frame, or nullopt when the splash has ended in this frame (its
// input discarded, so the key that ended it types nothing).
std::optional<FrameOutcome> FrameLoop::splash_frame(FrameInput& input, Canvas& canvas) {
    if (!m_splash_start) {
        m_splash_start = input.time;
    }
    const double elapsed = input.time - *m_splash_start;
    // The studio preview always captures its one frame: neither the clock
    // nor a key or click pressed before it was drawn ends its splash.
    const bool ends = !m_launcher.mode.studio_preview &&
                      (elapsed >= static_cast<double>(SPLASH_DURATION) || input.left_click || input.any_key);
    if (ends) {
        input.discard_queued_input();
        return std::nullopt;
    }
    // A window nobody can see gets no drawing; its clock goes on, and the
    // splash ends on time.
    if (!input.shown) {
        m_schedule.next_change = *m_splash_start + static_cast<double>(SPLASH_DURATION);
        return FrameOutcome{};
    }
    const float t = m_launcher.mode.studio_preview ? STUDIO_PREVIEW_TIME : static_cast<float>(elapsed);
    draw_studio_splash(canvas, t, input.drawable_width, input.drawable_height);
    if (m_launcher.mode.studio_preview) {
        return FrameOutcome{FrameOutcome::Kind::Capture, *m_launcher.mode.capture_file};
    }
    // The splash moves in every displayed frame.
    m_schedule = FrameSchedule{true, input.time};
    return FrameOutcome{};
}

void FrameLoop::set_up_main_screen(const FrameInput& input, Canvas& canvas, ResourceSource& resources) {
    warm_builtin_font(canvas, input.dpi_scale);
    m_launcher.resources = load_screen_resources(canvas, resources, input.dpi_scale);
    m_launcher.form = FormState{};
    m_launcher.form.register_view = m_launcher.mode.register_view;
    set_up_jobs(m_launcher, m_services);
}

FrameOutcome FrameLoop::main_frame(FrameInput& input, Canvas& canvas) {
    Launcher& launcher = m_launcher;
    const Fit fit = fit_design_space(input.drawable_width, input.drawable_height);
    launcher.mouse = fit.to_design({input.pointer_x, input.pointer_y});
    const bool clicked = input.left_click;

    // Escape closes the launcher, except in the account-creation form, which
    // takes it to switch back to signing in.
    const bool form_shown = !launcher.job && !launcher.awaited_line && !launcher.ready;
    if (input.escape && !(form_shown && launcher.form.register_view)) {
        return end();
    }

    const bool log_out_pressed = take_accessible_requests(input);

    if (launcher.job) {
        if (apply_job_messages(launcher, input) == LoopStep::End) {
            return end();
        }
    } else if (launcher.awaited_line) {
        await_standard_input(launcher, input, m_services);
    } else if (launcher.ready) {
        // "Log out" pressed through assistive technology is a click on it.
        const Vec2 mouse = launcher.mouse;
        if (log_out_pressed) {
            launcher.mouse = {LOG_OUT_RECT.x + LOG_OUT_RECT.w / 2.0f, LOG_OUT_RECT.y + LOG_OUT_RECT.h / 2.0f};
        }
        const LoopStep step = ready_view_actions(launcher, input, clicked || log_out_pressed, m_services);
        launcher.mouse = mouse;
        if (step == LoopStep::End) {
            return end();
        }
    } else if (std::optional<FormSubmit> submit = handle_form_input(launcher.form, input, launcher.mouse)) {
        start_sign_in(launcher, std::move(*submit), m_services);
    }

    // Everything above runs in every pass; drawing and the capture only
    // while the window can be seen.
    if (!input.shown) {
        m_drawn.reset();
        m_schedule.next_change = ready_expiry(input);
        return FrameOutcome{};
    }
    return draw_main_screen(input, canvas, fit);
}

// Draws the main screen when its picture differs from the last one drawn:
// the still part again only when its input changed, the moving part over it
// in every frame drawn. A canvas without a still layer, and a preview's
// capture, get the whole picture in one pass.
FrameOutcome FrameLoop::draw_main_screen(const FrameInput& input, Canvas& canvas, const Fit& fit) {
    const Launcher& launcher = m_launcher;
    const ScreenInput screen = screen_input(launcher, fit);
    const float t = static_cast<float>(input.time);
    if (launcher.mode.capture_file && !launcher.mode.studio_preview) {
        draw_launcher_screen(canvas, launcher.resources, screen, t);
        return FrameOutcome{FrameOutcome::Kind::Capture, *launcher.mode.capture_file};
    }

    DrawnStill still{
        screen, hover_looks(screen), input.drawable_width, input.drawable_height, input.pixel_ratio, 0, {}};
    still.input.mouse = {};
    const float pixels_per_unit = fit.scale * input.pixel_ratio;
    // A share that moved the fill by less than half a pixel and left the
    // percentage as it was shows nothing new: the picture keeps the fill
    // drawn for the share before it until the change can be seen.
    if (still.input.progress && still.input.progress->fraction > 0.0f) {
        still.fill_step = progress_fill_step(still.input.progress->fraction, pixels_per_unit);
        still.percentage = percentage_text(still.input.progress->fraction);
        still.input.progress->fraction = 1.0f;
    }
    const bool still_changed = !m_drawn || *m_drawn != still;
    if (still_changed || input.repaint || input.time >= m_next_change) {
        if (!canvas.keeps_still_layer()) {
            draw_launcher_screen(canvas, launcher.resources, screen, t);
        } else {
            if (still_changed || !canvas.draw_kept_still_layer()) {
                canvas.begin_still_layer();
                draw_launcher_screen(canvas, launcher.resources, screen, t, ScreenLayer::Still);
                canvas.end_still_layer();
            }
            draw_launcher_screen(canvas, launcher.resources, screen, t, ScreenLayer::Moving);
        }
        m_drawn = std::move(still);
        m_next_change = launcher_screen_next_change(screen, input.time, pixels_per_unit);
        m_schedule.drawn = true;
    }
    m_schedule.next_change = std::min(m_next_change, ready_expiry(input));
    return FrameOutcome{};
}

// The clock time at which the ready record expires; NO_CHANGE without one.
double FrameLoop::ready_expiry(const FrameInput& input) const {
    if (!m_launcher.ready || !m_services.now) {
        return NO_CHANGE;
    }
    const auto expires = m_launcher.ready->started_at + std::chrono::seconds(READY_LIFETIME_SECONDS + 1);
    const std::chrono::duration<double> left = expires - m_services.now();
    return input.time + std::max(0.0, left.count());
}

// Turns assistive technology's requests into this frame's input with the
// keyboard's rules: a focus request moves the form's focus, an activation is
// Space on the element (Enter on PLAY), a value replaces the player name as
// typing would. While a job runs, as for keys and clicks, they do nothing.
// True when "Log out" was pressed.
bool FrameLoop::take_accessible_requests(FrameInput& input) {
    for (AccessibleRequest& request : input.accessible_requests) {
        m_requests.push_back(std::move(request));
    }
    input.accessible_requests.clear();
    Launcher& launcher = m_launcher;
    if (launcher.job || launcher.awaited_line) {
        m_requests.clear();
        return false;
    }
    while (!m_requests.empty()) {
        const AccessibleRequest request = std::move(m_requests.front());
        m_requests.pop_front();
        const bool activate = request.kind == AccessibleRequest::Kind::Activate;
        if (launcher.ready) {
            if (activate && request.id == "play") {
                input.enter = true;
                return false;
            }
            if (activate && request.id == "log-out") {
                return true;
            }
            continue;
        }
        FormState& form = launcher.form;
        const FormLayout& layout = form_layout(form.register_view);
        const std::optional<std::uint32_t> position = form_position_of(request.id, form.register_view);
        if (!position) {
            continue;
        }
        switch (request.kind) {
        case AccessibleRequest::Kind::Focus:
            form.focus = *position;
            break;
        case AccessibleRequest::Kind::SetValue:
            if (*position == 0) {
                replace_player_name(form, code_points(request.value));
            }
            break;
        case AccessibleRequest::Kind::Activate:
            if (*position >= layout.field_count) {
                form.focus = *position;
                input.space = true;
                return false;
            }
            break;
        }
    }
    return false;
}

AccessibleScreen FrameLoop::describe(const FrameInput& input) const {
    const Fit fit = fit_design_space(input.drawable_width, input.drawable_height);
    if (m_phase == Phase::Splash) {
        return describe_studio_splash(fit);
    }
    return describe_launcher_screen(screen_input(m_launcher, fit), fit);
}

std::optional<AccessibleScreen> FrameLoop::describe_change(const FrameInput& input, bool again) {
    const Fit fit = fit_design_space(input.drawable_width, input.drawable_height);
    Described described{
        m_phase == Phase::Splash, {}, input.drawable_width, input.drawable_height, input.pixel_ratio};
    if (!described.splash) {
        described.input = screen_input(m_launcher, fit);
    }
    if (!again && m_described == described) {
        return std::nullopt;
    }
    m_described = std::move(described);
    return describe(input);
}

FrameLoop::~FrameLoop() {
    release_secrets(m_launcher);
}

// Drops a running job's receiving end without waiting for its worker.
FrameOutcome FrameLoop::end() {
    m_launcher.job.reset();
    return FrameOutcome{FrameOutcome::Kind::End, {}};
}

} // namespace moonvale
