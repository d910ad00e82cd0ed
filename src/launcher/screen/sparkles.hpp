#pragma once

#include "launcher/screen/canvas.hpp"

#include <array>
#include <cmath>

namespace moonvale {

struct SparkleSpot {
    Vec2 centre;
    float phase;
};

// The twinkling stars over the artwork, each pulsing out of step with the others.
inline constexpr std::array<SparkleSpot, 5> SPARKLES{{
    {{516.0f, 264.0f}, 0.0f},
    {{914.4f, 443.75f}, 2.3f},
    {{640.6f, 68.1f}, 4.6f},
    {{511.0f, 446.0f}, 6.9f},
    {{865.6f, 534.4f}, 9.2f},
}};

// A sparkle's arm length at time t: 5.5 + 3.5 sin(1.6 t + phase), between 2 and 9.
inline constexpr float SPARKLE_MEAN_ARM = 5.5f;
inline constexpr float SPARKLE_SWING = 3.5f;
inline constexpr float SPARKLE_PACE = 1.6f;

[[nodiscard]] inline float sparkle_arm(const SparkleSpot& sparkle, float t) {
    return SPARKLE_MEAN_ARM + SPARKLE_SWING * std::sin(SPARKLE_PACE * t + sparkle.phase);
}

} // namespace moonvale
