// The launcher executable: takes the start-up argument, hands over to a newer
// installed launcher when started without one, opens the window and runs the
// frame loop until it ends; with "--forget-saved-login" it only clears the
// saved login, without a window. Prints nothing, except the frame timestamps
// of a build made for the frame benchmark.
#include "launcher/app/build_settings.hpp"
#include "launcher/app/forget_saved_login.hpp"
#include "launcher/app/frame_loop.hpp"
#include "launcher/app/startup.hpp"
#include "launcher/app/worker.hpp"
#include "launcher/support/wiping_allocation.hpp"
#include "launcher/updates/game_launch.hpp"
#include "launcher/updates/install_layout.hpp"
#include "launcher/updates/session_pipeline.hpp"
#include "platform/command_line.hpp"
#include "platform/console.hpp"
#include "platform/credential_store.hpp"
#include "platform/frame_record.hpp"
#include "platform/gl/window_shell.hpp"
#include "platform/process.hpp"
#include "platform/process_hardening.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <openssl/crypto.h>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_NO_WINDOW = 1;
constexpr int EXIT_CAPTURE_NOT_WRITTEN = 2;
constexpr int EXIT_SAVED_LOGIN_NOT_REMOVED = 3;

// The operating system's services for the frame loop and its jobs. Lives
// until the process ends: a worker left running when the loop returns may
// still use the credential store and the process starter.
struct ProductionServices {
    std::unique_ptr<moonvale::platform::CredentialStore> credentials =
        moonvale::platform::make_system_credential_store();
    moonvale::PipelineContext pipeline;

    ProductionServices() {
        using namespace moonvale;
        pipeline.install_directory = [] { return install_directory(); };
        pipeline.credentials = credentials.get();
        pipeline.service = default_service_config();
        pipeline.release_key = built_in_release_key();
        pipeline.processes = &platform::system_process_starter();
    }

    [[nodiscard]] moonvale::LauncherServices launcher_services(std::function<void()> wake) {
        using namespace moonvale;
        LauncherServices services;
        services.start_job = [this, wake](WorkerJob job) {
            return start_job(std::move(job), pipeline, wake);
        };
        services.wake = std::move(wake);
        services.install_directory = pipeline.install_directory;
        services.credentials = credentials.get();
        services.processes = pipeline.processes;
        services.standard_input_is_console = [] { return platform::standard_input_is_console(); };
        services.read_standard_input_line = [](std::size_t limit) {
            return platform::read_standard_input_line(limit);
        };
        return services;
    }
};

// Marks, for the frame benchmark, the frame that starts the first job (in
// the standard-input modes the one that took the start-up line), the frames
// that first draw a new progress fraction of a job and the first frame of
// each ready view. All on the main thread, which the recorder belongs to:
// the line itself is read on a thread of its own.
class ShownJobMarks {
  public:
    void after_frame(const moonvale::Launcher& launcher) {
        using moonvale::platform::frame_record::Mark;
        if (!m_job_seen && launcher.job) {
            m_job_seen = true;
            moonvale::platform::frame_record::mark(Mark::SignInLineRead);
        }
        if (launcher.job && launcher.status.fraction != m_progress) {
            m_progress = launcher.status.fraction;
            moonvale::platform::frame_record::mark(Mark::ProgressShown);
        }
        if (launcher.ready.has_value() != m_ready) {
            m_ready = launcher.ready.has_value();
            if (m_ready) {
                moonvale::platform::frame_record::mark(Mark::ReadyShown);
            }
        }
    }

  private:
    float m_progress = 0.0f;
    bool m_ready = false;
    bool m_job_seen = false;
};

// Writes the captured frame, creating the folder it goes into when missing.
bool save_capture(const std::filesystem::path& file, const moonvale::Image& frame) {
    std::error_code error;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            return false;
        }
    }
    return moonvale::platform::write_png(file, frame);
}

int run(std::string argument) {
    using namespace moonvale;
    if (startup_mode(argument).forget_saved_login) {
        const std::unique_ptr<platform::CredentialStore> credentials =
            platform::make_system_credential_store();
        return forget_saved_login([] { return install_directory(); }, *credentials)
                   ? EXIT_OK
                   : EXIT_SAVED_LOGIN_NOT_REMOVED;
    }
    if (argument.empty() &&
        hand_over_to_installed_launcher(platform::system_process_starter(), built_in_release_key())) {
        return EXIT_OK;
    }

    std::unique_ptr<platform::WindowShell> window = platform::open_launcher_window();
    if (!window) {
        return EXIT_NO_WINDOW;
    }
    static ProductionServices* const services = new ProductionServices;
    FrameLoop loop(std::move(argument), services->launcher_services(window->waker()));
    using platform::frame_record::Mark;
    ShownJobMarks shown;
    bool described_for_a_client = false;
    while (window->is_open()) {
        platform::frame_record::mark(Mark::FrameStart);
        FrameInput input = window->begin_frame();
        const FrameOutcome outcome = loop.frame(input, window->canvas(), window->resources());
        platform::frame_record::mark(Mark::FrameDrawn);
        shown.after_frame(loop.launcher());
        // The screen just drawn, for assistive technology, only while a
        // client may read it and when it changed.
        platform::AccessibilityBridge* bridge = window->accessibility();
        const bool client = bridge != nullptr && bridge->active();
        if (client) {
            if (std::optional<AccessibleScreen> screen =
                    loop.describe_change(input, !described_for_a_client)) {
                bridge->publish(*screen);
            }
        }
        described_for_a_client = client;
        if (outcome.kind == FrameOutcome::Kind::Capture) {
            return save_capture(outcome.capture_file, window->capture_frame()) ? EXIT_OK
                                                                               : EXIT_CAPTURE_NOT_WRITTEN;
        }
        if (outcome.kind == FrameOutcome::Kind::End) {
            return EXIT_OK;
        }
        window->end_frame(platform::FramePlan{loop.schedule().drawn, loop.schedule().next_change});
        platform::frame_record::mark(Mark::FrameEnd);
    }
    return EXIT_OK;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything can have made OpenSSL allocate.
    (void)moonvale::install_wiping_allocation_for_openssl();
    moonvale::platform::harden_process();
    // OpenSSL's first initialisation decides whether it ever reads a
    // configuration file; the start-up hand-over already verifies a
    // signature, before any connection is made.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    // On Windows the wide command line, not the code-page argv: a look-alike
    // character must never turn into one of the options' ASCII letters.
    const std::vector<std::string> arguments = moonvale::platform::command_line_arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    const int status = run(moonvale::startup_argument(pointers));
    moonvale::platform::frame_record::write_out();
    return status;
}
