#pragma once

#include "platform/gl/accessibility_bridge.hpp"

#include <cstdint>
#include <string>

namespace moonvale::platform {

// A key as ATK's key listeners are told it (AtkKeyEventStruct's fields).
struct AtkKey {
    bool pressed = true;
    unsigned state = 0;  // X modifier mask: Shift 1, Control 4, Alt 8, NumLock 16, Super 64
    unsigned keyval = 0; // X keysym
    std::string text;    // the character it types, else the keysym's name
    std::uint16_t keycode = 0;

    friend bool operator==(const AtkKey&, const AtkKey&) = default;
};

// The X keysym that types an asterisk.
inline constexpr unsigned KEYSYM_ASTERISK = 0x2a;

// What a key listener is told of `key`, whose keysym at its shift level is
// `keysym` (named `keysym_name`). While a password field has the focus, a
// key that types a character is told as the star the field shows: neither
// the character nor the physical key leaves the launcher. Pure.
[[nodiscard]] AtkKey atk_key_of(const BridgeKey& key, unsigned keysym, const std::string& keysym_name,
                                bool password_focused);

} // namespace moonvale::platform
