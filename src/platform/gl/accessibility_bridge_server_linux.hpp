#pragma once

#include "launcher/screen/accessible_screen.hpp"
#include "platform/gl/accessibility_bridge_keys_linux.hpp"

#include <atk/atk.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace moonvale::platform {

// Serves the launcher's ATK tree on the accessibility bus from a thread of
// its own, which alone touches ATK and iterates GLib's default main
// context: a client's call is answered at once, from the description last
// published, whatever the frame loop is doing. Every member may be called
// from any one other thread (the frame loop's).
class AccessibleTreeServer {
  public:
    // Starts serving; null when there is no accessibility bus or atk-bridge
    // cannot start. `wake` is called (from the serving thread) whenever the
    // frame loop has something to do: a request queued, or a client that
    // starts to listen.
    [[nodiscard]] static std::unique_ptr<AccessibleTreeServer> start(std::function<void()> wake,
                                                                     bool window_focused);
    virtual ~AccessibleTreeServer() = default;

    // True while a client of the bus listens to the launcher's events, or
    // has just asked it something.
    [[nodiscard]] virtual bool listening() const = 0;

    // The description to serve from now on, and the window's client area on
    // the screen; its changes are sent as events soon after.
    virtual void publish(AccessibleScreen screen, AtkRectangle area) = 0;

    // The requests queued since the last call, oldest first.
    [[nodiscard]] virtual std::vector<AccessibleRequest> take_requests() = 0;

    // Whether a key listener is registered; offer_key is pointless without.
    [[nodiscard]] virtual bool has_key_listeners() const = 0;

    // Tells the key listeners of the key and waits for their answer: true
    // when one consumed it, nullopt when none answered within `bound`.
    [[nodiscard]] virtual std::optional<bool> offer_key(const AtkKey& key,
                                                        std::chrono::milliseconds bound) = 0;

    // The window gained or lost the system's keyboard focus; told as the
    // window's activate or deactivate, once per change.
    virtual void window_focus_changed(bool focused) = 0;
};

} // namespace moonvale::platform
