#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace moonvale {

// The start-up argument: the first command-line argument after the program
// path, or the empty text when there is none. Every further argument is
// ignored. `arguments` is the whole command line, program path first.
[[nodiscard]] std::string startup_argument(std::span<const char* const> arguments);

// What the launcher screen shows regardless of the state in a preview.
enum class ScreenSample { None, Progress, Ready };

// Which record one line of standard input holds at set-up.
enum class StandardInputRecord { None, GameTicket, Login };

// The fixed points of the launcher that a start-up argument changes.
struct StartupMode {
    bool hand_over_check = false; // a newer installed launcher runs instead
    bool splash = false;          // the studio splash runs before the main screen
    bool preview = false;         // "Remember me" preset on, no saved sign-in, no input read
    bool studio_preview = false;  // the splash is drawn once at a fixed time and captured
    bool register_view = false;   // the form starts in its account-creation view
    ScreenSample sample = ScreenSample::None;
    StandardInputRecord standard_input = StandardInputRecord::None;
    bool saved_sign_in_at_start = false; // try the saved login when one is saved
    bool renews_session = false;         // "Log out" signs out and expiry signs in again
    // No window: the saved login is cleared and the program ends with a
    // status that tells whether that worked (what an uninstaller runs).
    bool forget_saved_login = false;
    // The file, relative to the working folder, that the first frame of the
    // screen (the splash in the studio preview, else the main screen) is
    // captured to before the launcher ends. nullopt: the launcher runs until closed.
    std::optional<std::string_view> capture_file;
};

// The mode of a start-up argument; tests compare the whole text, case included,
// except that any text beginning with "--preview" is a preview.
[[nodiscard]] StartupMode startup_mode(std::string_view argument);

} // namespace moonvale
