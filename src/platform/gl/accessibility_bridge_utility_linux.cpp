// The ATK utility: the root, and global event listeners as emission hooks.
#include "platform/gl/accessibility_bridge_utility_linux.hpp"

#include "platform/gl/accessibility_bridge_objects_linux.hpp"

#include <atomic>
#include <vector>

namespace moonvale::platform {
namespace {

AtkObject* g_root = nullptr;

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

struct KeyListener {
    AtkKeySnoopFunc function = nullptr;
    gpointer data = nullptr;
};
std::vector<KeyListener> g_key_listeners; // listener id - 1 is the index; removed ones are null
std::atomic<int> g_key_listener_count{0};

guint add_key_event_listener(AtkKeySnoopFunc listener, gpointer data) {
    g_key_listeners.push_back(KeyListener{listener, data});
    g_key_listener_count.fetch_add(1);
    return static_cast<guint>(g_key_listeners.size());
}

void remove_key_event_listener(guint id) {
    if (id == 0 || id > g_key_listeners.size() || g_key_listeners[id - 1].function == nullptr) {
        return;
    }
    g_key_listeners[id - 1] = KeyListener{};
    g_key_listener_count.fetch_sub(1);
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

} // namespace

void install_atk_utility() {
    auto* utility = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    utility->add_global_event_listener = add_global_event_listener;
    utility->remove_global_event_listener = remove_global_event_listener;
    utility->add_key_event_listener = add_key_event_listener;
    utility->remove_key_event_listener = remove_key_event_listener;
    utility->get_root = get_root;
    utility->get_toolkit_name = toolkit_name;
    utility->get_toolkit_version = toolkit_version;
    register_object_types();
}

bool offer_key_to_listeners(AtkKeyEventStruct& event) {
    bool consumed = false;
    // A listener may add or remove listeners while it runs: by index.
    for (std::size_t k = 0; k < g_key_listeners.size(); ++k) {
        const KeyListener listener = g_key_listeners[k];
        if (listener.function != nullptr && listener.function(&event, listener.data) != 0) {
            consumed = true;
        }
    }
    return consumed;
}

bool has_key_listeners() {
    return g_key_listener_count.load() > 0;
}

void set_atk_root(AtkObject* root) {
    g_root = root;
}

} // namespace moonvale::platform
