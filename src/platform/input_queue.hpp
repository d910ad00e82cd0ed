#pragma once

#include "platform/frame_input.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

namespace moonvale::platform {

// One press or typed character, in the order the window system reported it.
struct InputEvent {
    // Paste: the place of a paste's characters while the clipboard is read.
    enum class Kind { Escape, Tab, Click, Backspace, Character, Space, Enter, OtherKey, Paste };
    Kind kind = Kind::OtherKey;
    char32_t character = 0;  // for Character
    bool shift = false;      // for Tab: a Shift key was held
    float x = 0, y = 0;      // for Click: the pointer in window coordinates
    std::uint64_t paste = 0; // for Paste: which paste
};

// Holds input between frames and hands each frame as much of it as the frame
// can carry without changing its meaning. A frame holds each key and the
// click at most once, and only in the order in which one frame's input is
// applied (Escape, Tab, click, Backspace, typed characters and Space, Enter):
// typing "ab", Tab, "cd" within one frame reaches the program as two frames,
// so "cd" lands in the next field. What does not fit waits for the next
// frame. A paste holds its place until its characters arrive: what was
// pressed after it waits behind it, and frames go on meanwhile. Every
// character is overwritten when it leaves the queue, as its frame's
// characters are when the frame ends. Main thread only.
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
    // Keeps a place for the characters of the paste `id` (unless the queue
    // is full: holds_paste then says so).
    void push_paste(std::uint64_t id);
    // False once the place is gone: filled, dropped, or discarded with the
    // rest of the queue.
    [[nodiscard]] bool holds_paste(std::uint64_t id) const;
    // Puts the paste's UTF-8 text in its place as typed characters, within
    // the queue's limit; bytes that are not UTF-8 are dropped. Nothing when
    // the place is gone.
    void fill_paste(std::uint64_t id, std::string_view text);
    // Gives the place up with nothing in it.
    void drop_paste(std::uint64_t id);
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
    [[nodiscard]] std::deque<InputEvent>::iterator place_of(std::uint64_t id);

    std::deque<InputEvent> m_events;
};

} // namespace moonvale::platform
