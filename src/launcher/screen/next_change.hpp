#pragma once

#include "launcher/screen/launcher_screen.hpp"
#include "launcher/screen/sparkles.hpp"

#include <cstdint>

namespace moonvale {

// When the picture of a screen next differs from the one drawn at time
// `drawn_at` (seconds on the screen's clock), so that the frame loop draws
// only then. A time at or before `drawn_at` asks for the next displayed
// frame; NO_CHANGE means that only new input changes the picture.
//
// A moving thing changes when it has moved by half a physical pixel:
// `pixels_per_unit` is how many physical pixels one design unit covers at
// the window's current size and scale. The caret changes at its toggles,
// the indeterminate block and the splash at the display's rate. Everything
// else on the screens (texts, fields, a known share's fill and percentage,
// hover looks) changes only with the screen's input.

inline constexpr double NO_CHANGE = 1e300;

// The first toggle of the caret after t.
[[nodiscard]] double caret_next_change(double t);

// The first time after t at which the sparkle's arm is half a physical pixel
// longer or shorter than at t; NO_CHANGE when the whole swing of its arm is
// less than that.
[[nodiscard]] double sparkle_next_change(const SparkleSpot& sparkle, double t, float pixels_per_unit);

// Where a known share's fill ends, in half physical pixels: the fill's
// picture changes visibly only when this does.
[[nodiscard]] std::int64_t progress_fill_step(float fraction, float pixels_per_unit);

// The launcher screen with this input, drawn at `drawn_at`.
[[nodiscard]] double launcher_screen_next_change(const ScreenInput& input, double drawn_at,
                                                 float pixels_per_unit);

} // namespace moonvale
