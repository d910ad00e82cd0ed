/*
 * Draws the launcher's picture from one ScreenInput: background, sparkles, then the ready,
 * progress or form view, and the footer. The ready view wins over progress, and the form appears
 * when neither is set; hover_looks follows the same order. Each frame sets the camera from the
 * margins and resets it at the end. When a frame is split, the still layer holds what depends on
 * the input alone and the moving layer what changes with t.
 */
#include "launcher/screen/launcher_screen.hpp"

#include "launcher/records/constants.hpp"
#include "launcher/screen/fit.hpp"
#include "launcher/screen/form.hpp"
#include "launcher/screen/form_layout.hpp"
#include "launcher/screen/palette.hpp"
#include "launcher/screen/sparkles.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace moonvale {

namespace {

constexpr float FOOTER_SIZE = 13;
constexpr Vec2 FOOTER_AT{70, 569};
constexpr Vec2 UPDATES_NOTE_AT{756, 569};

// Tied to the swing of 134 in draw_progress_view: twice 134 plus 72 is 340, the track's width, so
// the block stays within the track.
constexpr float INDETERMINATE_WIDTH = 72;

} // namespace

// The number is rounded, not cut off: 0.996 reads \"100%\" before the work is done, and a share of
// 1.2 reads \"120%\". A finite float has at most 39 digits before the point, well within the
// buffer.
std::string percentage_text(float fraction) {
    std::array<char, 64> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size() - 1,
                                            fraction * 100.0f, std::chars_format::fixed, 0);
    if (error != std::errc{}) {
        return "%";
    }
    return std::string(digits.data(), end) + "%";
}

namespace {

void draw_ready_view(Canvas& canvas, const ScreenResources& resources, const ScreenInput& input,
                     const ReadyView& ready) {
    canvas.draw_text(resources.bold_font, "SIGNED IN AS", {70, 265}, 14, GOLD);
    canvas.draw_text(resources.bold_font, ready.player_name, {70, 304}, 28, CREAM);
    canvas.fill_circle({76, 339}, 4, GREEN);
    canvas.draw_text(resources.regular_font, "Up to date   /   v" + ready.version, {91, 345}, 16, MINT);
    draw_button(canvas, resources, PLAY_BUTTON_RECT, contains(PLAY_BUTTON_RECT, input.mouse), "PLAY");
    if (input.message) {
        canvas.draw_text(resources.bold_font, text(*input.message), {70, 535}, 14, ERROR_TEXT);
    }
    constexpr std::string_view LOG_OUT = "Log out";
    const float width = canvas.measure_text(resources.bold_font, LOG_OUT, 16);
    // 240 is the middle of LOG_OUT_RECT (168 + 144 / 2), written out here, so moving the rectangle
    // means changing this too.
    canvas.draw_text(resources.bold_font, LOG_OUT, {240.0f - width / 2.0f, 502}, 16,
                     contains(LOG_OUT_RECT, input.mouse) ? GOLD : MUTED);
}

// The fill of a known share is still: it changes only with the share.
void draw_progress_view(Canvas& canvas, const ScreenResources& resources, const ProgressView& progress,
                        float t, ScreenLayer layer) {
    const bool still = layer != ScreenLayer::Moving;
    if (still) {
        canvas.draw_text(resources.bold_font, text(progress.status_text), {70, 318}, 22, CREAM);
        canvas.fill_rect(PROGRESS_TRACK, TRACK);
    }
    // A share of 0 or less, or NaN, fails this test and gets the sliding block instead of a fill
    // and percentage.
    if (progress.fraction > 0.0f) {
        if (!still) {
            return;
        }
        // Not clamped: a share above 1 runs past the end of the track.
        canvas.fill_rect(
            {PROGRESS_TRACK.x, PROGRESS_TRACK.y, PROGRESS_TRACK.w * progress.fraction, PROGRESS_TRACK.h},
            GOLD);
        canvas.draw_text(resources.bold_font, percentage_text(progress.fraction), {70, 385}, 16, GOLD);
    } else if (layer != ScreenLayer::Still) {
        // The sine plus 1 runs from 0 to 2, so the offset runs from 0 to 268. At t = 0 the block
        // starts at 70 + 134 = 204 and is centred on the track.
        const float x = PROGRESS_TRACK.x + 134.0f * (std::sin(3.0f * t) + 1.0f);
        canvas.fill_rect({x, PROGRESS_TRACK.y, INDETERMINATE_WIDTH, PROGRESS_TRACK.h}, GOLD);
    }
}

} // namespace

const std::string& footer_text() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string FOOTER = "Quorl Launcher   v1.0." + std::to_string(LAUNCHER_BUILD);
    return FOOTER;
}

// A point at minus infinity, which Fit::to_design gives for a window without area, fails the first
// comparison, as does a NaN.
bool contains(Rect rect, Vec2 p) {
    return p.x >= rect.x && p.x <= rect.x + rect.w && p.y >= rect.y && p.y <= rect.y + rect.h;
}

void draw_sparkle(Canvas& canvas, float x, float y, float r) {
    constexpr std::array<Vec2, 4> DIRECTIONS{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
    for (const Vec2 d : DIRECTIONS) {
        // p is d turned by a quarter, so each triangle has a base 0.4 r wide across the centre and
        // its tip at distance r. For d = (1, 0) and r = 10 around the origin, the corners are (0,
        // -2), (0, 2) and (10, 0).
        const Vec2 p{-d.y, d.x};
        canvas.fill_triangle({x - 0.2f * r * p.x, y - 0.2f * r * p.y},
                             {x + 0.2f * r * p.x, y + 0.2f * r * p.y}, {x + r * d.x, y + r * d.y}, GOLD);
    }
}

void draw_launcher_screen(Canvas& canvas, const ScreenResources& resources, const ScreenInput& input,
                          float t) {
    draw_launcher_screen(canvas, resources, input, t, ScreenLayer::Whole);
}

void draw_launcher_screen(Canvas& canvas, const ScreenResources& resources, const ScreenInput& input, float t,
                          ScreenLayer layer) {
    const bool still = layer != ScreenLayer::Moving;
    if (still) {
        canvas.clear(BACKGROUND);
    }
    // Both layers set the same camera, without which they would not line up. A margin_x of 100
    // shows x from -100 to 1100.
    canvas.set_camera({DESIGN_WIDTH / 2.0f, DESIGN_HEIGHT / 2.0f},
                      {DESIGN_WIDTH / 2.0f + input.margin_x, DESIGN_HEIGHT / 2.0f + input.margin_y});
    if (still) {
        canvas.draw_texture(resources.background, {0, 0, DESIGN_WIDTH, DESIGN_HEIGHT}, Color{1, 1, 1, 1});
    }

    // Drawn before the view, so in a whole frame the view's text and boxes lie over the sparkles.
    if (layer != ScreenLayer::Still) {
        for (const SparkleSpot& sparkle : SPARKLES) {
            draw_sparkle(canvas, sparkle.centre.x, sparkle.centre.y, sparkle_arm(sparkle, t));
        }
    }

    const bool form_view = !input.ready && !input.progress;
    if (input.ready) {
        // Nothing in the ready view changes with t, so the moving layer adds nothing for it.
        if (still) {
            draw_ready_view(canvas, resources, input, *input.ready);
        }
    } else if (input.progress) {
        draw_progress_view(canvas, resources, *input.progress, t, layer);
    } else {
        draw_form(canvas, resources, input, t, layer);
    }

    if (still) {
        canvas.draw_text(resources.regular_font, footer_text(), FOOTER_AT, FOOTER_SIZE, MUTED);
        if (form_view) {
            canvas.draw_text(resources.regular_font, "Updates install automatically", UPDATES_NOTE_AT,
                             FOOTER_SIZE, MUTED);
        }
    }
    canvas.reset_camera();
}

std::uint32_t hover_looks(const ScreenInput& input) {
    // Each region has its own bit across the views, so equal non-zero results mean the same looks.
    // A pointer at (100, 470) over \"Login\" gives 1 << 3 = 8.
    const auto bit = [&](Rect region, int index) {
        return contains(region, input.mouse) ? std::uint32_t{1} << index : std::uint32_t{0};
    };
    if (input.ready) {
        return bit(PLAY_BUTTON_RECT, 0) | bit(LOG_OUT_RECT, 1);
    }
    if (input.progress) {
        return 0;
    }
    // These are the regions draw_form tests for its hover looks; a look added there needs a bit
    // here.
    const FormLayout& layout = form_layout(input.register_view);
    return bit(layout.checkbox_region, 2) | bit(layout.primary, 3) | bit(layout.secondary, 4);
}

} // namespace moonvale
