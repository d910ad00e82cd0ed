#pragma once

#include "launcher/screen/accessible_screen.hpp"

#include <atk/atk.h>
#include <string>

namespace moonvale::platform {

// What the ATK objects of the tree ask of the bridge that owns them. Called
// on the thread that serves the tree, the only one that touches its objects.
class AccessibleObjectOwner {
  public:
    // Queues what a client asked the launcher to do.
    virtual void request(AccessibleRequest::Kind kind, const std::string& id, std::string value) = 0;
    // The window's client area on the screen, in window units.
    [[nodiscard]] virtual AtkRectangle window_area() const = 0;
    // Whether the window has the system's keyboard focus.
    [[nodiscard]] virtual bool window_active() const = 0;
    [[nodiscard]] virtual int child_count() const = 0;
    // Borrowed; null out of range.
    [[nodiscard]] virtual AtkObject* child(int index) const = 0;

  protected:
    ~AccessibleObjectOwner() = default;
};

// The application object at the root of the tree (a new reference).
[[nodiscard]] AtkObject* new_application_object();

// The frame under the application (a new reference, which the application
// lists as its child until detach_window).
[[nodiscard]] AtkObject* new_window_object(AccessibleObjectOwner& owner, AtkObject* application);
void detach_window(AtkObject* application);

// An element's object under the window (a new reference): a component;
// labels and password fields add text, the player-name field editable text,
// buttons and the check box an action, the progress bar a value.
[[nodiscard]] AtkObject* new_element_object(AccessibleObjectOwner& owner, const AccessibleElement& element,
                                            int index, AtkObject* window);

// The element an object answers for, as last set (its role follows the
// element's: news is a notification).
[[nodiscard]] const AccessibleElement& element_of(AtkObject* object);
void set_element(AtkObject* object, const AccessibleElement& element);
void set_index_in_parent(AtkObject* object, int index);

// The signals atk-bridge hooks must exist, and their types be known by name,
// before it starts.
void register_object_types();

} // namespace moonvale::platform
