#include "launcher/screen/form.hpp"
#include "launcher/screen/next_change.hpp"
#include "launcher/screen/sparkles.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <string>

namespace moonvale {
namespace {

double arm(const SparkleSpot& sparkle, double t) {
    return SPARKLE_MEAN_ARM + SPARKLE_SWING * std::sin(SPARKLE_PACE * t + sparkle.phase);
}

// Whether the arm moved by half a physical pixel at some point of (from, to),
// scanned in steps far finer than any visible change.
bool moved_visibly_before(const SparkleSpot& sparkle, double from, double to, float pixels_per_unit) {
    const double start = arm(sparkle, from);
    for (double t = from; t < to - 1e-4; t += 1e-4) {
        if (std::abs(arm(sparkle, t) - start) * pixels_per_unit >= 0.5) {
            return true;
        }
    }
    return false;
}

// The caret's picture drawn at t stays until the time given, and the one
// drawn then differs; at t = 0 it is off for that instant alone.
TEST(NextChange, TheCaretChangesAtItsNextToggle) {
    const double step = std::numbers::pi / 5;
    EXPECT_NEAR(caret_next_change(0.3), step, 0.0015);
    EXPECT_NEAR(caret_next_change(10.0), 16 * step, 0.0015);
    for (const double t : {0.0, 0.3, step, step + 0.01, 10.0, 2 * step - 0.0001, 123.4}) {
        const double next = caret_next_change(t);
        ASSERT_GT(next, t);
        EXPECT_NE(caret_on(static_cast<float>(next)), caret_on(static_cast<float>(t))) << "t = " << t;
        for (double between = t + 0.0005; between < next - 0.0015; between += 0.0005) {
            ASSERT_EQ(caret_on(static_cast<float>(between)), caret_on(static_cast<float>(t + 0.0005)))
                << "t = " << t << ", at " << between;
        }
    }
}

struct SparkleCase {
    std::size_t sparkle;
    double t;
    float pixels_per_unit;
};

// Each sparkle, at both ends of its swing and in its middle, at scales 1 and 2:
// nothing visible changes before the time given, and by then the arm has moved
// by half a pixel.
TEST(NextChange, ASparkleChangesWhenItsArmHasMovedHalfAPixel) {
    for (const SparkleCase c : {SparkleCase{0, 0.0, 1}, SparkleCase{0, 0.0, 2}, SparkleCase{1, 3.7, 1},
                                SparkleCase{2, 0.98, 1}, SparkleCase{2, 0.98, 2}, SparkleCase{3, 12.5, 2},
                                SparkleCase{4, 100.0, 1}, SparkleCase{4, 100.0, 0.5f}}) {
        const SparkleSpot& sparkle = SPARKLES[c.sparkle];
        const double next = sparkle_next_change(sparkle, c.t, c.pixels_per_unit);
        ASSERT_GT(next, c.t);
        EXPECT_FALSE(moved_visibly_before(sparkle, c.t, next - 0.0011, c.pixels_per_unit))
            << "sparkle " << c.sparkle << " at " << c.t << ", scale " << c.pixels_per_unit;
        EXPECT_GE(std::abs(arm(sparkle, next) - arm(sparkle, c.t)) * c.pixels_per_unit, 0.5)
            << "sparkle " << c.sparkle << " at " << c.t << ", scale " << c.pixels_per_unit;
    }
}

TEST(NextChange, ABiggerWindowStepsTheSparklesMoreOften) {
    const SparkleSpot& sparkle = SPARKLES[0];
    const double at_one = sparkle_next_change(sparkle, 0.0, 1) - 0.0;
    const double at_two = sparkle_next_change(sparkle, 0.0, 2) - 0.0;
    EXPECT_LT(at_two, at_one);
    // Half a pixel of a window scaled down so far that the whole swing of 7
    // units is less than that is never seen.
    EXPECT_EQ(sparkle_next_change(sparkle, 0.0, 0.05f), NO_CHANGE);
}

ScreenInput form(std::uint32_t focus) {
    ScreenInput input;
    input.focus = focus;
    return input;
}

ScreenInput progress(float fraction) {
    ScreenInput input;
    input.progress = ProgressView{Message::DownloadingGame, fraction};
    return input;
}

struct ScreenCase {
    std::string what;
    ScreenInput input;
    double t;
    bool display_rate; // asks for the next displayed frame
    bool caret;        // the caret's toggle comes first
};

// The screen as a whole: the indeterminate block moves at the display's
// rate; a known share, the ready view and a form without a focused field
// move only with their sparkles; a focused field adds the caret's toggles.
TEST(NextChange, TheScreenChangesWithItsFirstMovingThing) {
    ScreenInput ready;
    ready.ready = ReadyView{"pibwick", "0.1.6"};
    ScreenInput both = ready;
    both.progress = ProgressView{Message::CheckingForUpdates, 0};
    const double step = std::numbers::pi / 5;
    const std::vector<ScreenCase> cases{
        {"indeterminate block", progress(0), 5.0, true, false},
        {"share that does not change", progress(0.64f), 5.0, false, false},
        {"ready view", ready, 5.0, false, false},
        {"ready view over a job's progress", both, 5.0, false, false},
        {"form, focus on the button", form(2), 5.0, false, false},
        // Just before a toggle the caret comes before every sparkle.
        {"form, focus on the name", form(0), 16 * step - 0.002, false, true},
    };
    for (const ScreenCase& c : cases) {
        const double next = launcher_screen_next_change(c.input, c.t, 1);
        if (c.display_rate) {
            EXPECT_LE(next, c.t) << c.what;
            continue;
        }
        double sparkles = NO_CHANGE;
        for (const SparkleSpot& sparkle : SPARKLES) {
            sparkles = std::min(sparkles, sparkle_next_change(sparkle, c.t, 1));
        }
        EXPECT_EQ(next, c.caret ? caret_next_change(c.t) : sparkles) << c.what;
        EXPECT_GT(next, c.t) << c.what;
    }
}

// A share that changes is an input change: the still picture differs, and so
// does the screen input the frame loop compares.
TEST(NextChange, AChangedShareIsANewPicture) {
    EXPECT_NE(progress(0.64f), progress(0.65f));
    EXPECT_EQ(progress(0.64f), progress(0.64f));
}

} // namespace
} // namespace moonvale
