#include "launcher/screen/next_change.hpp"

#include "launcher/screen/form.hpp"
#include "launcher/screen/sparkles.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace moonvale {

namespace {

// A change is asked for this much after the exact moment, so that the frame
// drawn then, with the clock in single precision, is past it.
constexpr double PAST_THE_MOMENT = 0.001;

// Half a physical pixel: the least change that can be seen.
constexpr double SMALLEST_VISIBLE_PIXELS = 0.5;

// The smallest x > x0 with sin(x) = c, for |c| <= 1.
double next_angle_with_sine(double x0, double c) {
    const double a = std::asin(c);
    const double turn = 2 * std::numbers::pi;
    double best = NO_CHANGE;
    for (const double base : {a, std::numbers::pi - a}) {
        const double x = base + turn * std::ceil((x0 - base) / turn);
        best = std::min(best, x > x0 ? x : x + turn);
    }
    return best;
}

} // namespace

double caret_next_change(double t) {
    // The caret is on while sin(5 t) > 0: it toggles at every multiple of pi
    // / 5, and at such a multiple itself it is off for that instant alone.
    const double step = std::numbers::pi / 5;
    const double toggle = (std::floor(t / step) + 1) * step;
    const bool now = caret_on(static_cast<float>(t));
    if (caret_on(static_cast<float>((t + toggle) / 2)) != now) {
        return t + PAST_THE_MOMENT;
    }
    return toggle + PAST_THE_MOMENT;
}

double sparkle_next_change(const SparkleSpot& sparkle, double t, float pixels_per_unit) {
    if (!(pixels_per_unit > 0)) {
        return NO_CHANGE;
    }
    const double visible = SMALLEST_VISIBLE_PIXELS / pixels_per_unit / SPARKLE_SWING;
    const double x0 = SPARKLE_PACE * t + sparkle.phase;
    const double s0 = std::sin(x0);
    double best = NO_CHANGE;
    for (const double c : {s0 + visible, s0 - visible}) {
        if (std::abs(c) <= 1) {
            best = std::min(best, next_angle_with_sine(x0, c));
        }
    }
    if (best == NO_CHANGE) {
        return NO_CHANGE;
    }
    return t + (best - x0) / SPARKLE_PACE + PAST_THE_MOMENT;
}

std::int64_t progress_fill_step(float fraction, float pixels_per_unit) {
    const double end = static_cast<double>(PROGRESS_TRACK.w) * fraction * pixels_per_unit;
    return static_cast<std::int64_t>(std::floor(end / SMALLEST_VISIBLE_PIXELS));
}

double launcher_screen_next_change(const ScreenInput& input, double drawn_at, float pixels_per_unit) {
    if (input.progress && !input.ready && !(input.progress->fraction > 0.0f)) {
        return drawn_at;
    }
    double next = NO_CHANGE;
    for (const SparkleSpot& sparkle : SPARKLES) {
        next = std::min(next, sparkle_next_change(sparkle, drawn_at, pixels_per_unit));
    }
    if (!input.ready && !input.progress && form_shows_caret(input)) {
        next = std::min(next, caret_next_change(drawn_at));
    }
    return next;
}

} // namespace moonvale
