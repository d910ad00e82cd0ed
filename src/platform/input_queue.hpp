#pragma once

#include "platform/frame_input.hpp"

#include <cstddef>
#include <deque>

namespace moonvale::platform {

// One press or typed character, in the order the window system reported it.
struct InputEvent {
    enum class Kind { Escape, Tab, Click, Backspace, Character, Space, Enter, OtherKey };
    Kind kind = Kind::OtherKey;
    char32_t character = 0; // for Character
    bool shift = false;     // for Tab: a Shift key was held
    float x = 0, y = 0;     // for Click: the pointer in window coordinates
};

// Holds input between frames and hands each frame as much of it as the frame
// can carry without changing its meaning. A frame holds each key and the
// click at most once, and only in the order in which one frame's input is
// applied (Escape, Tab, click, Backspace, typed characters and Space, Enter):
// typing "ab", Tab, "cd" within one frame reaches the program as two frames,
// so "cd" lands in the next field. What does not fit waits for the next
// frame. Every character is overwritten when it leaves the queue, as its
// frame's characters are when the frame ends. Main thread only.
class InputQueue final : public HeldInput {
  public:
    // At most this many events wait; later ones are dropped until frames
    // take some. Room for a whole paste (at most one character per byte of
    // its 4096) on top of typing.
    static constexpr std::size_t LIMIT = 8192;

    InputQueue() = default;
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;
    ~InputQueue() { discard(); }

    void push(const InputEvent& event);
    // Moves the oldest events that fit one frame into `frame`: its presses,
    // any_key, typed characters, the Shift state of a Tab and the pointer of a
    // click. Other fields are left as they are.
    // Also points frame.held at this queue, so that discarding the frame's
    // input drops what waits here too.
    void take_frame(FrameInput& frame);
    void discard() override;
    [[nodiscard]] std::size_t size() const { return m_events.size(); }

  private:
    void pop_front();

    std::deque<InputEvent> m_events;
};

} // namespace moonvale::platform
