#pragma once

#include <string>

namespace moonvale {

enum class Key { Escape, Enter, Space, Tab, Backspace };

// Everything the window shell tells one frame.
struct FrameInput {
    double time = 0;               // monotonic clock, seconds since the launcher started
    float drawable_width = 0;      // drawable size in the same units as the pointer
    float drawable_height = 0;
    float dpi_scale = 1;           // physical pixels per logical window unit
    float pointer_x = 0;
    float pointer_y = 0;
    bool left_click = false;       // left button pressed in this frame
    bool escape = false;           // pressed in this frame
    bool enter = false;
    bool space = false;
    bool tab = false;
    bool backspace = false;
    bool shift_held = false;       // Left Shift or Right Shift held
    bool any_key = false;          // any key pressed in this frame
    std::u32string typed;          // typed characters not yet taken, oldest first

    // Drops the typed characters not yet taken and this frame's key and button presses.
    void discard_queued_input() {
        typed.clear();
        left_click = escape = enter = space = tab = backspace = any_key = false;
    }
};

} // namespace moonvale
