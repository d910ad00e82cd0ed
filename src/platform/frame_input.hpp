#pragma once

#include "launcher/screen/accessible_screen.hpp"

#include <string>
#include <vector>

namespace moonvale {

enum class Key { Escape, Enter, Space, Tab, Backspace };

// Input the window shell has received but holds back for later frames.
class HeldInput {
  public:
    // Drops everything held back.
    virtual void discard() = 0;

  protected:
    ~HeldInput() = default;
};

// Overwrites the characters' whole buffer (a paste may be a password) and
// empties the text.
void wipe_characters(std::u32string& characters) noexcept;

// Everything the window shell tells one frame. The typed characters are
// overwritten when the frame's input is released.
struct FrameInput {
    double time = 0;          // monotonic clock, seconds since the launcher started
    bool shown = true;        // false while the window is minimised or has no area: nothing is drawn
    float drawable_width = 0; // drawable size in the same units as the pointer
    float drawable_height = 0;
    float dpi_scale = 1; // physical pixels per logical window unit
    // Physical pixels per unit of the drawable size (1 where the window's
    // units are pixels, as on X11 and Windows).
    float pixel_ratio = 1;
    // The system asked for the window's picture again (exposed, resized,
    // restored, a new content scale): this frame must be drawn.
    bool repaint = false;
    float pointer_x = 0;
    float pointer_y = 0;
    bool left_click = false; // left button pressed in this frame
    bool escape = false;     // pressed in this frame
    bool enter = false;
    bool space = false;
    bool tab = false;
    bool backspace = false;
    bool shift_held = false;   // Left Shift or Right Shift held
    bool any_key = false;      // any key pressed in this frame
    std::u32string typed;      // typed characters not yet taken, oldest first
    HeldInput* held = nullptr; // the shell's input for later frames; null when none
    // What assistive technology asked since the last frame, oldest first.
    std::vector<AccessibleRequest> accessible_requests;

    ~FrameInput() { wipe_characters(typed); }

    // Drops the typed characters not yet taken and this frame's key and button
    // presses, and everything the shell holds back for later frames, so that
    // nothing typed or pressed up to this frame reaches a later one.
    void discard_queued_input() {
        wipe_characters(typed);
        left_click = escape = enter = space = tab = backspace = any_key = false;
        accessible_requests.clear();
        if (held != nullptr) {
            held->discard();
        }
    }
};

} // namespace moonvale
