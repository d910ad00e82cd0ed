#include "launcher/screen/launcher_screen.hpp"
#include "platform/gl/system_resources.hpp"
#include "platform/gl/window_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace moonvale::platform::testing {
namespace {

// Frames drawn through the kept still layer (the still part drawn once, then
// only the moving part over it) against the same frames drawn whole: equal
// byte for byte, samples and their resolve included.
class StillLayerTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(shell().canvas().keeps_still_layer());
        m_source = make_system_resources();
        (void)shell().begin_frame();
        m_resources = load_screen_resources(shell().canvas(), *m_source, 1.0f);
        shell().end_frame();
    }

    Image whole(const ScreenInput& input, float t) {
        return capture([&](Canvas& canvas) { draw_launcher_screen(canvas, m_resources, input, t); });
    }

    // With `keep`, the layer kept from the frame before is put down again
    // instead of being drawn anew.
    Image layered(const ScreenInput& input, float t, bool keep) {
        return capture([&](Canvas& canvas) {
            if (!keep || !canvas.draw_kept_still_layer()) {
                canvas.begin_still_layer();
                draw_launcher_screen(canvas, m_resources, input, t, ScreenLayer::Still);
                canvas.end_still_layer();
            }
            draw_launcher_screen(canvas, m_resources, input, t, ScreenLayer::Moving);
        });
    }

    std::unique_ptr<ResourceSource> m_source;
    ScreenResources m_resources;
};

struct View {
    std::string name;
    ScreenInput input;
};

// Where two captures of one size differ: how many pixels, the largest
// difference of a channel and the box around them.
std::string difference(const Image& a, const Image& b) {
    std::size_t count = 0;
    int largest = 0;
    std::uint32_t left = a.width, top = a.height, right = 0, bottom = 0;
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
            const Pixel p = pixel_at(a, x, y), q = pixel_at(b, x, y);
            const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            if (d == 0) {
                continue;
            }
            ++count;
            largest = std::max(largest, d);
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
            bottom = std::max(bottom, y);
        }
    }
    if (count == 0) {
        return "no pixel differs";
    }
    return std::to_string(count) + " pixels differ, by up to " + std::to_string(largest) + ", within (" +
           std::to_string(left) + ", " + std::to_string(top) + ") to (" + std::to_string(right) + ", " +
           std::to_string(bottom) + ")";
}

std::vector<View> views() {
    ScreenInput typing;
    typing.player_name = "pibwick";
    typing.password_length = 11;
    typing.focus = 1;
    typing.mouse = {150, 480}; // over "Login"
    ScreenInput creating = typing;
    creating.register_view = true;
    creating.focus = 2;
    creating.confirm_length = 3;
    creating.message = Message::PasswordsDoNotMatch;
    ScreenInput downloading;
    downloading.progress = ProgressView{Message::DownloadingGame, 0.64f};
    ScreenInput checking;
    checking.progress = ProgressView{Message::CheckingForUpdates, 0};
    ScreenInput ready;
    ready.ready = ReadyView{"pibwick", "0.1.6"};
    ready.mouse = {240, 500}; // over "Log out"
    ScreenInput wide = typing;
    wide.margin_x = 100;
    return {{"empty form", ScreenInput{}}, {"typing", typing},     {"creating", creating},
            {"download", downloading},     {"checking", checking}, {"ready", ready},
            {"wide margins", wide}};
}

TEST_F(StillLayerTest, FramesOverTheKeptLayerEqualFramesDrawnWhole) {
    // Moments with the caret on and off, the sparkles and the indeterminate
    // block at different places.
    const std::vector<float> times{0.1f, 0.7f, 2.35f, 13.9f};
    for (const View& view : views()) {
        for (std::size_t i = 0; i < times.size(); ++i) {
            const float t = times[i];
            const Image expected = whole(view.input, t);
            const Image drawn = layered(view.input, t, /*keep=*/i > 0);
            ASSERT_EQ(drawn.width, expected.width);
            ASSERT_EQ(drawn.height, expected.height);
            EXPECT_TRUE(drawn.pixels == expected.pixels)
                << view.name << " at t = " << t << ": " << difference(drawn, expected);
        }
    }
}

TEST_F(StillLayerTest, FramesInARowOverTheKeptLayerEqualFramesDrawnWhole) {
    // One frame after another over the same layer, as an idle window draws
    // them: each puts back only what the frame before drew over the layer.
    const std::vector<float> times{0.1f, 0.7f, 0.72f, 2.35f, 13.9f, 0.1f};
    for (const View& view : views()) {
        std::vector<Image> expected;
        for (const float t : times) {
            expected.push_back(whole(view.input, t));
        }
        for (std::size_t i = 0; i < times.size(); ++i) {
            const Image drawn = layered(view.input, times[i], /*keep=*/i > 0);
            EXPECT_TRUE(drawn.pixels == expected[i].pixels)
                << view.name << " at t = " << times[i] << ": " << difference(drawn, expected[i]);
        }
    }
}

TEST_F(StillLayerTest, ALayerOfAnotherSizeIsNotPutDown) {
    const ScreenInput input;
    (void)layered(input, 0.5f, false);
    resize(800, 500);
    (void)shell().begin_frame();
    EXPECT_FALSE(shell().canvas().draw_kept_still_layer());
    shell().end_frame();
    ScreenInput smaller = input;
    smaller.margin_y = 500.0f / 0.8f / 2.0f - 300.0f;
    const Image drawn = layered(smaller, 0.9f, true);
    const Image expected = whole(smaller, 0.9f);
    EXPECT_TRUE(drawn.pixels == expected.pixels) << difference(drawn, expected);
}

} // namespace
} // namespace moonvale::platform::testing
