#include "launcher/screen/fit.hpp"

#include <cmath>
#include <limits>

namespace moonvale {

Fit fit_design_space(float window_width, float window_height) {
    // std::fmin yields the other operand when one is NaN.
    const float scale = std::fmin(window_width / DESIGN_WIDTH, window_height / DESIGN_HEIGHT);
    if (!(scale > 0.0f) || !std::isfinite(scale)) {
        // A window without area shows nothing: keep the plain design camera and
        // let no pointer position land in the design space.
        return Fit{0.0f, 0.0f, 0.0f};
    }
    return Fit{scale, (window_width / scale - DESIGN_WIDTH) / 2.0f,
               (window_height / scale - DESIGN_HEIGHT) / 2.0f};
}

Vec2 Fit::to_design(Vec2 window_point) const {
    if (!(scale > 0.0f)) {
        constexpr float NOWHERE = -std::numeric_limits<float>::infinity();
        return {NOWHERE, NOWHERE};
    }
    return {window_point.x / scale - margin_x, window_point.y / scale - margin_y};
}

} // namespace moonvale
