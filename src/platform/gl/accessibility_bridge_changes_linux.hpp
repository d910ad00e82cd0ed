#pragma once

#include "launcher/screen/accessible_screen.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace moonvale::platform {

// What the bridge tells AT-SPI when one description follows another,
// decided without ATK so that it can be tested as it is.

// The states whose changes are sent as state-changed events.
enum class ElementState { Enabled, Checked, Indeterminate, Focused, Showing };

// One event of one element of the new description, in the order it is sent.
struct ElementEvent {
    enum class Kind {
        Name,         // the accessible name is now `now`
        TextReplaced, // from character `offset` on, `before` was removed, then `now` inserted
        CaretMoved,   // the caret is at `caret` (characters)
        State,        // `state` is now `on`
        Value,        // the progress value is now `value`
    };
    Kind kind = Kind::Name;
    std::size_t index = 0; // in the new description's elements
    ElementState state = ElementState::Focused;
    bool on = false;
    std::string before;
    std::string now;
    int offset = 0;
    int caret = 0;
    double value = 0;

    friend bool operator==(const ElementEvent&, const ElementEvent&) = default;
};

// The description as last told, with what was last told of each progress
// value (below 0 when none was).
struct ToldTree {
    AccessibleScreen screen;
    std::vector<float> told_fractions; // one per element of screen
};

struct TreeChanges {
    static constexpr std::size_t NEW_OBJECT = static_cast<std::size_t>(-1);
    // For each new element: the index of the old element whose object it
    // keeps (same id and role), or NEW_OBJECT.
    std::vector<std::size_t> kept;
    std::vector<std::size_t> removed; // old indices whose objects go, ascending
    std::vector<std::size_t> added;   // new indices that get new objects, ascending
    bool window_renamed = false;
    std::vector<ElementEvent> events;
    ToldTree told; // the tree as told once these changes are sent
};

// The least change of a progress value that is sent as an event.
inline constexpr float VALUE_STEP = 0.01f;

// What changes when `now` follows `before`. An element that arrives with
// the focus takes it as an event; a news element that arrives with a name
// is told as a change from no name. News (see AccessibleNews) shows itself
// each time its text changes. Pure.
[[nodiscard]] TreeChanges changes_between(const ToldTree& before, const AccessibleScreen& now);

// Characters (not bytes) of UTF-8 text.
[[nodiscard]] int character_count(const std::string& text);

} // namespace moonvale::platform
