/*
 * Draws the sign-in or account-creation form in design units and keeps no state between frames.
 * draw_form takes its geometry from form_layout, which input handling reads too, so what is drawn
 * and what reacts to a click stay in step. It turns the password lengths into stars, hands each
 * field to draw_text_field, then adds the checkbox, the hint or message line and the buttons. A
 * frame comes whole or as two layers; of the form, the caret alone belongs to the moving one.
 */
#include "launcher/screen/form.hpp"

#include "launcher/screen/form_layout.hpp"
#include "launcher/screen/launcher_screen.hpp"
#include "launcher/screen/palette.hpp"
#include "launcher/screen/utf8_edges.hpp"

#include <array>
#include <cmath>
#include <string>

namespace moonvale {

namespace {

constexpr float LABEL_SIZE = 16;
constexpr float FIELD_TEXT_SIZE = 18;
constexpr float BUTTON_LABEL_SIZE = 18;
constexpr float PLAY_LABEL_SIZE = 28;
constexpr float REMEMBER_SIZE = 15;
constexpr float LINE_SIZE = 14;
// Room kept free at the right end of a field's text.
constexpr float FIELD_TEXT_RESERVE = 35;
// The tick in draw_checkbox has fixed offsets for a box of this size at x = 70, so the two must
// change together.
constexpr float CHECKBOX_SIZE = 16;

Vec2 centre_of(Rect rect) {
    return {rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f};
}

// `text` is a view into the caller's bytes, which must outlive it; `width` is the measured width
// of that view, 0 when it is empty.
struct FittedText {
    std::string_view text;
    float width = 0;
};

// The text less as many leading characters as it takes for the rest to be no
// wider than `room`, so the end of a long text stays in view. Dropping a
// character never makes a text wider, so the cut is found by bisection over
// the byte offsets (each moved forward to a character boundary): a handful of
// measurements even for the longest password.
FittedText end_that_fits(Canvas& canvas, FontRef font, std::string_view text, float size, float room) {
    const auto start_at_or_after = [&](std::size_t offset) {
        // The size test comes first, so an offset at the end of the text is never read.
        while (offset < text.size() && is_continuation_byte(text[offset])) {
            ++offset;
        }
        return offset;
    };
    const auto width_from = [&](std::size_t start) {
        return start >= text.size() ? 0.0f : canvas.measure_text(font, text.substr(start), size);
    };
    const float whole = width_from(0);
    if (whole <= room) {
        return {text, whole};
    }
    // Invariant: the rest from `too_wide` does not fit, the rest from `fits` does.
    std::size_t too_wide = 0;
    // With ten one-byte characters each 10 wide and a room of 35, the middles are 5 (50, too
    // wide), 7 (30, fits) and 6 (40, too wide), so the last three characters remain with width 30.
    // The empty rest at text.size() has width 0, which is why `fits` can start there.
    std::size_t fits = text.size();
    float fits_width = 0;
    while (fits - too_wide > 1) {
        const std::size_t middle = too_wide + (fits - too_wide) / 2;
        const float width = width_from(start_at_or_after(middle));
        if (width <= room) {
            fits = middle;
            fits_width = width;
        } else {
            too_wide = middle;
        }
    }
    return {text.substr(start_at_or_after(fits)), fits_width};
}

// One text field: label, box, border, the end of its text that fits (the
// still part), and the caret (the moving part).
void draw_text_field(Canvas& canvas, const ScreenResources& resources, Rect rect, std::string_view label,
                     std::string_view shown, bool focused, float t, ScreenLayer layer) {
    // A whole frame counts as both layers: this test and the caret's each rule out just the
    // opposite one.
    const bool still = layer != ScreenLayer::Moving;
    if (still) {
        canvas.draw_text(resources.bold_font, label, {rect.x, rect.y - 8.0f}, LABEL_SIZE, CREAM);
        canvas.fill_rect(rect, focused ? FIELD_FILL_FOCUSED : FIELD_FILL);
        if (focused) {
            canvas.outline_rect(rect, 3.0f, GOLD);
        } else {
            canvas.outline_rect(rect, 2.0f, FIELD_BORDER);
        }
    }
    const bool caret = layer != ScreenLayer::Still && focused && caret_on(t);
    if (!still && !caret) {
        return;
    }

    // The moving layer measures too, although it draws no text, because the caret's place depends
    // on the width of the visible end.
    const auto [visible, width] =
        end_that_fits(canvas, resources.regular_font, shown, FIELD_TEXT_SIZE, rect.w - FIELD_TEXT_RESERVE);
    shown = visible;
    if (still && !shown.empty()) {
        canvas.draw_text(resources.regular_font, shown, {rect.x + 14.0f, rect.y + rect.h / 2.0f + 6.0f},
                         FIELD_TEXT_SIZE, CREAM);
    }
    if (caret) {
        // In a field at x = 70 the text starts at 84 and the caret stands at 86 plus the text's
        // width, so at 86 when the field is empty.
        canvas.fill_rect({rect.x + 16.0f + width, rect.y + rect.h / 2.0f - 10.0f, 1.5f, 21.0f}, GOLD);
    }
}

void draw_checkbox(Canvas& canvas, const ScreenResources& resources, float top, bool remember, bool hot) {
    const Color box = hot ? CREAM : GOLD;
    const Color label = hot ? GOLD : CREAM;
    const Rect rect{70.0f, top, CHECKBOX_SIZE, CHECKBOX_SIZE};
    canvas.fill_rect(rect, remember ? box : NAVY);
    canvas.outline_rect(rect, 2.0f, box);
    if (remember) {
        // The tick is navy on the filled box; an unticked box is itself filled navy.
        canvas.line({73.0f, top + 8.0f}, {77.0f, top + 12.0f}, 2.3f, NAVY);
        canvas.line({76.0f, top + 12.0f}, {83.0f, top + 4.0f}, 2.3f, NAVY);
    }
    canvas.draw_text(resources.regular_font, "Remember me", {95.0f, top + 13.0f}, REMEMBER_SIZE, label);
}

void draw_secondary_button(Canvas& canvas, const ScreenResources& resources, Rect rect, bool hot,
                           std::string_view label) {
    canvas.fill_rect(rect, hot ? SECONDARY_FILL_HOT : SECONDARY_FILL);
    canvas.outline_rect(rect, 3.0f, GOLD);
    const float label_width = canvas.measure_text(resources.bold_font, label, BUTTON_LABEL_SIZE);
    const Vec2 centre = centre_of(rect);
    canvas.draw_text(resources.bold_font, label, {centre.x - label_width / 2.0f, centre.y + 6.0f},
                     BUTTON_LABEL_SIZE, CREAM);
}

} // namespace

// caret_next_change works out the toggle moments from this same rule, a switch at each multiple of
// pi / 5, so a new pace has to be set in both.
bool caret_on(float t) {
    return std::sin(5.0f * t) > 0.0f;
}

// Focus numbers from field_count on are buttons and the checkbox: focus 2 is a text field when
// creating an account but the primary button when signing in.
bool form_shows_caret(const ScreenInput& input) {
    return input.focus < form_layout(input.register_view).field_count;
}

void draw_form(Canvas& canvas, const ScreenResources& resources, const ScreenInput& input, float t,
               ScreenLayer layer) {
    const FormLayout& layout = form_layout(input.register_view);
    const std::string stars_of_password(input.password_length, '*');
    const std::string stars_of_confirmation(input.confirm_length, '*');
    // These are views, so the star strings must be named locals that live until the fields are
    // drawn. The third is filled in both views but used only when field_count is 3.
    const std::array<std::string_view, 3> shown{input.player_name, stars_of_password, stars_of_confirmation};

    for (std::uint32_t k = 0; k < layout.field_count; ++k) {
        draw_text_field(canvas, resources, layout.fields[k], FIELD_LABELS[k], shown[k], input.focus == k, t,
                        layer);
    }
    // Everything below depends on the input alone, not on t, and so belongs to the still layer.
    if (layer == ScreenLayer::Moving) {
        return;
    }

    const bool checkbox_hot =
        contains(layout.checkbox_region, input.mouse) || input.focus == layout.checkbox_focus();
    draw_checkbox(canvas, resources, layout.checkbox_top, input.remember, checkbox_hot);

    if (input.message) {
        canvas.draw_text(resources.bold_font, text(*input.message), layout.hint_baseline, LINE_SIZE,
                         ERROR_TEXT);
    } else {
        canvas.draw_text(resources.regular_font, layout.hint, layout.hint_baseline, LINE_SIZE, MUTED);
    }

    draw_button(canvas, resources, layout.primary,
                input.focus == layout.primary_focus() || contains(layout.primary, input.mouse),
                layout.primary_label);
    draw_secondary_button(canvas, resources, layout.secondary,
                          input.focus == layout.secondary_focus() || contains(layout.secondary, input.mouse),
                          layout.secondary_label);
}

void draw_button(Canvas& canvas, const ScreenResources& resources, Rect rect, bool highlighted,
                 std::string_view label) {
    // The shadow goes first, so the button covers all of it but a strip 4 units high along the
    // bottom.
    canvas.fill_rect({rect.x, rect.y + 4.0f, rect.w, rect.h}, SHADOW);
    canvas.fill_rect(rect, highlighted ? GOLD_LIGHT : GOLD);
    const Vec2 centre = centre_of(rect);
    // The symbol depends on the label's exact text. Its offsets are fixed, not measured: around a
    // centre at x = 240 the triangle spans 184 to 203 and the word starts at 219.
    if (label == "PLAY") {
        canvas.fill_triangle({centre.x - 56.0f, centre.y - 12.0f}, {centre.x - 56.0f, centre.y + 12.0f},
                             {centre.x - 37.0f, centre.y}, NAVY);
        canvas.draw_text(resources.bold_font, label, {centre.x - 21.0f, centre.y + 10.0f}, PLAY_LABEL_SIZE,
                         NAVY);
        return;
    }
    const float label_width = canvas.measure_text(resources.bold_font, label, BUTTON_LABEL_SIZE);
    canvas.draw_text(resources.bold_font, label, {centre.x - label_width / 2.0f, centre.y + 6.0f},
                     BUTTON_LABEL_SIZE, NAVY);
}

} // namespace moonvale
