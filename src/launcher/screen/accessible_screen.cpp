#include "launcher/screen/accessible_screen.hpp"

#include "launcher/screen/fit.hpp"
#include "launcher/screen/form_layout.hpp"
#include "launcher/screen/launcher_screen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace moonvale {

namespace {

constexpr std::array<std::string_view, 3> FIELD_IDS{"username", "password", "confirm-password"};

std::string_view primary_id(bool register_view) {
    return register_view ? "create-account" : "login";
}

std::string_view secondary_id(bool register_view) {
    return register_view ? "back" : "register";
}

// The column the form, the status and the ready view's texts are drawn in.
constexpr float COLUMN_X = 70;
constexpr float COLUMN_WIDTH = 340;

// The box a line of text of the given size occupies around its baseline:
// from one size above it to a quarter below, where descenders end. Texts are
// not measured here, so a line spans the width it is laid out in.
constexpr Rect text_line(float x, float baseline, float size, float width) {
    return {x, baseline - size, width, size * 1.25f};
}

// A design-space rectangle in window units, through the fit the drawing uses.
Rect to_window(const Fit& fit, Rect design) {
    return {(design.x + fit.margin_x) * fit.scale, (design.y + fit.margin_y) * fit.scale,
            design.w * fit.scale, design.h * fit.scale};
}

// The stars a password field shows, as the form draws them: the last that
// fit in the field's text room (its width less the caret's reserve) at the
// field's text size. Counted with the widest star of the fonts the form may
// be drawn in (half an em), so never more than the screen shows.
constexpr float FIELD_TEXT_SIZE = 18;
constexpr float FIELD_TEXT_RESERVE = 35;
constexpr float WIDEST_STAR_EM = 0.5f;

std::string stars_shown(std::size_t length, const Rect& field) {
    const auto fit = static_cast<std::size_t>(
        std::max(0.0f, std::floor((field.w - FIELD_TEXT_RESERVE) / (FIELD_TEXT_SIZE * WIDEST_STAR_EM))));
    return std::string(std::min(length, fit), '*');
}

class Description {
  public:
    explicit Description(const Fit& fit) : m_fit(fit) { m_screen.window_name = LAUNCHER_WINDOW_TITLE; }

    AccessibleElement& add(std::string_view id, AccessibleRole role, std::string name, Rect design) {
        AccessibleElement& element = m_screen.elements.emplace_back();
        element.id = id;
        element.role = role;
        element.name = std::move(name);
        element.bounds = to_window(m_fit, design);
        return element;
    }

    AccessibleElement& label(std::string_view id, std::string name, Rect design) {
        return add(id, AccessibleRole::Label, std::move(name), design);
    }

    AccessibleScreen take() { return std::move(m_screen); }

  private:
    const Fit& m_fit;
    AccessibleScreen m_screen;
};

void describe_form(Description& description, const ScreenInput& input) {
    const FormLayout& layout = form_layout(input.register_view);
    const auto focusable = [&](AccessibleElement& element, std::uint32_t position) {
        element.focusable = true;
        element.focused = input.focus == position;
    };
    for (std::uint32_t k = 0; k < layout.field_count; ++k) {
        // A password's field reads as the stars the screen shows: never
        // its characters.
        const AccessibleRole role = k == 0 ? AccessibleRole::Text : AccessibleRole::PasswordText;
        AccessibleElement& field =
            description.add(FIELD_IDS[k], role, std::string(FIELD_LABELS[k]), layout.fields[k]);
        if (k == 0) {
            field.value = input.player_name;
        } else {
            field.value =
                stars_shown(k == 1 ? input.password_length : input.confirm_length, layout.fields[k]);
        }
        focusable(field, k);
    }
    const bool register_view = input.register_view;
    focusable(description.add(primary_id(register_view), AccessibleRole::Button,
                              std::string(layout.primary_label), layout.primary),
              layout.primary_focus());
    focusable(description.add(secondary_id(register_view), AccessibleRole::Button,
                              std::string(layout.secondary_label), layout.secondary),
              layout.secondary_focus());
    AccessibleElement& remember =
        description.add("remember", AccessibleRole::CheckBox, "Remember me", layout.checkbox_region);
    remember.checked = input.remember;
    focusable(remember, layout.checkbox_focus());

    // The line below shows the message, or the view's hint while there is none.
    const std::string line = input.message ? std::string(text(*input.message)) : std::string(layout.hint);
    AccessibleElement& message = description.label(
        "message", line, text_line(layout.hint_baseline.x, layout.hint_baseline.y, 14, COLUMN_WIDTH));
    if (input.message) {
        message.news = AccessibleNews::Alert;
    }
}

void describe_progress(Description& description, const ProgressView& progress) {
    const std::string status(text(progress.status_text));
    description.label("status", status, text_line(COLUMN_X, 318, 22, COLUMN_WIDTH)).news =
        AccessibleNews::Status;
    AccessibleElement& bar = description.add("progress", AccessibleRole::ProgressBar, status,
                                             Rect{COLUMN_X, 345, COLUMN_WIDTH, 8});
    bar.fraction = progress.fraction > 0.0f ? progress.fraction : -1.0f;
    // While a job runs the keyboard has nothing to act on: the focus is on
    // its progress, which names the status.
    bar.focusable = true;
    bar.focused = true;
}

void describe_ready(Description& description, const ScreenInput& input, const ReadyView& ready) {
    // Enter presses PLAY: it holds the ready view's focus.
    AccessibleElement& play = description.add("play", AccessibleRole::Button, "PLAY", PLAY_BUTTON_RECT);
    play.focusable = true;
    play.focused = true;
    description.add("log-out", AccessibleRole::Button, "Log out", LOG_OUT_RECT);
    description.label("signed-in-as", "SIGNED IN AS", text_line(COLUMN_X, 265, 14, COLUMN_WIDTH));
    description.label("player", ready.player_name, text_line(COLUMN_X, 304, 28, COLUMN_WIDTH));
    description.label("version", "Up to date   /   v" + ready.version, text_line(91, 345, 16, 319));
    if (input.message) {
        description
            .label("message", std::string(text(*input.message)), text_line(COLUMN_X, 535, 14, COLUMN_WIDTH))
            .news = AccessibleNews::Alert;
    }
}

} // namespace

AccessibleScreen describe_launcher_screen(const ScreenInput& input, const Fit& fit) {
    Description description(fit);
    const bool form_view = !input.ready && !input.progress;
    if (input.ready) {
        describe_ready(description, input, *input.ready);
    } else if (input.progress) {
        describe_progress(description, *input.progress);
    } else {
        describe_form(description, input);
    }
    description.label("footer", footer_text(), text_line(70, 569, 13, COLUMN_WIDTH));
    if (form_view) {
        description.label("updates-note", "Updates install automatically", text_line(756, 569, 13, 174));
    }
    return description.take();
}

std::optional<std::uint32_t> form_position_of(std::string_view id, bool register_view) {
    const FormLayout& layout = form_layout(register_view);
    for (std::uint32_t k = 0; k < layout.field_count; ++k) {
        if (id == FIELD_IDS[k]) {
            return k;
        }
    }
    if (id == primary_id(register_view)) {
        return layout.primary_focus();
    }
    if (id == secondary_id(register_view)) {
        return layout.secondary_focus();
    }
    if (id == "remember") {
        return layout.checkbox_focus();
    }
    return std::nullopt;
}

AccessibleScreen describe_studio_splash(const Fit& fit) {
    // The five letters at rest: x 268 to 732.25, eight rows of 17 from y 218.
    Description description(fit);
    description.label("splash", "Quorl", Rect{268, 218, 464.25f, 136.25f});
    return description.take();
}

} // namespace moonvale
