/*
 * Turns the first command-line argument into the switches the launcher starts with.
 * startup_argument() picks out the text, and startup_mode() changes only the fields that differ
 * from StartupMode's defaults, reading the preview variants from a table.
 */
#include "launcher/app/startup.hpp"

#include <array>

namespace moonvale {

namespace {

constexpr std::string_view PREVIEW_PREFIX = "--preview";

struct PreviewMode {
    std::string_view argument;
    std::string_view capture_file;
    bool studio = false;
    bool register_view = false;
    ScreenSample sample = ScreenSample::None;
};

// Members a row leaves out keep PreviewMode's defaults. The file names are literals, so the views
// copied into capture_file stay valid.
constexpr std::array<PreviewMode, 5> PREVIEW_MODES{{
    {"--preview", "target/launcher.png"},
    {"--preview-studio", "target/quorl.png", true},
    {"--preview-register", "target/register.png", false, true},
    {"--preview-update", "target/updating.png", false, false, ScreenSample::Progress},
    {"--preview-ready", "target/ready.png", false, false, ScreenSample::Ready},
}};

} // namespace

std::string startup_argument(std::span<const char* const> arguments) {
    if (arguments.size() < 2 || arguments[1] == nullptr) {
        return {};
    }
    return arguments[1];
}

StartupMode startup_mode(std::string_view argument) {
    StartupMode mode;
    if (argument.empty()) {
        mode.hand_over_check = true;
        mode.splash = true;
        mode.saved_sign_in_at_start = true;
        mode.renews_session = true;
        return mode;
    }
    if (argument == "--resume") {
        mode.standard_input = StandardInputRecord::GameTicket;
        mode.renews_session = true;
        return mode;
    }
    if (argument == "--login-stdin") {
        mode.standard_input = StandardInputRecord::Login;
        return mode;
    }
    if (argument == "--forget-saved-login") {
        mode.forget_saved_login = true;
        return mode;
    }
    if (!argument.starts_with(PREVIEW_PREFIX)) {
        // An unknown argument, such as "--Resume", keeps every default: no splash, no input read,
        // no saved sign-in.
        return mode;
    }
    mode.preview = true;
    for (const PreviewMode& preview : PREVIEW_MODES) {
        // A text with the prefix but no row, such as "--preview-x", remains a preview without a
        // capture file, so it runs until closed.
        if (preview.argument == argument) {
            mode.splash = preview.studio;
            mode.studio_preview = preview.studio;
            mode.register_view = preview.register_view;
            mode.sample = preview.sample;
            mode.capture_file = preview.capture_file;
        }
    }
    return mode;
}

} // namespace moonvale
