#include "platform/input_queue.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace moonvale {

void wipe_characters(std::u32string& characters) noexcept {
    // Grown to its capacity first (which never moves the buffer), so that
    // every character the buffer can hold, an earlier longer content's
    // included, lies within the string; the stores go through a volatile
    // pointer, so that they are never dropped as dead.
    characters.resize(characters.capacity());
    volatile char32_t* at = characters.data();
    for (std::size_t k = 0; k < characters.size(); ++k) {
        at[k] = 0;
    }
    characters.clear();
}

} // namespace moonvale

namespace moonvale::platform {

namespace {

// Overwrites what the event carries in a way the optimiser keeps.
void wipe_event(InputEvent& event) {
    volatile char32_t* character = &event.character;
    *character = 0;
}

using Kind = InputEvent::Kind;

// The position of an event in the order one frame's input is applied.
int stage(Kind kind) {
    switch (kind) {
    case Kind::Escape:
        return 0;
    case Kind::Tab:
        return 1;
    case Kind::Click:
        return 2;
    case Kind::Backspace:
        return 3;
    case Kind::Character:
    case Kind::Space:
        return 4;
    case Kind::Enter:
        return 5;
    case Kind::OtherKey:
    case Kind::Paste:
        return -1;
    }
    return -1;
}

// The frame's flag for a press, or null for events that only add to the frame.
bool* flag(FrameInput& frame, Kind kind) {
    switch (kind) {
    case Kind::Escape:
        return &frame.escape;
    case Kind::Tab:
        return &frame.tab;
    case Kind::Click:
        return &frame.left_click;
    case Kind::Backspace:
        return &frame.backspace;
    case Kind::Space:
        return &frame.space;
    case Kind::Enter:
        return &frame.enter;
    case Kind::Character:
    case Kind::OtherKey:
    case Kind::Paste:
        return nullptr;
    }
    return nullptr;
}

} // namespace

void InputQueue::push(const InputEvent& event) {
    if (m_events.size() < LIMIT) {
        m_events.push_back(event);
    }
}

void InputQueue::push_paste(std::uint64_t id) {
    InputEvent place;
    place.kind = Kind::Paste;
    place.paste = id;
    push(place);
}

std::deque<InputEvent>::iterator InputQueue::place_of(std::uint64_t id) {
    return std::find_if(m_events.begin(), m_events.end(), [id](const InputEvent& event) {
        return event.kind == Kind::Paste && event.paste == id;
    });
}

bool InputQueue::holds_paste(std::uint64_t id) const {
    return std::any_of(m_events.begin(), m_events.end(), [id](const InputEvent& event) {
        return event.kind == Kind::Paste && event.paste == id;
    });
}

void InputQueue::drop_paste(std::uint64_t id) {
    const auto place = place_of(id);
    if (place != m_events.end()) {
        m_events.erase(place);
    }
}

void InputQueue::fill_paste(std::uint64_t id, std::string_view text) {
    auto place = place_of(id);
    if (place == m_events.end()) {
        return;
    }
    // The characters that fit, counted first, so that they go in at once
    // without moving the queue around them once per character.
    const std::size_t room = LIMIT - m_events.size() + 1;
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size() && count < room;) {
        if (decode_code_point(text, offset)) {
            ++count;
        } else {
            ++offset;
        }
    }
    const auto at = static_cast<std::size_t>(place - m_events.begin());
    m_events.erase(place);
    InputEvent blank;
    blank.kind = Kind::Character;
    m_events.insert(m_events.begin() + static_cast<std::ptrdiff_t>(at), count, blank);
    std::size_t filled = 0;
    for (std::size_t offset = 0; offset < text.size() && filled < count;) {
        if (const std::optional<char32_t> c = decode_code_point(text, offset)) {
            m_events[at + filled++].character = *c;
        } else {
            ++offset;
        }
    }
}

void InputQueue::discard() {
    for (InputEvent& event : m_events) {
        wipe_event(event);
    }
    m_events.clear();
}

void InputQueue::pop_front() {
    wipe_event(m_events.front());
    m_events.pop_front();
}

void InputQueue::take_frame(FrameInput& frame) {
    frame.held = this;
    // The characters' buffer never grows while they are added, so it leaves
    // no copy of them in a released block.
    if (frame.typed.capacity() < frame.typed.size() + m_events.size()) {
        std::u32string room;
        room.reserve(frame.typed.size() + m_events.size());
        room.assign(frame.typed);
        wipe_characters(frame.typed);
        frame.typed.swap(room);
    }
    int reached = 0;
    while (!m_events.empty()) {
        const InputEvent& event = m_events.front();
        if (event.kind == Kind::Paste) {
            break; // the paste's characters are not here yet
        }
        const int position = stage(event.kind);
        bool* pressed = flag(frame, event.kind);
        if ((position >= 0 && position < reached) || (pressed && *pressed)) {
            break;
        }
        if (position >= 0) {
            reached = position;
        }
        if (pressed) {
            *pressed = true;
        }
        switch (event.kind) {
        case Kind::Character:
            frame.typed.push_back(event.character);
            break;
        case Kind::Tab:
            frame.shift_held = event.shift;
            break;
        case Kind::Click:
            frame.pointer_x = event.x;
            frame.pointer_y = event.y;
            break;
        default:
            break;
        }
        if (event.kind != Kind::Character && event.kind != Kind::Click) {
            frame.any_key = true;
        }
        pop_front();
    }
}

} // namespace moonvale::platform
