#pragma once

#include "launcher/screen/canvas.hpp"

namespace moonvale {

inline constexpr float DESIGN_WIDTH = 1000.0f;
inline constexpr float DESIGN_HEIGHT = 600.0f;

// The uniform fit of the 1000 x 600 design space into a window, computed in
// 32-bit floats: scale = min(W / 1000, H / 600) (a NaN operand yields the
// other), margins in design units, one of them 0. A window without area
// (width or height 0) gives scale 0 and no margins: the camera is the plain
// design camera and to_design maps every point to (-inf, -inf), which lies in
// no region, so such a window never produces a pointer hit or a NaN.
struct Fit {
    float scale = 1;
    float margin_x = 0;
    float margin_y = 0;

    // A window position (same units as the drawable size) in design units.
    [[nodiscard]] Vec2 to_design(Vec2 window_point) const;
    // The camera that shows (-margin_x, -margin_y) to (1000 + margin_x, 600 + margin_y).
    [[nodiscard]] Vec2 camera_centre() const { return {500.0f, 300.0f}; }
    [[nodiscard]] Vec2 camera_half_extents() const { return {500.0f + margin_x, 300.0f + margin_y}; }
};

[[nodiscard]] Fit fit_design_space(float window_width, float window_height);

} // namespace moonvale
