#pragma once

#include "launcher/account/records.hpp"
#include "launcher/records/message.hpp"
#include "launcher/screen/canvas.hpp"
#include "launcher/screen/resources.hpp"
#include "launcher/screen/screen_layer.hpp"
#include "platform/frame_input.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moonvale {

struct ScreenInput;

// The form's fields, kept in the Launcher. Main thread only.
struct FormState {
    std::string player_name;
    std::string password;
    std::string confirm_password;
    std::uint32_t focus = 0;
    bool register_view = false;
    bool remember = false;
    std::optional<Message> message; // the message line; nullopt when empty
};

// A submit that passed the form's checks. The password has been moved out of
// the form.
struct FormSubmit {
    Login login;
    bool register_account = false;
    bool remember = false;
};

// One frame of form handling. `input` is the frame's input; the form takes
// characters from input.typed only while a text field has focus, and empties
// it on switching views or toggling "Remember me". `mouse` is in design units.
// Escape in input counts only in the account-creation view (the frame loop
// ends the program on Escape everywhere else before calling this). A failed
// check sets focus and message and returns nullopt; a submit that passes
// leaves password and confirm_password empty, the password now in the Login.
[[nodiscard]] std::optional<FormSubmit> handle_form_input(FormState& form, FrameInput& input, Vec2 mouse);

// Replaces the player-name field's text, as emptying the field and typing
// `text` would: only the characters the field accepts, up to its limit, and
// the message line emptied as Backspace or an accepted character empties it.
void replace_player_name(FormState& form, std::u32string_view text);

// Draws the form view for the frame's screen input at time t.
void draw_form(Canvas& canvas, const ScreenResources& resources, const ScreenInput& input, float t,
               ScreenLayer layer = ScreenLayer::Whole);

// The text field that shows the caret, when one has the focus.
[[nodiscard]] bool form_shows_caret(const ScreenInput& input);

// True while the caret is on at time t (on and off in turns, about every
// 0.63 s).
[[nodiscard]] bool caret_on(float t);

// A gold button; "PLAY" gets the play symbol and size 28.
void draw_button(Canvas& canvas, const ScreenResources& resources, Rect rect, bool highlighted,
                 std::string_view label);

} // namespace moonvale
