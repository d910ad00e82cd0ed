#pragma once

#include "launcher/screen/canvas.hpp"

namespace moonvale {

// How long the splash runs before the main screen, in seconds.
inline constexpr float SPLASH_DURATION = 2.1f;

// One complete splash frame at t seconds since the splash began, in a window
// of the given drawable size. Uses no ScreenResources.
void draw_studio_splash(Canvas& canvas, float t, float window_width, float window_height);

} // namespace moonvale
