#pragma once

#include "launcher/screen/accessible_screen.hpp"
#include "platform/gl/uia_interfaces_windows.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace moonvale::platform::uia {

// An event the bridge raises, on the element `id`: the focus moved there
// (FOCUS_CHANGED_EVENT), or the element says something new
// (NOTIFICATION_EVENT: `text`, of `kind`, queued by the reader as
// `processing`), told as the element's live-region change where the system
// has no notifications.
struct UiaEvent {
    UiaEvent(std::string on, EVENTID raised) : id(std::move(on)), event(raised) {}
    UiaEvent(std::string on, std::string said, NotificationKind of, NotificationProcessing queued)
        : id(std::move(on)), event(NOTIFICATION_EVENT), text(std::move(said)), kind(of), processing(queued) {}

    std::string id;
    EVENTID event = 0;
    std::string text;
    NotificationKind kind = NOTIFICATION_OTHER;
    NotificationProcessing processing = PROCESSING_ALL;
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

    // Frame loop's thread. Keeps the screen as a reader sees it
    // (reader_screen) and returns the events that tell what changed
    // (accessible_events; focus events only while the window has the
    // focus). `pixels_per_unit` turns window units into the screen's pixels.
    [[nodiscard]] std::vector<UiaEvent> publish(const AccessibleScreen& screen, float pixels_per_unit);
    // Frame loop's thread. The window gained or lost the keyboard focus (a
    // new tree's window has none): no element has it while the window has
    // not. Returns the focus event of the element that has it again.
    [[nodiscard]] std::vector<UiaEvent> window_focus_changed(bool focused);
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
    // `found.element.focused` is true only while the window has the focus.
    [[nodiscard]] HWND window() const { return m_window; }
    [[nodiscard]] std::string window_name() const;
    [[nodiscard]] bool find(const std::string& id, Found& found) const;
    // The id of the element at `index` in the screen's order; empty past the end.
    [[nodiscard]] std::string id_at(std::size_t index) const;
    [[nodiscard]] std::size_t size() const;
    // Empty while the window does not have the focus.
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
    bool m_window_focused = false;
    AccessibleScreen m_screen;
    float m_pixels_per_unit = 1;
    std::vector<AccessibleRequest> m_requests;
    std::function<void()> m_queued;
    std::map<std::string, int> m_runtime_numbers;
};

// The screen as a reader is told it: values only where the screen shows
// them (a Text field's characters, a password field's stars; anything else
// a description carried there is dropped), and, while no element has the
// focus (a job runs), the focus on the progress bar, else on the job's
// status (focusable then), so that it never rests on nothing.
[[nodiscard]] AccessibleScreen reader_screen(const AccessibleScreen& screen);

// The events that tell a client what changed between two reader screens:
// the focus moved (also onto the first screen's focus); an element that is
// news says something new (not in the first screen, never a text the focus
// event of the same change speaks already). A message that comes as a job
// ends (the status gone) is its completion.
[[nodiscard]] std::vector<UiaEvent> accessible_events(const AccessibleScreen& before,
                                                      const AccessibleScreen& after);

// Raises the events for the tree's current elements through `library`
// while clients listen: news as a notification where the library has the
// event, else as the element's live-region change. Frame loop's thread.
void raise_events(const UiaLibrary& library, UiaTree& tree, const std::vector<UiaEvent>& events);

} // namespace moonvale::platform::uia
