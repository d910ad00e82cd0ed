// The GObject types of the tree's ATK objects and the ATK interfaces they
// answer, from the element each object was last given.
#include "platform/gl/accessibility_bridge_objects_linux.hpp"

#include <algorithm>
#include <string>

// GObject's type and cast macros are C: old-style casts throughout.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wpedantic"

namespace moonvale::platform {
namespace {

// What an element's ATK object knows: the bridge it belongs to and the
// element as last published.
struct Node {
    // Borrowed, and null until new_element_object fills it in. The callbacks that ask the bridge
    // for something use it without a test, so an object must not reach a client before that.
    AccessibleObjectOwner* bridge = nullptr;
    // A copy, so the ATK callbacks answer without reaching back into the launcher's screen.
    // set_element replaces it whole.
    AccessibleElement element;
    // The place among the window's children. It is kept apart from the element because a kept
    // object can move while its element stays the same.
    int index = 0;
};

// Declared ahead because the C callbacks below need it before its definition near the end.
Node* node_of(gpointer object);

} // namespace
} // namespace moonvale::platform

using moonvale::AccessibleRequest;
using moonvale::AccessibleRole;
using moonvale::platform::AccessibleObjectOwner;
using moonvale::platform::Node;

extern "C" {

// The application object at the root of the tree, and the window under it.
struct MoonvaleAccessibleApp {
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent type, and the casts here rely on both having the same address.
    AtkObject parent;
    // Borrowed, with no reference held. detach_window has to clear it before the window's owner
    // lets go of the window.
    AtkObject* window;
};
struct MoonvaleAccessibleAppClass {
    AtkObjectClass parent_class;
};

struct MoonvaleAccessibleWindow {
    AtkObject parent;
    // Borrowed, so the owner must outlive the window's use. The window's callbacks dereference it
    // untested, and new_window_object sets it straight after creation.
    moonvale::platform::AccessibleObjectOwner* bridge;
};
struct MoonvaleAccessibleWindowClass {
    AtkObjectClass parent_class;
};

// An element: the base type answers as a component; labels and the
// password field add the text interface, the player-name field editable
// text, buttons and the check box an action, the progress bar a value.
struct MoonvaleAccessibleElement {
    AtkObject parent;
    // Owned: made in the instance init and deleted in finalize. It is a pointer because GObject
    // hands out raw zeroed memory and runs no C++ constructors, which the strings inside Node
    // need.
    Node* node;
};
struct MoonvaleAccessibleElementClass {
    AtkObjectClass parent_class;
};
using MoonvaleAccessibleText = MoonvaleAccessibleElement;
using MoonvaleAccessibleTextClass = MoonvaleAccessibleElementClass;
using MoonvaleAccessibleField = MoonvaleAccessibleElement;
using MoonvaleAccessibleFieldClass = MoonvaleAccessibleElementClass;
using MoonvaleAccessibleButton = MoonvaleAccessibleElement;
using MoonvaleAccessibleButtonClass = MoonvaleAccessibleElementClass;
using MoonvaleAccessibleProgress = MoonvaleAccessibleElement;
using MoonvaleAccessibleProgressClass = MoonvaleAccessibleElementClass;

} // extern "C"

using moonvale::platform::node_of;

extern "C" {

// The interface initialisers are declared here because the type macros below name them.
static void moonvale_component_init(AtkComponentIface* iface);
static void moonvale_text_init(AtkTextIface* iface);
static void moonvale_editable_init(AtkEditableTextIface* iface);
static void moonvale_action_init(AtkActionIface* iface);
static void moonvale_value_init(AtkValueIface* iface);
static void moonvale_window_component_init(AtkComponentIface* iface);
static void moonvale_window_window_init(AtkWindowIface* iface);

// Each macro generates a get_type function and a parent_class pointer, and expects matching
// class_init and init functions. Interfaces are inherited along the chain: the field type derives
// from the text type and that from the element type, so a field answers as component, text and
// editable text.
G_DEFINE_TYPE(MoonvaleAccessibleApp, moonvale_accessible_app, ATK_TYPE_OBJECT)
G_DEFINE_TYPE_WITH_CODE(MoonvaleAccessibleWindow, moonvale_accessible_window, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, moonvale_window_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, moonvale_window_window_init))
G_DEFINE_TYPE_WITH_CODE(MoonvaleAccessibleElement, moonvale_accessible_element, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, moonvale_component_init))
G_DEFINE_TYPE_WITH_CODE(MoonvaleAccessibleText, moonvale_accessible_text,
                        moonvale_accessible_element_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, moonvale_text_init))
G_DEFINE_TYPE_WITH_CODE(MoonvaleAccessibleField, moonvale_accessible_field,
                        moonvale_accessible_text_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT, moonvale_editable_init))
G_DEFINE_TYPE_WITH_CODE(MoonvaleAccessibleButton, moonvale_accessible_button,
                        moonvale_accessible_element_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, moonvale_action_init))
G_DEFINE_TYPE_WITH_CODE(MoonvaleAccessibleProgress, moonvale_accessible_progress,
                        moonvale_accessible_element_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, moonvale_value_init))

// --- the application ---------------------------------------------------------

static gint app_n_children(AtkObject* object) {
    return ((MoonvaleAccessibleApp*)object)->window != nullptr ? 1 : 0;
}

// ATK's ref_child hands the caller a reference of its own, hence the extra ref on the borrowed
// window. An index other than 0, or a detached window, gives null.
static AtkObject* app_ref_child(AtkObject* object, gint index) {
    AtkObject* window = ((MoonvaleAccessibleApp*)object)->window;
    return index == 0 && window != nullptr ? (AtkObject*)g_object_ref(window) : nullptr;
}

static void moonvale_accessible_app_class_init(MoonvaleAccessibleAppClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = app_n_children;
    atk->ref_child = app_ref_child;
}

static void moonvale_accessible_app_init(MoonvaleAccessibleApp* app) {
    app->window = nullptr;
}

// --- the window --------------------------------------------------------------

static gint window_n_children(AtkObject* object) {
    // The bridge is asked on each call and no count is kept here, so the answer follows the
    // bridge's list as it is replaced.
    return ((MoonvaleAccessibleWindow*)object)->bridge->child_count();
}

static AtkObject* window_ref_child(AtkObject* object, gint index) {
    // The bridge lends the child and returns null out of range. The reference the caller will
    // release is therefore added here, and just for a child that exists.
    AtkObject* child = ((MoonvaleAccessibleWindow*)object)->bridge->child(index);
    return child != nullptr ? (AtkObject*)g_object_ref(child) : nullptr;
}

// The application lists a single child, so the window's index is fixed.
static gint window_index_in_parent(AtkObject*) {
    return 0;
}

static AtkStateSet* window_ref_state_set(AtkObject* object) {
    // The parent class makes the set, and the reference it returns passes on to the caller. The
    // states below are added to that same set.
    AtkStateSet* states = ATK_OBJECT_CLASS(moonvale_accessible_window_parent_class)->ref_state_set(object);
    for (const AtkStateType state :
         {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING}) {
        atk_state_set_add_state(states, state);
    }
    // Read from the bridge at each query, so it agrees with the state that the activate and
    // deactivate signals are built from.
    if (((MoonvaleAccessibleWindow*)object)->bridge->window_active()) {
        atk_state_set_add_state(states, ATK_STATE_ACTIVE);
    }
    return states;
}

static void moonvale_accessible_window_class_init(MoonvaleAccessibleWindowClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = window_n_children;
    atk->ref_child = window_ref_child;
    atk->get_index_in_parent = window_index_in_parent;
    atk->ref_state_set = window_ref_state_set;
}

static void moonvale_accessible_window_init(MoonvaleAccessibleWindow* window) {
    window->bridge = nullptr;
}

// With a window area of 800 by 600 at (100, 50), screen coordinates give (100, 50, 800, 600), and
// any other coordinate type gives (0, 0, 800, 600).
static void window_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                               AtkCoordType coordinates) {
    const AtkRectangle area = ((MoonvaleAccessibleWindow*)component)->bridge->window_area();
    const bool on_screen = coordinates == ATK_XY_SCREEN;
    *x = on_screen ? area.x : 0;
    *y = on_screen ? area.y : 0;
    *width = area.width;
    *height = area.height;
}

static void moonvale_window_component_init(AtkComponentIface* iface) {
    iface->get_extents = window_get_extents;
}

// The window's activate and deactivate signals are the interface's own.
static void moonvale_window_window_init(AtkWindowIface*) {}

// --- every element -----------------------------------------------------------

static gint element_index_in_parent(AtkObject* object) {
    return node_of(object)->index;
}

static AtkStateSet* element_ref_state_set(AtkObject* object) {
    AtkStateSet* states = ATK_OBJECT_CLASS(moonvale_accessible_element_parent_class)->ref_state_set(object);
    const moonvale::AccessibleElement& element = node_of(object)->element;
    // Visible and showing are set without a test, because an element gets its object by being in a
    // published description.
    atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    atk_state_set_add_state(states, ATK_STATE_SHOWING);
    // Enabled and sensitive go together here, and the server announces them together too. Changing
    // one place without the other would make events and queries disagree.
    if (element.enabled) {
        atk_state_set_add_state(states, ATK_STATE_ENABLED);
        atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    }
    if (element.focusable) {
        atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    }
    if (element.focused) {
        atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    }
    // There is no default case, so a compiler's switch warning can point at this spot when a role
    // is added.
    switch (element.role) {
    case AccessibleRole::Text:
    case AccessibleRole::PasswordText:
        atk_state_set_add_state(states, ATK_STATE_EDITABLE);
        atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
        break;
    case AccessibleRole::CheckBox:
        // Checkable is set whatever the state, which lets a reader tell an unchecked box from
        // something that cannot be checked.
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
        if (element.checked) {
            atk_state_set_add_state(states, ATK_STATE_CHECKED);
        }
        break;
    case AccessibleRole::ProgressBar:
        // A negative fraction stands for progress of unknown extent. progress_value reports the
        // same element as 0, so this state is what tells it from a bar that has just begun.
        if (element.fraction < 0) {
            atk_state_set_add_state(states, ATK_STATE_INDETERMINATE);
        }
        break;
    case AccessibleRole::Label:
    case AccessibleRole::Button:
        break;
    }
    return states;
}

// News is a live region too (a message assertive, a status polite), for
// readers that follow those rather than notifications.
static AtkAttributeSet* element_get_attributes(AtkObject* object) {
    // The set is a GSList, for which null is the valid empty list. An element without news returns
    // just that.
    AtkAttributeSet* attributes = nullptr;
    if (node_of(object)->element.news != moonvale::AccessibleNews::None) {
        for (const char* name : {"live", "container-live"}) {
            // The structure and both strings come from GLib's allocator because the caller frees
            // the whole set with atk_attribute_set_free. A string literal or memory from new would
            // break there.
            auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
            attribute->name = g_strdup(name);
            attribute->value = g_strdup(
                node_of(object)->element.news == moonvale::AccessibleNews::Alert ? "assertive" : "polite");
            attributes = g_slist_prepend(attributes, attribute);
        }
    }
    return attributes;
}

// Runs when the last reference goes, which may be a client's and not the server's. The node goes
// first, since the parent's finalize has to be the last step on the instance.
static void element_finalize(GObject* object) {
    delete ((MoonvaleAccessibleElement*)object)->node;
    G_OBJECT_CLASS(moonvale_accessible_element_parent_class)->finalize(object);
}

// The derived types start from a copy of this class, so they share these callbacks and the
// finalizer. Their own class_init functions can stay empty for that reason.
static void moonvale_accessible_element_class_init(MoonvaleAccessibleElementClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_index_in_parent = element_index_in_parent;
    atk->ref_state_set = element_ref_state_set;
    atk->get_attributes = element_get_attributes;
    G_OBJECT_CLASS(klass)->finalize = element_finalize;
}

static void moonvale_accessible_element_init(MoonvaleAccessibleElement* element) {
    // GObject runs the base type's init before a derived type's, so every element type has its
    // node from the start, though with a null bridge.
    element->node = new Node;
}

static void element_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                                AtkCoordType coordinates) {
    const Node* node = node_of(component);
    // The bounds are relative to the window, and the window's origin is added for screen
    // coordinates alone. An element at x 20 in a window at x 100 answers 120 on the screen and 20
    // otherwise. The casts drop any fraction.
    const moonvale::Rect bounds = node->element.bounds;
    gint origin_x = 0;
    gint origin_y = 0;
    if (coordinates == ATK_XY_SCREEN) {
        const AtkRectangle area = node->bridge->window_area();
        origin_x = area.x;
        origin_y = area.y;
    }
    *x = origin_x + static_cast<gint>(bounds.x);
    *y = origin_y + static_cast<gint>(bounds.y);
    *width = static_cast<gint>(bounds.w);
    *height = static_cast<gint>(bounds.h);
}

// TRUE means that the request was queued, not that the focus has moved. The focused state changes
// when a later description says so.
static gboolean element_grab_focus(AtkComponent* component) {
    const Node* node = node_of(component);
    if (!node->element.focusable) {
        return FALSE;
    }
    node->bridge->request(AccessibleRequest::Kind::Focus, node->element.id, {});
    return TRUE;
}

static void moonvale_component_init(AtkComponentIface* iface) {
    iface->get_extents = element_get_extents;
    iface->grab_focus = element_grab_focus;
}

// --- text: a label's words, the player name, a password field's stars -------

static const std::string& shown_text(gpointer object) {
    const moonvale::AccessibleElement& element = node_of(object)->element;
    return element.role == AccessibleRole::Label ? element.name : element.value;
}

static gint text_character_count(AtkText* text) {
    const std::string& shown = shown_text(text);
    // ATK offsets count characters, not bytes: "José" takes 5 bytes in UTF-8 but counts as 4.
    return static_cast<gint>(g_utf8_strlen(shown.data(), static_cast<gssize>(shown.size())));
}

static gchar* text_get_text(AtkText* text, gint start, gint end) {
    const std::string& shown = shown_text(text);
    const gint count = text_character_count(text);
    // A negative end means the end of the text, and one too large is cut back. The end is settled
    // first because it is the upper bound for the start. With "Mira", (1, -1) gives "ira", and (6,
    // 2) becomes (2, 2), an empty string. The result is newly allocated and is the caller's to
    // free.
    if (end < 0 || end > count) {
        end = count;
    }
    start = std::clamp(start, 0, end);
    return g_utf8_substring(shown.c_str(), start, end);
}

static gunichar text_character_at(AtkText* text, gint offset) {
    // The test has to come first: g_utf8_offset_to_pointer steps forward without looking for the
    // end of the string. Out of range, the answer is the zero character.
    if (offset < 0 || offset >= text_character_count(text)) {
        return 0;
    }
    return g_utf8_get_char(g_utf8_offset_to_pointer(shown_text(text).c_str(), offset));
}

static gint text_caret_offset(AtkText* text) {
    // The caret of a field stays at the end of its text.
    return node_of(text)->element.role == AccessibleRole::Label ? 0 : text_character_count(text);
}

// Characters, words, sentences and lines: the shown text is one line of
// words, so every unit larger than a character is the whole text.
static gchar* text_string_at(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                             gint* end) {
    // For a text of 4 characters, the character unit at offset 2 gives the range 2 to 3, and at
    // offset 4 the empty range 4 to 4. The range is written out first and then used to fetch the
    // text, so the two match.
    const gint count = text_character_count(text);
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = std::clamp(offset, 0, count);
        *end = std::min(*start + 1, count);
    } else {
        *start = 0;
        *end = count;
    }
    return text_get_text(text, *start, *end);
}

static gchar* text_at_offset(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
    // The older boundary call is mapped onto the granularity one. Every boundary but the character
    // becomes the line, which text_string_at answers with the whole text.
    return text_string_at(text, offset,
                          boundary == ATK_TEXT_BOUNDARY_CHAR ? ATK_TEXT_GRANULARITY_CHAR
                                                             : ATK_TEXT_GRANULARITY_LINE,
                          start, end);
}

static void moonvale_text_init(AtkTextIface* iface) {
    iface->get_text = text_get_text;
    iface->get_character_count = text_character_count;
    iface->get_character_at_offset = text_character_at;
    iface->get_caret_offset = text_caret_offset;
    iface->get_string_at_offset = text_string_at;
    iface->get_text_at_offset = text_at_offset;
}

// The type macro requires these functions even when empty. What this type adds comes through its
// interface, and the rest is inherited from the element.
static void moonvale_accessible_text_class_init(MoonvaleAccessibleTextClass*) {}
static void moonvale_accessible_text_init(MoonvaleAccessibleText*) {}

static void field_set_text_contents(AtkEditableText* text, const gchar* contents) {
    // The node is left as it is: the new value goes to the launcher as a request, and a client
    // reading the text right away still gets the old one. Null contents count as empty, because a
    // std::string cannot be built from null.
    const Node* node = node_of(text);
    node->bridge->request(AccessibleRequest::Kind::SetValue, node->element.id,
                          contents != nullptr ? contents : "");
}

static void moonvale_editable_init(AtkEditableTextIface* iface) {
    iface->set_text_contents = field_set_text_contents;
}

static void moonvale_accessible_field_class_init(MoonvaleAccessibleFieldClass*) {}
static void moonvale_accessible_field_init(MoonvaleAccessibleField*) {}

// --- actions: a button's press, the check box's toggle -----------------------

static gint action_count(AtkAction*) {
    // One action, at index 0. action_name and action_do refuse other indexes, so the three must
    // change together.
    return 1;
}

static const gchar* action_name(AtkAction* action, gint index) {
    if (index != 0) {
        return nullptr;
    }
    return node_of(action)->element.role == AccessibleRole::CheckBox ? "toggle" : "press";
}

static gboolean action_do(AtkAction* action, gint index) {
    const Node* node = node_of(action);
    // Nothing is queued for a wrong index or a disabled element, and FALSE tells the client so.
    // TRUE means queued, as with the focus request.
    if (index != 0 || !node->element.enabled) {
        return FALSE;
    }
    node->bridge->request(AccessibleRequest::Kind::Activate, node->element.id, {});
    return TRUE;
}

static void moonvale_action_init(AtkActionIface* iface) {
    iface->get_n_actions = action_count;
    iface->get_name = action_name;
    iface->do_action = action_do;
}

static void moonvale_accessible_button_class_init(MoonvaleAccessibleButtonClass*) {}
static void moonvale_accessible_button_init(MoonvaleAccessibleButton*) {}

// --- the progress: the share done, 0 to 1 ------------------------------------

static double progress_value(gpointer object) {
    // The negative fraction of an indeterminate bar becomes 0, which keeps it from falling below
    // the stated minimum: -1 gives 0.0, and 0.25 stays 0.25.
    return std::max(0.0, static_cast<double>(node_of(object)->element.fraction));
}

static void progress_value_and_text(AtkValue* value, gdouble* current, gchar** text) {
    *current = progress_value(value);
    // The caller may pass null when it wants no text. Otherwise the pointer is cleared, so that it
    // does not read an unset one.
    if (text != nullptr) {
        *text = nullptr;
    }
}

static AtkRange* progress_range(AtkValue*) {
    return atk_range_new(0.0, 1.0, nullptr);
}

static void progress_current(AtkValue* value, GValue* out) {
    // The value has to be given its type before a double can be stored in it. The minimum and
    // maximum below do the same.
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, progress_value(value));
}

static void progress_minimum(AtkValue*, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, 0.0);
}

static void progress_maximum(AtkValue*, GValue* out) {
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, 1.0);
}

// Both the newer calls, value with text and range, and the older GValue ones are filled in, so
// clients of either kind get the same numbers.
static void moonvale_value_init(AtkValueIface* iface) {
    iface->get_value_and_text = progress_value_and_text;
    iface->get_range = progress_range;
    iface->get_current_value = progress_current;
    iface->get_minimum_value = progress_minimum;
    iface->get_maximum_value = progress_maximum;
}

static void moonvale_accessible_progress_class_init(MoonvaleAccessibleProgressClass*) {}
static void moonvale_accessible_progress_init(MoonvaleAccessibleProgress*) {}

} // extern "C"

namespace moonvale::platform {
namespace {

Node* node_of(gpointer object) {
    // Valid for the element type and those derived from it, which share one layout. An application
    // or window object has a different pointer in this place and must not be passed.
    return ((MoonvaleAccessibleElement*)object)->node;
}

// News is told as a notification: what screen readers speak when it shows.
AtkRole atk_role_of(const AccessibleElement& element) {
    // News comes before the role, so a label carrying news is a notification. element_type looks
    // at the role alone, and such a label still has the text interface.
    if (element.news != AccessibleNews::None) {
        return ATK_ROLE_NOTIFICATION;
    }
    switch (element.role) {
    case AccessibleRole::Label:
        return ATK_ROLE_LABEL;
    case AccessibleRole::Text:
        return ATK_ROLE_TEXT;
    case AccessibleRole::PasswordText:
        return ATK_ROLE_PASSWORD_TEXT;
    case AccessibleRole::Button:
        return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::CheckBox:
        return ATK_ROLE_CHECK_BOX;
    case AccessibleRole::ProgressBar:
        return ATK_ROLE_PROGRESS_BAR;
    }
    return ATK_ROLE_UNKNOWN;
}

// The type, and with it the set of interfaces, is fixed when the object is made. set_element can
// change the ATK role later but not this. A password field gets the text type and so offers no
// call to set its contents.
GType element_type(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::Label:
    case AccessibleRole::PasswordText:
        return moonvale_accessible_text_get_type();
    case AccessibleRole::Text:
        return moonvale_accessible_field_get_type();
    case AccessibleRole::Button:
    case AccessibleRole::CheckBox:
        return moonvale_accessible_button_get_type();
    case AccessibleRole::ProgressBar:
        return moonvale_accessible_progress_get_type();
    }
    return moonvale_accessible_element_get_type();
}

} // namespace

AtkObject* new_application_object() {
    AtkObject* app = ATK_OBJECT(g_object_new(moonvale_accessible_app_get_type(), nullptr));
    atk_object_set_role(app, ATK_ROLE_APPLICATION);
    atk_object_set_name(app, "Moonvale Duels");
    return app;
}

AtkObject* new_window_object(AccessibleObjectOwner& owner, AtkObject* application) {
    auto* window =
        static_cast<MoonvaleAccessibleWindow*>(g_object_new(moonvale_accessible_window_get_type(), nullptr));
    // Set before the object is given its role and parent, since the window's callbacks need it.
    window->bridge = &owner;
    AtkObject* object = ATK_OBJECT(window);
    atk_object_set_role(object, ATK_ROLE_FRAME);
    // ATK takes a reference on the parent here. The application's pointer back to the window is a
    // plain one, so the two do not keep each other alive.
    atk_object_set_parent(object, application);
    ((MoonvaleAccessibleApp*)application)->window = object;
    return object;
}

void detach_window(AtkObject* application) {
    ((MoonvaleAccessibleApp*)application)->window = nullptr;
}

AtkObject* new_element_object(AccessibleObjectOwner& owner, const AccessibleElement& element, int index,
                              AtkObject* window) {
    AtkObject* object = ATK_OBJECT(g_object_new(element_type(element.role), nullptr));
    Node* node = node_of(object);
    // The node is filled before the ATK setters run, because these can notify listeners, who may
    // read the object back.
    node->bridge = &owner;
    node->element = element;
    node->index = index;
    atk_object_set_role(object, atk_role_of(element));
    atk_object_set_accessible_id(object, element.id.c_str());
    atk_object_set_name(object, element.name.c_str());
    atk_object_set_parent(object, window);
    return object;
}

const AccessibleElement& element_of(AtkObject* object) {
    return node_of(object)->element;
}

void set_element(AtkObject* object, const AccessibleElement& element) {
    // The name is not passed to ATK here; the server does that when it sends a name event. The
    // role is, when it differs: a label that becomes news goes from label to notification.
    const AtkRole role = atk_role_of(element);
    node_of(object)->element = element;
    if (atk_object_get_role(object) != role) {
        atk_object_set_role(object, role);
    }
}

void set_index_in_parent(AtkObject* object, int index) {
    node_of(object)->index = index;
}

void register_object_types() {
    // Taking a class or interface reference runs its initialiser, which is what creates the
    // signals. The references are not given back, so the types stay loaded.
    g_type_class_ref(ATK_TYPE_OBJECT);
    for (const GType iface : {ATK_TYPE_COMPONENT, ATK_TYPE_TEXT, ATK_TYPE_EDITABLE_TEXT, ATK_TYPE_ACTION,
                              ATK_TYPE_VALUE, ATK_TYPE_WINDOW}) {
        g_type_default_interface_ref(iface);
    }
}

} // namespace moonvale::platform
