#pragma once

#include "launcher/screen/canvas.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moonvale {

// What assistive technology (a screen reader) is told about the screen. The
// description is made from the same state and layout as the drawing, so it
// names exactly what the player can see and use. A password's characters
// never enter it: its field's value is the stars the screen shows.
enum class AccessibleRole {
    Label,        // static text: the splash's studio name, the message line, a status, a player name
    Text,         // an editable text field
    PasswordText, // a text field whose characters are hidden
    Button,       // "Login", "Register", "Create account", "Back", "PLAY", "Log out"
    CheckBox,     // "Remember me"
    ProgressBar,  // a running job's progress
};

// Whether a change of an element's name is news that a screen reader tells
// wherever the focus is: a failure or a check's message at once, a job's
// status when the reader is idle. A hint shown while there is no message is
// no news.
enum class AccessibleNews {
    None,
    Status, // polite: a job's status
    Alert,  // assertive: a message on the message line
};

struct AccessibleElement {
    // Stable for the element's life on a view (AutomationId on Windows):
    // "username", "password", "confirm-password", "remember", "login",
    // "register", "create-account", "back", "message", "status",
    // "progress", "player", "version", "play", "log-out", "splash".
    std::string id;
    AccessibleRole role = AccessibleRole::Label;
    std::string name;  // the text the player sees as its label
    std::string value; // a Text field's characters, a PasswordText field's stars; empty for everything else
    Rect bounds;       // window units (the pointer's), from the same fit as the drawing
    bool focusable = false;
    bool focused = false;
    bool checked = false; // CheckBox only
    bool enabled = true;
    float fraction = -1; // ProgressBar: 0..1 done; below 0 when the amount is not known
    AccessibleNews news = AccessibleNews::None;

    friend bool operator==(const AccessibleElement&, const AccessibleElement&) = default;
};

// The whole window's description at one frame, elements in focus order
// first, then the texts.
struct AccessibleScreen {
    std::string window_name; // the window's title
    std::vector<AccessibleElement> elements;

    friend bool operator==(const AccessibleScreen&, const AccessibleScreen&) = default;
};

// What assistive technology asks of an element: move the focus there,
// activate it (a button's press, the check box's toggle), or set a text
// field's value. Requests reach the frame loop as input of a frame and obey
// the same rules as the keyboard.
struct AccessibleRequest {
    enum class Kind { Focus, Activate, SetValue };
    Kind kind = Kind::Focus;
    std::string id;
    std::string value; // SetValue only, UTF-8

    friend bool operator==(const AccessibleRequest&, const AccessibleRequest&) = default;
};

struct Fit;
struct ScreenInput;

// The launcher window's title, which names the description's window too.
inline constexpr std::string_view LAUNCHER_WINDOW_TITLE = "Quorl  |  Moonvale Duels";

// The launcher screen of one frame as assistive technology is told it: the
// view the drawing shows for the same input (ready, else progress, else the
// form), its rectangles mapped into the window by the same fit. Pure.
[[nodiscard]] AccessibleScreen describe_launcher_screen(const ScreenInput& input, const Fit& fit);

// The studio splash: one element, the studio's name over its letters. Pure.
[[nodiscard]] AccessibleScreen describe_studio_splash(const Fit& fit);

// The form's focus position (fields, primary, secondary, check box) of the
// element with this id in the sign-in or account-creation view; nullopt
// when the view has no such element. Pure.
[[nodiscard]] std::optional<std::uint32_t> form_position_of(std::string_view id, bool register_view);

} // namespace moonvale
