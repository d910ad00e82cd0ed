/*
 * Applies one frame of input to the form's state and yields a submit once the checks pass.
 * handle_form_input works in a fixed order: Tab, checkbox, view switch, click into a field,
 * editing, Enter as a step forward, and last the submit with failed_check. An action that toggles,
 * switches or steps forward ends the frame's handling, so later steps see at most one of them.
 * Passwords are edited in place and wiped on a view switch and after a submit.
 */
#include "base/secret_bytes.hpp"
#include "launcher/screen/form.hpp"
#include "launcher/screen/form_layout.hpp"
#include "launcher/screen/launcher_screen.hpp"
#include "launcher/screen/utf8_edges.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace moonvale {

namespace {

constexpr std::uint32_t PLAYER_NAME_FIELD = 0;
constexpr std::uint32_t PASSWORD_FIELD = 1;
// In the sign-in view focus 2 is the primary button, so a focus has to be compared with
// field_count before it is used as a field index.
constexpr std::uint32_t CONFIRM_FIELD = 2;
constexpr std::size_t MINIMUM_NEW_PASSWORD = 8;

bool is_name_character(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
}

bool is_password_character(char32_t c) {
    return c >= U'\x20' && c <= U'\x7E';
}

// Both character sets lie within ASCII, so an accepted character fits one char and a field's size
// in bytes is also its number of characters.
bool accepts(std::uint32_t field, char32_t c) {
    return field == PLAYER_NAME_FIELD ? is_name_character(c) : is_password_character(c);
}

// True for an empty text as well; failed_check asks only after the length test. Eight spaces pass
// that test and are turned down here.
bool is_only_white_space(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char byte) {
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
    });
}

std::string& field_text(FormState& form, std::uint32_t field) {
    switch (field) {
    case PLAYER_NAME_FIELD:
        return form.player_name;
    case PASSWORD_FIELD:
        return form.password;
    default:
        return form.confirm_password;
    }
}

// Flips between sign-in and account creation; the passwords never survive it.
void switch_view(FormState& form, FrameInput& input) {
    form.register_view = !form.register_view;
    wipe_secret(form.password);
    wipe_secret(form.confirm_password);
    // Focus has to be set anew because its numbers differ between the views: 4 is \"Back\" in one
    // and the checkbox in the other.
    form.focus = form.player_name.empty() ? PLAYER_NAME_FIELD : PASSWORD_FIELD;
    form.message.reset();
    input.typed.clear();
}

void toggle_remember(FormState& form, FrameInput& input) {
    form.remember = !form.remember;
    input.typed.clear();
}

// Edits the field in place. The passwords must leave no copy behind: the
// buffer holds the field's maximum from the first character on, so it never
// moves while the player types, and Backspace overwrites what it removes.
void edit_field(FormState& form, FrameInput& input, std::uint32_t field) {
    std::string& content = field_text(form, field);
    // Backspace acts before the frame's characters: \"abc\" with Backspace and a typed d becomes
    // \"abd\".
    if (input.backspace) {
        wipe_secret_from(content, last_character_start(content));
        form.message.reset();
    }
    if (!input.typed.empty()) {
        reserve_secret(content, FIELD_LIMITS[field]);
    }
    for (const char32_t c : input.typed) {
        // A refused character is skipped and the rest still count: \"a-b\" typed as a player name
        // gives \"ab\".
        if (content.size() >= FIELD_LIMITS[field] || !accepts(field, c)) {
            continue;
        }
        content.push_back(static_cast<char>(c));
        form.message.reset();
    }
    input.typed.clear();
}

// The first failing check as (focus, message), or nullopt when the form may submit.
std::optional<std::pair<std::uint32_t, Message>> failed_check(const FormState& form) {
    // The checks run in focus order, so the focus lands on the first field that needs correcting.
    if (!is_valid_username(form.player_name)) {
        return std::pair{PLAYER_NAME_FIELD, Message::EnterPlayerName};
    }
    if (form.register_view) {
        if (form.password.size() < MINIMUM_NEW_PASSWORD || !is_valid_password(form.password) ||
            is_only_white_space(form.password)) {
            return std::pair{PASSWORD_FIELD, Message::UseAtLeastEightCharacters};
        }
        if (form.confirm_password != form.password) {
            return std::pair{CONFIRM_FIELD, Message::PasswordsDoNotMatch};
        }
    } else if (!is_valid_password(form.password)) {
        return std::pair{PASSWORD_FIELD, Message::EnterGamePassword};
    }
    return std::nullopt;
}

} // namespace

void replace_player_name(FormState& form, std::u32string_view text) {
    std::string& name = form.player_name;
    // Clearing an existing name counts as a change even if no new character is accepted; an empty
    // name that stays empty leaves the message standing.
    bool changed = !name.empty();
    name.clear();
    for (const char32_t c : text) {
        if (name.size() >= FIELD_LIMITS[PLAYER_NAME_FIELD] || !accepts(PLAYER_NAME_FIELD, c)) {
            continue;
        }
        name.push_back(static_cast<char>(c));
        changed = true;
    }
    if (changed) {
        form.message.reset();
    }
}

std::optional<FormSubmit> handle_form_input(FormState& form, FrameInput& input, Vec2 mouse) {
    // This is the layout of the view the frame began with. Each switch_view below is followed by a
    // return, so its focus numbers are not applied to the other view.
    const FormLayout& layout = form_layout(form.register_view);
    const bool enter = input.enter;
    const bool activate = input.enter || input.space;

    if (input.tab) {
        // Going back adds one less than the number of positions, which avoids subtracting from an
        // unsigned 0: with 5 positions, 0 goes to 4 and 3 goes to (3 + 4) % 5 = 2.
        const std::uint32_t step = input.shift_held ? layout.field_count + 2 : 1;
        form.focus = (form.focus + step) % layout.focus_positions();
    }

    const bool activate_checkbox = activate && form.focus == layout.checkbox_focus();
    if (input.left_click && contains(layout.checkbox_region, mouse)) {
        toggle_remember(form, input);
        return std::nullopt;
    }
    if (activate_checkbox) {
        toggle_remember(form, input);
        return std::nullopt;
    }
    if (input.left_click && contains(layout.secondary, mouse)) {
        switch_view(form, input);
        return std::nullopt;
    }
    // Escape in the sign-in view closes the launcher before the form sees it.
    if ((activate && form.focus == layout.secondary_focus()) || (input.escape && form.register_view)) {
        switch_view(form, input);
        return std::nullopt;
    }

    // This precedes the editing, so characters from the same frame go into the field just clicked.
    // A click outside the fields leaves the focus alone.
    if (input.left_click) {
        for (std::uint32_t k = 0; k < layout.field_count; ++k) {
            if (contains(layout.fields[k], mouse)) {
                form.focus = k;
                break;
            }
        }
    }

    if (form.focus < layout.field_count) {
        edit_field(form, input, form.focus);
    }

    // When creating an account, Enter walks through the fields and submits from the last. When
    // signing in, it moves from name to password only while the password is empty, and otherwise
    // submits.
    if (enter && form.focus + 1 < layout.field_count && (form.register_view || form.password.empty())) {
        ++form.focus;
        return std::nullopt;
    }

    // Enter on the checkbox or the secondary button has already returned above; Space submits only
    // from the primary button.
    const bool submit = enter || (input.left_click && contains(layout.primary, mouse)) ||
                        (activate && form.focus == layout.primary_focus());
    if (!submit) {
        return std::nullopt;
    }
    if (const auto failure = failed_check(form)) {
        form.focus = failure->first;
        form.message = failure->second;
        return std::nullopt;
    }

    form.message.reset();
    wipe_secret(form.confirm_password);
    std::optional<FormSubmit> result(std::in_place, Login{form.player_name, std::move(form.password)},
                                     form.register_view, form.remember);
    // A short password is copied, not moved, out of the string's own buffer.
    wipe_secret(form.password);
    return result;
}

} // namespace moonvale
