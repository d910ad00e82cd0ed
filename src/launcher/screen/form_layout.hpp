#pragma once

#include "launcher/screen/canvas.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace moonvale {

// Where the form's elements lie in one of its two views, in design units.
// Drawing and input handling read the same numbers; every region is inclusive.
struct FormLayout {
    std::uint32_t field_count;  // n: text fields, then primary, secondary, checkbox
    std::array<Rect, 3> fields; // in focus order; the first field_count are used
    float checkbox_top;         // the 16 x 16 box at (70, checkbox_top)
    Rect checkbox_region;       // box and label
    Vec2 hint_baseline;         // start of the hint or message line
    std::string_view hint;
    Rect primary;
    std::string_view primary_label;
    Rect secondary;
    std::string_view secondary_label;

    [[nodiscard]] std::uint32_t primary_focus() const { return field_count; }
    [[nodiscard]] std::uint32_t secondary_focus() const { return field_count + 1; }
    [[nodiscard]] std::uint32_t checkbox_focus() const { return field_count + 2; }
    [[nodiscard]] std::uint32_t focus_positions() const { return field_count + 3; }
};

inline constexpr FormLayout SIGN_IN_LAYOUT{
    .field_count = 2,
    .fields = {Rect{70, 263, 340, 45}, Rect{70, 348, 340, 45}, Rect{}},
    .checkbox_top = 406.5f,
    .checkbox_region = Rect{70, 401, 236, 27},
    .hint_baseline = Vec2{70, 442},
    .hint = "Usernames are case-sensitive.",
    .primary = Rect{70, 452, 163, 55},
    .primary_label = "Login",
    .secondary = Rect{247, 452, 163, 55},
    .secondary_label = "Register",
};

inline constexpr FormLayout REGISTER_LAYOUT{
    .field_count = 3,
    .fields = {Rect{70, 252, 340, 40}, Rect{70, 323, 340, 40}, Rect{70, 394, 340, 40}},
    .checkbox_top = 444.0f,
    .checkbox_region = Rect{70, 439, 236, 26},
    .hint_baseline = Vec2{70, 479},
    .hint = "Use at least 8 characters for your password.",
    .primary = Rect{70, 490, 207, 50},
    .primary_label = "Create account",
    .secondary = Rect{290, 490, 120, 50},
    .secondary_label = "Back",
};

[[nodiscard]] constexpr const FormLayout& form_layout(bool register_view) {
    return register_view ? REGISTER_LAYOUT : SIGN_IN_LAYOUT;
}

// Field labels, in focus order.
inline constexpr std::array<std::string_view, 3> FIELD_LABELS{"Username", "Password", "Confirm password"};

// The most bytes each field holds, in focus order.
inline constexpr std::array<std::size_t, 3> FIELD_LIMITS{20, 96, 96};

} // namespace moonvale
