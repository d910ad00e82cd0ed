#define GLFW_INCLUDE_NONE
#include "platform/gl/accessibility_bridge_keys_linux.hpp"

#include <GLFW/glfw3.h>
#include <glib.h>

namespace moonvale::platform {
namespace {

unsigned x_state_of(int mods) {
    unsigned state = 0;
    if ((mods & GLFW_MOD_SHIFT) != 0) {
        state |= 1u;
    }
    if ((mods & GLFW_MOD_CAPS_LOCK) != 0) {
        state |= 2u;
    }
    if ((mods & GLFW_MOD_CONTROL) != 0) {
        state |= 4u;
    }
    if ((mods & GLFW_MOD_ALT) != 0) {
        state |= 8u;
    }
    if ((mods & GLFW_MOD_NUM_LOCK) != 0) {
        state |= 16u;
    }
    if ((mods & GLFW_MOD_SUPER) != 0) {
        state |= 64u;
    }
    return state;
}

// The character a keysym types: Latin-1 keysyms are their code points,
// others carry theirs above 0x1000000; 0 for a key that types none.
gunichar character_of(unsigned keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
        return keysym;
    }
    if (keysym >= 0x1000100 && keysym <= 0x110ffff) {
        return keysym - 0x1000000;
    }
    return 0;
}

} // namespace

AtkKey atk_key_of(const BridgeKey& key, unsigned keysym, const std::string& keysym_name,
                  bool password_focused) {
    AtkKey told;
    told.pressed = key.pressed;
    told.state = x_state_of(key.mods);
    told.keyval = keysym;
    told.keycode = static_cast<std::uint16_t>(key.scancode);
    const gunichar character = character_of(keysym);
    const bool command = (key.mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0;
    // As GTK tells it: a graphic character, or with Control any character,
    // is its text; every other key is its name ("Tab", "space").
    if (character != 0 && (g_unichar_isgraph(character) || (told.state & 4u) != 0)) {
        gchar utf8[8] = {};
        told.text.assign(utf8, static_cast<std::size_t>(g_unichar_to_utf8(character, utf8)));
    } else {
        told.text = keysym_name;
    }
    if (password_focused && character != 0 && !command) {
        told.keyval = KEYSYM_ASTERISK;
        told.keycode = 0;
        told.text = "*";
    }
    return told;
}

} // namespace moonvale::platform
