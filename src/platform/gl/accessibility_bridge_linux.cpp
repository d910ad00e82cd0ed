// The launcher's description served to AT-SPI: an ATK object tree (the
// application, its window, one object per element) that atk-bridge puts on
// the accessibility bus. ATK is single-threaded: the bridge's D-Bus traffic
// is dispatched by GLib's default main context, which only take_requests
// iterates, without blocking, once a frame on the frame loop's thread. A
// screen reader's questions are answered from the description last
// published; what it asks the launcher to do is queued as requests.
#define GLFW_INCLUDE_NONE
#include "platform/gl/accessibility_bridge.hpp"

#include <GLFW/glfw3.h>
#include <algorithm>
#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

// GObject's type and cast macros are C: old-style casts throughout.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wpedantic"

namespace moonvale::platform {
namespace {

class LinuxAccessibilityBridge;

// What an element's ATK object knows: the bridge it belongs to and the
// element as last published.
struct Node {
    LinuxAccessibilityBridge* bridge = nullptr;
    AccessibleElement element;
    int index = 0;
    float told_fraction = -1; // a progress bar's value in its last event
};

// The least change of a progress value that is sent as an event.
constexpr float VALUE_STEP = 0.01f;

} // namespace
} // namespace moonvale::platform

using moonvale::AccessibleRequest;
using moonvale::AccessibleRole;
using moonvale::platform::Node;

extern "C" {

// The application object at the root of the tree, and the window under it.
struct MoonvaleAccessibleApp {
    AtkObject parent;
    AtkObject* window;
};
struct MoonvaleAccessibleAppClass {
    AtkObjectClass parent_class;
};

struct MoonvaleAccessibleWindow {
    AtkObject parent;
    moonvale::platform::LinuxAccessibilityBridge* bridge;
};
struct MoonvaleAccessibleWindowClass {
    AtkObjectClass parent_class;
};

// An element: the base type answers as a component; labels and the
// password field add the text interface, the player-name field editable
// text, buttons and the check box an action, the progress bar a value.
struct MoonvaleAccessibleElement {
    AtkObject parent;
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

namespace moonvale::platform {
namespace {

// The root the ATK utility hands atk-bridge; one window at a time.
AtkObject* g_root = nullptr;

class LinuxAccessibilityBridge final : public AccessibilityBridge {
  public:
    explicit LinuxAccessibilityBridge(GLFWwindow* window);
    ~LinuxAccessibilityBridge() override;
    LinuxAccessibilityBridge(const LinuxAccessibilityBridge&) = delete;
    LinuxAccessibilityBridge& operator=(const LinuxAccessibilityBridge&) = delete;

    [[nodiscard]] bool start();

    bool active() const override { return m_started; }
    // Clients are answered in take_requests, once per pass of the frame loop.
    double longest_wait() const override { return 1.0 / 60.0; }
    void publish(const AccessibleScreen& screen) override;
    std::vector<AccessibleRequest> take_requests() override;

    void request(AccessibleRequest::Kind kind, const std::string& id, std::string value = {}) {
        m_requests.push_back(AccessibleRequest{kind, id, std::move(value)});
    }

    // The window's client area on the screen, in window units.
    [[nodiscard]] AtkRectangle window_area() const;

    [[nodiscard]] int child_count() const { return static_cast<int>(m_children.size()); }
    [[nodiscard]] AtkObject* child(int index) const {
        return index >= 0 && index < child_count() ? m_children[static_cast<std::size_t>(index)] : nullptr;
    }
    [[nodiscard]] AtkObject* window_object() const { return m_window; }

  private:
    void update(AtkObject* object, const AccessibleElement& before, const AccessibleElement& now);

    GLFWwindow* m_glfw;
    AtkObject* m_app = nullptr;
    AtkObject* m_window = nullptr;
    std::vector<AtkObject*> m_children; // references held, in description order
    AccessibleScreen m_screen;
    std::vector<AccessibleRequest> m_requests;
    bool m_started = false;
};

Node* node_of(gpointer object);

// The texts a screen reader speaks when they change, wherever the focus is.
bool is_live(const AccessibleElement& element) {
    return element.news != AccessibleNews::None;
}

} // namespace
} // namespace moonvale::platform

using moonvale::platform::node_of;

extern "C" {

static void moonvale_component_init(AtkComponentIface* iface);
static void moonvale_text_init(AtkTextIface* iface);
static void moonvale_editable_init(AtkEditableTextIface* iface);
static void moonvale_action_init(AtkActionIface* iface);
static void moonvale_value_init(AtkValueIface* iface);
static void moonvale_window_component_init(AtkComponentIface* iface);

G_DEFINE_TYPE(MoonvaleAccessibleApp, moonvale_accessible_app, ATK_TYPE_OBJECT)
G_DEFINE_TYPE_WITH_CODE(MoonvaleAccessibleWindow, moonvale_accessible_window, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, moonvale_window_component_init))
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
    return ((MoonvaleAccessibleWindow*)object)->bridge->child_count();
}

static AtkObject* window_ref_child(AtkObject* object, gint index) {
    AtkObject* child = ((MoonvaleAccessibleWindow*)object)->bridge->child(index);
    return child != nullptr ? (AtkObject*)g_object_ref(child) : nullptr;
}

static gint window_index_in_parent(AtkObject*) {
    return 0;
}

static AtkStateSet* window_ref_state_set(AtkObject* object) {
    AtkStateSet* states = ATK_OBJECT_CLASS(moonvale_accessible_window_parent_class)->ref_state_set(object);
    for (const AtkStateType state :
         {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_ACTIVE}) {
        atk_state_set_add_state(states, state);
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

// --- every element -----------------------------------------------------------

static gint element_index_in_parent(AtkObject* object) {
    return node_of(object)->index;
}

static AtkStateSet* element_ref_state_set(AtkObject* object) {
    AtkStateSet* states = ATK_OBJECT_CLASS(moonvale_accessible_element_parent_class)->ref_state_set(object);
    const moonvale::AccessibleElement& element = node_of(object)->element;
    atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    atk_state_set_add_state(states, ATK_STATE_SHOWING);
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
    switch (element.role) {
    case AccessibleRole::Text:
    case AccessibleRole::PasswordText:
        atk_state_set_add_state(states, ATK_STATE_EDITABLE);
        atk_state_set_add_state(states, ATK_STATE_SINGLE_LINE);
        break;
    case AccessibleRole::CheckBox:
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
        if (element.checked) {
            atk_state_set_add_state(states, ATK_STATE_CHECKED);
        }
        break;
    case AccessibleRole::ProgressBar:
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

// The message line and the status are live regions: a screen reader speaks
// their changes without the focus moving there.
static AtkAttributeSet* element_get_attributes(AtkObject* object) {
    AtkAttributeSet* attributes = nullptr;
    if (moonvale::platform::is_live(node_of(object)->element)) {
        for (const char* name : {"live", "container-live"}) {
            auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
            attribute->name = g_strdup(name);
            attribute->value = g_strdup("polite");
            attributes = g_slist_prepend(attributes, attribute);
        }
    }
    return attributes;
}

static void element_finalize(GObject* object) {
    delete ((MoonvaleAccessibleElement*)object)->node;
    G_OBJECT_CLASS(moonvale_accessible_element_parent_class)->finalize(object);
}

static void moonvale_accessible_element_class_init(MoonvaleAccessibleElementClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_index_in_parent = element_index_in_parent;
    atk->ref_state_set = element_ref_state_set;
    atk->get_attributes = element_get_attributes;
    G_OBJECT_CLASS(klass)->finalize = element_finalize;
}

static void moonvale_accessible_element_init(MoonvaleAccessibleElement* element) {
    element->node = new Node;
}

static void element_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                                AtkCoordType coordinates) {
    const Node* node = node_of(component);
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

static gboolean element_grab_focus(AtkComponent* component) {
    const Node* node = node_of(component);
    if (!node->element.focusable) {
        return FALSE;
    }
    node->bridge->request(AccessibleRequest::Kind::Focus, node->element.id);
    return TRUE;
}

static void moonvale_component_init(AtkComponentIface* iface) {
    iface->get_extents = element_get_extents;
    iface->grab_focus = element_grab_focus;
}

// --- text: a label's words, the player name; a password field's is empty ----

static const std::string& shown_text(gpointer object) {
    const moonvale::AccessibleElement& element = node_of(object)->element;
    return element.role == AccessibleRole::Label ? element.name : element.value;
}

static gint text_character_count(AtkText* text) {
    const std::string& shown = shown_text(text);
    return static_cast<gint>(g_utf8_strlen(shown.data(), static_cast<gssize>(shown.size())));
}

static gchar* text_get_text(AtkText* text, gint start, gint end) {
    const std::string& shown = shown_text(text);
    const gint count = text_character_count(text);
    if (end < 0 || end > count) {
        end = count;
    }
    start = std::clamp(start, 0, end);
    return g_utf8_substring(shown.c_str(), start, end);
}

static gunichar text_character_at(AtkText* text, gint offset) {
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

static void moonvale_accessible_text_class_init(MoonvaleAccessibleTextClass*) {}
static void moonvale_accessible_text_init(MoonvaleAccessibleText*) {}

static void field_set_text_contents(AtkEditableText* text, const gchar* contents) {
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
    if (index != 0 || !node->element.enabled) {
        return FALSE;
    }
    node->bridge->request(AccessibleRequest::Kind::Activate, node->element.id);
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
    return std::max(0.0, static_cast<double>(node_of(object)->element.fraction));
}

static void progress_value_and_text(AtkValue* value, gdouble* current, gchar** text) {
    *current = progress_value(value);
    if (text != nullptr) {
        *text = nullptr;
    }
}

static AtkRange* progress_range(AtkValue*) {
    return atk_range_new(0.0, 1.0, nullptr);
}

static void progress_current(AtkValue* value, GValue* out) {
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
    return ((MoonvaleAccessibleElement*)object)->node;
}

// --- the ATK utility: the root, and global event listeners as emission hooks -

struct Listener {
    guint signal = 0;
    gulong hook = 0;
};
std::vector<Listener> g_listeners; // listener id - 1 is the index

// atk-bridge listens to "Toolkit:AtkType:signal" events, for example
// "Gtk:AtkObject:state-change": each becomes an emission hook on that
// signal of that type. Event kinds without a type here ("window:create")
// are not sent.
guint add_global_event_listener(GSignalEmissionHook listener, const gchar* event_type) {
    gchar** parts = g_strsplit(event_type, ":", 3);
    guint id = 0;
    if (g_strv_length(parts) == 3) {
        const GType type = g_type_from_name(parts[1]);
        if (type != 0) {
            const guint signal = g_signal_lookup(parts[2], type);
            if (signal != 0) {
                const gulong hook =
                    g_signal_add_emission_hook(signal, 0, listener, g_strdup(event_type), g_free);
                g_listeners.push_back(Listener{signal, hook});
                id = static_cast<guint>(g_listeners.size());
            }
        }
    }
    g_strfreev(parts);
    return id;
}

void remove_global_event_listener(guint id) {
    if (id == 0 || id > g_listeners.size()) {
        return;
    }
    Listener& listener = g_listeners[id - 1];
    if (listener.hook != 0) {
        g_signal_remove_emission_hook(listener.signal, listener.hook);
        listener.hook = 0;
    }
}

AtkObject* get_root() {
    return g_root;
}

const gchar* toolkit_name() {
    return "Moonvale";
}

const gchar* toolkit_version() {
    return "1.0";
}

void install_atk_utility() {
    auto* utility = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    utility->add_global_event_listener = add_global_event_listener;
    utility->remove_global_event_listener = remove_global_event_listener;
    utility->get_root = get_root;
    utility->get_toolkit_name = toolkit_name;
    utility->get_toolkit_version = toolkit_version;
    // The signals atk-bridge hooks must exist, and their types be known by name.
    g_type_class_ref(ATK_TYPE_OBJECT);
    for (const GType iface :
         {ATK_TYPE_COMPONENT, ATK_TYPE_TEXT, ATK_TYPE_EDITABLE_TEXT, ATK_TYPE_ACTION, ATK_TYPE_VALUE}) {
        g_type_default_interface_ref(iface);
    }
}

// Whether a session or accessibility bus is named where D-Bus looks for one,
// so that finding it starts no bus of its own (D-Bus would otherwise try
// launching a session bus for the display).
bool accessibility_bus_may_exist() {
    const char* no_bridge = std::getenv("NO_AT_BRIDGE");
    if (no_bridge != nullptr && std::string(no_bridge) == "1") {
        return false;
    }
    if (std::getenv("AT_SPI_BUS_ADDRESS") != nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    return runtime != nullptr && ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

AtkRole atk_role(AccessibleRole role) {
    switch (role) {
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

gint character_count(const std::string& text) {
    return static_cast<gint>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

// A text that was replaced: removed whole, then inserted whole.
void emit_text_replaced(AtkObject* object, const std::string& before, const std::string& now) {
    if (!before.empty()) {
        g_signal_emit_by_name(object, "text-remove", 0, character_count(before), before.c_str());
    }
    if (!now.empty()) {
        g_signal_emit_by_name(object, "text-insert", 0, character_count(now), now.c_str());
    }
}

LinuxAccessibilityBridge::LinuxAccessibilityBridge(GLFWwindow* window) : m_glfw(window) {}

bool LinuxAccessibilityBridge::start() {
    install_atk_utility();
    // The bridge finds the same bus through the same call, which keeps it.
    if (atspi_get_a11y_bus() == nullptr) {
        return false;
    }
    m_app = ATK_OBJECT(g_object_new(moonvale_accessible_app_get_type(), nullptr));
    atk_object_set_role(m_app, ATK_ROLE_APPLICATION);
    atk_object_set_name(m_app, "Moonvale Duels");
    auto* window =
        static_cast<MoonvaleAccessibleWindow*>(g_object_new(moonvale_accessible_window_get_type(), nullptr));
    window->bridge = this;
    m_window = ATK_OBJECT(window);
    atk_object_set_role(m_window, ATK_ROLE_FRAME);
    atk_object_set_parent(m_window, m_app);
    ((MoonvaleAccessibleApp*)m_app)->window = m_window;
    g_root = m_app;
    m_started = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    return m_started;
}

LinuxAccessibilityBridge::~LinuxAccessibilityBridge() {
    if (m_started) {
        atk_bridge_adaptor_cleanup();
    }
    g_root = nullptr;
    for (AtkObject* child : m_children) {
        g_object_unref(child);
    }
    if (m_app != nullptr) {
        ((MoonvaleAccessibleApp*)m_app)->window = nullptr;
        g_object_unref(m_app);
    }
    if (m_window != nullptr) {
        g_object_unref(m_window);
    }
}

AtkRectangle LinuxAccessibilityBridge::window_area() const {
    AtkRectangle area{0, 0, 0, 0};
    glfwGetWindowPos(m_glfw, &area.x, &area.y);
    glfwGetWindowSize(m_glfw, &area.width, &area.height);
    return area;
}

void LinuxAccessibilityBridge::publish(const AccessibleScreen& screen) {
    if (screen == m_screen) {
        return;
    }
    if (screen.window_name != m_screen.window_name) {
        atk_object_set_name(m_window, screen.window_name.c_str());
    }
    // Elements keep their objects from frame to frame by id, so a change of
    // state or text is an event of the object a screen reader already has.
    std::vector<AtkObject*> kept(m_children.size(), nullptr);
    std::vector<AtkObject*> children;
    std::vector<int> added;
    for (const AccessibleElement& element : screen.elements) {
        AtkObject* object = nullptr;
        for (std::size_t k = 0; k < m_children.size(); ++k) {
            const AccessibleElement& old = node_of(m_children[k])->element;
            if (kept[k] == nullptr && old.id == element.id && old.role == element.role) {
                object = kept[k] = m_children[k];
                break;
            }
        }
        const int index = static_cast<int>(children.size());
        if (object == nullptr) {
            object = ATK_OBJECT(g_object_new(element_type(element.role), nullptr));
            Node* node = node_of(object);
            node->bridge = this;
            node->element = element;
            node->index = index;
            atk_object_set_role(object, atk_role(element.role));
            atk_object_set_accessible_id(object, element.id.c_str());
            atk_object_set_name(object, element.name.c_str());
            atk_object_set_parent(object, m_window);
            added.push_back(index);
        } else {
            node_of(object)->index = index;
        }
        children.push_back(object);
    }
    std::vector<AtkObject*> removed;
    for (std::size_t k = 0; k < m_children.size(); ++k) {
        if (kept[k] == nullptr) {
            removed.push_back(m_children[k]);
            g_signal_emit_by_name(m_window, "children-changed::remove", static_cast<guint>(k), m_children[k]);
        }
    }
    std::vector<AccessibleElement> before;
    for (AtkObject* child : children) {
        before.push_back(node_of(child)->element);
    }
    // An element that arrives with the focus takes it, as one that had it;
    // a live text that arrives (the message line back on the form, a job's
    // status) is spoken as a change from nothing.
    for (const int index : added) {
        AccessibleElement& arrived = before[static_cast<std::size_t>(index)];
        arrived.focused = false;
        if (is_live(arrived)) {
            arrived.name.clear();
        }
    }
    m_children = std::move(children);
    for (AtkObject* object : removed) {
        g_object_unref(object);
    }
    for (const int index : added) {
        g_signal_emit_by_name(m_window, "children-changed::add", static_cast<guint>(index),
                              m_children[static_cast<std::size_t>(index)]);
    }
    for (std::size_t k = 0; k < m_children.size(); ++k) {
        update(m_children[k], before[k], screen.elements[k]);
    }
    m_screen = screen;
}

// Tells atk-bridge what changed on one element, after the element holds its
// new state (the bridge reads it back while it sends the event).
void LinuxAccessibilityBridge::update(AtkObject* object, const AccessibleElement& before,
                                      const AccessibleElement& now) {
    node_of(object)->element = now;
    if (now.name != before.name) {
        atk_object_set_name(object, now.name.c_str());
        if (now.role == AccessibleRole::Label) {
            emit_text_replaced(object, before.name, now.name);
        }
    }
    // A password field's value is always empty: no text event ever leaves it.
    if (now.value != before.value && now.role == AccessibleRole::Text) {
        emit_text_replaced(object, before.value, now.value);
        g_signal_emit_by_name(object, "text-caret-moved", character_count(now.value));
    }
    if (now.enabled != before.enabled) {
        atk_object_notify_state_change(object, ATK_STATE_ENABLED, now.enabled);
        atk_object_notify_state_change(object, ATK_STATE_SENSITIVE, now.enabled);
    }
    if (now.checked != before.checked) {
        atk_object_notify_state_change(object, ATK_STATE_CHECKED, now.checked);
    }
    if ((now.fraction < 0) != (before.fraction < 0)) {
        atk_object_notify_state_change(object, ATK_STATE_INDETERMINATE, now.fraction < 0);
    }
    // The value is told in steps of a hundredth (and at its end): a screen
    // reader speaks no finer, and a download moves a little every frame.
    if (now.role == AccessibleRole::ProgressBar && now.fraction != before.fraction) {
        Node* node = node_of(object);
        if (std::abs(now.fraction - node->told_fraction) >= VALUE_STEP || now.fraction >= 1.0f ||
            now.fraction < 0.0f) {
            node->told_fraction = now.fraction;
            g_object_notify(G_OBJECT(object), "accessible-value");
            const gdouble value = std::max(0.0, static_cast<double>(now.fraction));
            g_signal_emit_by_name(object, "value-changed", value, nullptr);
        }
    }
    if (now.focused != before.focused) {
        atk_object_notify_state_change(object, ATK_STATE_FOCUSED, now.focused);
    }
}

std::vector<AccessibleRequest> LinuxAccessibilityBridge::take_requests() {
    // What the accessibility bus asked since the last frame, answered now;
    // bounded, so a flood of questions cannot hold a frame up for long.
    constexpr int MOST_DISPATCHES = 64;
    for (int k = 0; k < MOST_DISPATCHES && g_main_context_iteration(nullptr, FALSE); ++k) {
    }
    return std::exchange(m_requests, {});
}

} // namespace

std::unique_ptr<AccessibilityBridge> open_accessibility_bridge(GLFWwindow* window) {
    if (window == nullptr || !accessibility_bus_may_exist()) {
        return nullptr;
    }
    auto bridge = std::make_unique<LinuxAccessibilityBridge>(window);
    if (!bridge->start()) {
        return nullptr;
    }
    return bridge;
}

} // namespace moonvale::platform
