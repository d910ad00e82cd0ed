#pragma once

#include "launcher/screen/accessible_screen.hpp"
#include "platform/gl/uia_interfaces_windows.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace moonvale::platform::uia {

// An event the bridge raises after a publish: on the element `id`.
struct UiaEvent {
    std::string id;
    EVENTID event = 0;
    friend bool operator==(const UiaEvent&, const UiaEvent&) = default;
};

// The window's description as UI Automation's threads see it: the last
// published screen, read under a lock, and the requests their calls queue.
// The providers hold it by shared_ptr, so it outlives the bridge while a
// client still holds one of them; after close() every provider answers
// ELEMENT_NOT_AVAILABLE.
class UiaTree : public std::enable_shared_from_this<UiaTree> {
  public:
    // `window` is the window whose client area the bounds are relative to.
    explicit UiaTree(HWND window);

    // Frame loop's thread. Keeps the screen (with every value but a Text
    // field's dropped) and returns the events that tell what changed: focus
    // moved, or the message line or the status says something new.
    // `pixels_per_unit` turns window units into the screen's pixels.
    [[nodiscard]] std::vector<UiaEvent> publish(const AccessibleScreen& screen, float pixels_per_unit);
    [[nodiscard]] std::vector<AccessibleRequest> take_requests();
    void close();

    // New references (the caller releases them): the fragment root, and the
    // provider of one element (null when no element has that id).
    [[nodiscard]] IRawElementProviderSimple* new_root_provider();
    [[nodiscard]] IRawElementProviderSimple* new_element_provider(const std::string& id);

    // What the providers use; any thread.
    struct Found {
        AccessibleElement element;
        std::size_t index = 0;
    };
    [[nodiscard]] bool is_open() const;
    [[nodiscard]] HWND window() const { return m_window; }
    [[nodiscard]] std::string window_name() const;
    [[nodiscard]] bool find(const std::string& id, Found& found) const;
    // The id of the element at `index` in the screen's order; empty past the end.
    [[nodiscard]] std::string id_at(std::size_t index) const;
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] std::string focused_id() const;
    // The element's rectangle on the screen, in physical pixels.
    [[nodiscard]] UiaRect screen_rect(const Rect& bounds) const;
    // The first element whose rectangle holds the screen point; empty when none.
    [[nodiscard]] std::string id_at_point(double x, double y) const;
    // A small number that stays the element's for the tree's life.
    [[nodiscard]] int runtime_number(const std::string& id);
    void request(AccessibleRequest request);
    // `queued` is called, on the calling thread, after each request is
    // queued, until close().
    void on_request(std::function<void()> queued);

  private:
    HWND m_window;
    mutable std::mutex m_mutex;
    bool m_open = true;
    AccessibleScreen m_screen;
    float m_pixels_per_unit = 1;
    std::vector<AccessibleRequest> m_requests;
    std::function<void()> m_queued;
    std::map<std::string, int> m_runtime_numbers;
};

// The events that tell a client what changed between two descriptions:
// the focus moved (also onto the first description's focus), or the
// message line or the status says something new (not in the first one).
[[nodiscard]] std::vector<UiaEvent> accessible_events(const AccessibleScreen& before,
                                                      const AccessibleScreen& after);

} // namespace moonvale::platform::uia
