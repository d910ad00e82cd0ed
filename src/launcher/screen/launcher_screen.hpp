#pragma once

#include "launcher/records/message.hpp"
#include "launcher/screen/canvas.hpp"
#include "launcher/screen/resources.hpp"
#include "launcher/screen/screen_layer.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace moonvale {

struct ProgressView {
    Message status_text = Message::SigningIn;
    float fraction = 0; // > 0: share done; <= 0: amount not known
    friend bool operator==(const ProgressView&, const ProgressView&) = default;
};

struct ReadyView {
    std::string player_name;
    std::string version;
    friend bool operator==(const ReadyView&, const ReadyView&) = default;
};

// The inputs of one frame of the launcher screen.
struct ScreenInput {
    float margin_x = 0;
    float margin_y = 0;
    Vec2 mouse;
    std::uint32_t focus = 0;
    std::string player_name;
    std::size_t password_length = 0;
    bool register_view = false;
    std::size_t confirm_length = 0;
    bool remember = false;
    std::optional<Message> message;
    std::optional<ProgressView> progress;
    std::optional<ReadyView> ready;
    friend bool operator==(const ScreenInput&, const ScreenInput&) = default;
};

// Regions of the ready view, bounds inclusive; clicks use the same numbers.
inline constexpr Rect PLAY_BUTTON_RECT{70, 378, 340, 76};
inline constexpr Rect LOG_OUT_RECT{168, 477, 144, 40};

// The progress view's track; a known share fills it from the left.
inline constexpr Rect PROGRESS_TRACK{70, 345, 340, 8};

// A share as the progress view shows it, a whole percentage: 0.64 as "64%".
[[nodiscard]] std::string percentage_text(float fraction);

// The footer line: "Quorl Launcher   v1.0." and the launcher's build number.
[[nodiscard]] const std::string& footer_text();

// True when p lies in the rectangle, edges included.
[[nodiscard]] bool contains(Rect rect, Vec2 p);

// One whole frame of the launcher screen at time t (seconds since start):
// clears the window, draws in design units with the camera of the margins and
// returns to the default camera. Keeps no state; the same input at the same t
// draws the same picture.
void draw_launcher_screen(Canvas& canvas, const ScreenResources& resources, const ScreenInput& input,
                          float t);

// One part of that frame (screen_layer.hpp). The moving part leaves the
// window's clear and background to the still part below it and draws only
// what changes with t.
void draw_launcher_screen(Canvas& canvas, const ScreenResources& resources, const ScreenInput& input, float t,
                          ScreenLayer layer);

// Which of the screen's hover looks the pointer lights: one bit for each
// region of the view shown (PLAY and "Log out"; the checkbox, primary and
// secondary buttons of the form), none in the progress view.
[[nodiscard]] std::uint32_t hover_looks(const ScreenInput& input);

// Four gold triangles: a four-pointed star of arm length r centred at (x, y).
void draw_sparkle(Canvas& canvas, float x, float y, float r);

} // namespace moonvale
