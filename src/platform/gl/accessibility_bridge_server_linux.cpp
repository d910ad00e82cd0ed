// The serving thread: atk-bridge's D-Bus connection is dispatched by GLib's
// default main context, which this thread acquires and iterates for as long
// as the server lives. The frame loop hands it descriptions and keys through
// idle sources on that context; what clients ask comes back as requests.
#include "platform/gl/accessibility_bridge_server_linux.hpp"

#include "platform/gl/accessibility_bridge_changes_linux.hpp"
#include "platform/gl/accessibility_bridge_objects_linux.hpp"
#include "platform/gl/accessibility_bridge_utility_linux.hpp"

#include <algorithm>
#include <atk-bridge.h>
#include <atomic>
#include <atspi/atspi.h>
#include <condition_variable>
#include <dbus/dbus.h>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

// GObject's cast macros are C: old-style casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace moonvale::platform {
namespace {

constexpr const char* REGISTRY_NAME = "org.a11y.atspi.Registry";
constexpr const char* REGISTRY_PATH = "/org/a11y/atspi/registry";
constexpr std::string_view OBJECT_PATHS = "/org/a11y/atspi/accessible";
// A client that asked something without listening to events is served
// descriptions for this long after its last call.
constexpr std::int64_t READ_LASTS_US = 5'000'000;
// This also bounds how long the start can be held up by the registry, since run waits while the
// serving thread makes the call.
constexpr int REGISTRY_TIMEOUT_MS = 2000;
// How long after the start the window's state is told at the latest.
constexpr guint JOIN_WAIT_SECONDS = 2;

// Runs `task` on the serving thread, from its main context's next iteration.
void post(std::function<void()> task) {
    GSource* source = g_idle_source_new();
    // Idle sources normally run below other work. At the default priority a task takes its turn
    // with the D-Bus traffic and is not put off while clients keep asking.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The task lives on the heap because it outlasts this call. The last argument deletes it when
    // the source is destroyed, whether or not it ran.
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Attaching also wakes the serving thread if it is blocked in an iteration. The context then
    // holds its own reference, so the local one can go.
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

std::string string_argument(DBusMessageIter& arguments) {
    // When the argument is not a string the iterator stays where it is and the result is empty.
    // When it is one, the iterator moves on, so repeated calls read consecutive arguments.
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_STRING) {
        return {};
    }
    const char* value = nullptr;
    dbus_message_iter_get_basic(&arguments, &value);
    dbus_message_iter_next(&arguments);
    return value != nullptr ? value : "";
}

// A client's question about the tree; not the registry's own calls when the
// application joins the bus (it sets the application's id and asks for its
// address).
bool is_a_read(DBusMessage* message) {
    // Each of these can be null, since a D-Bus call may leave out its interface. They are tested
    // before a string_view is made of them.
    const char* path = dbus_message_get_path(message);
    const char* interface = dbus_message_get_interface(message);
    const char* member = dbus_message_get_member(message);
    return path != nullptr && std::string_view(path).starts_with(OBJECT_PATHS) && interface != nullptr &&
           member != nullptr && std::string_view(interface) != "org.a11y.atspi.Application" &&
           std::string_view(member) != "Set";
}

// Whether a ChildrenChanged signal of the registry's desktop adds this
// application (its unique name on the bus).
bool is_listed_by_registry(DBusMessageIter& arguments, const char* application) {
    if (string_argument(arguments) != "add") {
        return false;
    }
    // The signal carries a string, two integers and a variant. The integers are stepped over after
    // checking their type, so a signal of another shape is refused and not misread.
    for (int integer = 0; integer < 2; ++integer) {
        if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_INT32) {
            return false;
        }
        dbus_message_iter_next(&arguments);
    }
    if (dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_VARIANT) {
        return false;
    }
    DBusMessageIter variant;
    dbus_message_iter_recurse(&arguments, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRUCT) {
        return false;
    }
    DBusMessageIter reference;
    dbus_message_iter_recurse(&variant, &reference);
    // The variant holds a structure whose first field is the bus name of the added application.
    // That name, unique to a connection, is what tells this application from others joining.
    return application != nullptr && string_argument(reference) == application;
}

AtkStateType atk_state(ElementState state) {
    switch (state) {
    case ElementState::Enabled:
        return ATK_STATE_ENABLED;
    case ElementState::Checked:
        return ATK_STATE_CHECKED;
    case ElementState::Indeterminate:
        return ATK_STATE_INDETERMINATE;
    case ElementState::Focused:
        return ATK_STATE_FOCUSED;
    case ElementState::Showing:
        return ATK_STATE_SHOWING;
    }
    return ATK_STATE_INVALID;
}

// Shared between the thread that offers the key and the serving thread. The key is written before
// the task is posted and just read afterwards; the mutex guards the two flags.
struct KeyOffer {
    AtkKey key;
    std::mutex mutex;
    std::condition_variable answered;
    // Keeps an answer of "not consumed" apart from no answer yet, and lets the waiter ignore a
    // spurious wakeup.
    bool done = false;
    bool consumed = false;
};

// The frame loop sees the public interface, and the ATK objects see the privately inherited one.
// State crosses between the threads through the mutex, the atomics or a posted task; the rest
// belongs to the serving thread.
class Server final : public AccessibleTreeServer, private AccessibleObjectOwner {
  public:
    Server(std::function<void()> wake, bool window_focused)
        : m_wake(std::move(wake)), m_window_active(window_focused) {}
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    [[nodiscard]] bool run();

    bool listening() const override;
    void publish(AccessibleScreen screen, AtkRectangle area) override;
    std::vector<AccessibleRequest> take_requests() override;
    // The qualified name reaches the free function; without it the member would call itself.
    bool has_key_listeners() const override { return moonvale::platform::has_key_listeners(); }
    std::optional<bool> offer_key(const AtkKey& key, std::chrono::milliseconds bound) override;
    void window_focus_changed(bool focused) override;

  private:
    // --- the serving thread ---
    void serve(std::promise<bool>& started);
    [[nodiscard]] bool begin();
    void end();
    void apply();
    void send(AtkObject* object, const ElementEvent& event);
    void watch_clients();
    void read_registered_events();
    static DBusHandlerResult filter(DBusConnection* bus, DBusMessage* message, void* server);
    void on_message(DBusMessage* message);
    void listeners_changed(bool were_listening);
    void may_tell_focus();
    void known_to_readers();
    static gboolean on_join_wait_over(gpointer server);
    void request(AccessibleRequest::Kind kind, const std::string& id, std::string value) override;
    AtkRectangle window_area() const override { return m_area; }
    bool window_active() const override { return m_window_active; }
    int child_count() const override { return static_cast<int>(m_children.size()); }
    AtkObject* child(int index) const override {
        return index >= 0 && index < child_count() ? m_children[static_cast<std::size_t>(index)] : nullptr;
    }

    // Called on the serving thread, so whatever it does must be fit for that.
    std::function<void()> m_wake;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};

    std::mutex m_mutex; // guards the four below
    std::optional<AccessibleScreen> m_pending;
    AtkRectangle m_pending_area{0, 0, 0, 0};
    // True while an apply is queued, which keeps a burst of descriptions from queuing one each.
    bool m_apply_posted = false;
    std::vector<AccessibleRequest> m_requests;

    // A copy of the size of m_registered, because listening may be asked on another thread while
    // that list belongs to the serving one.
    std::atomic<std::size_t> m_listener_count{0};
    // Starts one full period below zero, so that even a clock reading of 0 gives a difference of
    // 5,000,000, which no longer counts as a recent read.
    std::atomic<std::int64_t> m_last_read_us{-READ_LASTS_US};

    // The serving thread's alone.
    AtkObject* m_app = nullptr;
    AtkObject* m_window = nullptr;
    std::vector<AtkObject*> m_children; // references held, in description order
    // What clients have been told so far, against which the next description is compared.
    ToldTree m_told;
    AtkRectangle m_area{0, 0, 0, 0};
    bool m_window_active;
    guint m_join_timer = 0;
    bool m_joined = false;     // the registry lists the application
    bool m_may_tell = false;   // ... and readers know it: events reach them
    bool m_focus_told = false; // activate or deactivate sent at least once
    // Has a meaning once m_focus_told is set.
    bool m_told_active = false;
    bool m_bridge_started = false;
    DBusConnection* m_bus = nullptr;
    bool m_filtering = false;
    std::vector<std::pair<std::string, std::string>> m_registered; // (client, event)
};

bool Server::run() {
    std::promise<bool> started;
    std::future<bool> result = started.get_future();
    // The promise is a local taken by reference, which works because run waits for the answer
    // before leaving.
    m_thread = std::thread([this, &started] { serve(started); });
    if (result.get()) {
        return true;
    }
    // On failure the thread still cleans up after itself and ends. Joining it here leaves the
    // destructor nothing to stop.
    m_thread.join();
    return false;
}

Server::~Server() {
    if (m_thread.joinable()) {
        // The flag is set before the wakeup. The other way round, the thread could wake, find it
        // unset and block again with nothing left to wake it.
        m_stopping = true;
        g_main_context_wakeup(g_main_context_default());
        m_thread.join();
    }
}

void Server::serve(std::promise<bool>& started) {
    GMainContext* context = g_main_context_default();
    // Fails when another thread owns the default context. Nothing has been set up by then, so
    // there is nothing to undo.
    if (!g_main_context_acquire(context)) {
        started.set_value(false);
        return;
    }
    const bool began = begin();
    started.set_value(began);
    while (began && !m_stopping) {
        g_main_context_iteration(context, TRUE);
    }
    // What was handed over before the end still runs, on this thread.
    while (g_main_context_iteration(context, FALSE)) {
    }
    // Runs after a failed begin too, so each step in it has to cope with parts that were not set
    // up. It stays on this thread, before the context is released, because the objects belong
    // here.
    end();
    g_main_context_release(context);
}

bool Server::begin() {
    install_atk_utility();
    // The bridge finds the same bus through the same call, which keeps it.
    m_bus = atspi_get_a11y_bus();
    if (m_bus == nullptr) {
        return false;
    }
    // Before atk-bridge's filter, which keeps the registry's signals to itself.
    watch_clients();
    m_app = new_application_object();
    m_window = new_window_object(*this, m_app);
    // Named before the first description: the window may be activated, and
    // its title asked for, before one is published.
    m_told.screen.window_name = LAUNCHER_WINDOW_TITLE;
    // The name goes to the object and to m_told alike, since later names are compared with the one
    // in m_told.
    atk_object_set_name(m_window, m_told.screen.window_name.c_str());
    // The root is in place before the bridge starts, because the adaptor takes the tree from it.
    set_atk_root(m_app);
    m_bridge_started = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
    // A fallback for when the registry's listing or a client's first read does not come: the
    // window's state is then told anyway.
    m_join_timer = g_timeout_add_seconds(JOIN_WAIT_SECONDS, on_join_wait_over, this);
    return m_bridge_started;
}

void Server::end() {
    // The timer, and the filter below, hold a bare pointer to this server and must be gone before
    // it is.
    if (m_join_timer != 0) {
        g_source_remove(m_join_timer);
    }
    if (m_filtering) {
        dbus_connection_remove_filter(m_bus, filter, this);
    }
    // The bridge is shut down while the objects still exist, and they are released afterwards.
    if (m_bridge_started) {
        atk_bridge_adaptor_cleanup();
    }
    set_atk_root(nullptr);
    for (AtkObject* child : m_children) {
        g_object_unref(child);
    }
    m_children.clear();
    if (m_app != nullptr) {
        // The application's pointer to the window is borrowed, so it is cleared before the
        // window's reference is dropped further down.
        detach_window(m_app);
        g_object_unref(m_app);
    }
    if (m_window != nullptr) {
        g_object_unref(m_window);
    }
}

// Who listens: the registry's list of event listeners, kept up to date from
// its signals and from clients leaving the bus; and who asks.
void Server::watch_clients() {
    // The bus delivers broadcast signals just to connections that asked for them, hence a rule for
    // each. Without an error argument the call does not wait for the bus to reply.
    for (const char* rule :
         {"type='signal',interface='org.a11y.atspi.Registry',member='EventListenerRegistered'",
          "type='signal',interface='org.a11y.atspi.Registry',member='EventListenerDeregistered'",
          "type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged'",
          "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged',"
          "path='/org/a11y/atspi/accessible/root'"}) {
        dbus_bus_add_match(m_bus, rule, nullptr);
    }
    // The filter is in place before the list is fetched, so a listener that registers during that
    // call is still seen through its signal.
    m_filtering = dbus_connection_add_filter(m_bus, filter, this, nullptr) != 0;
    read_registered_events();
}

// Takes over the caller's reference to the call and releases it. A failure or timeout comes back
// as null, with the error's details dropped; otherwise the caller must release the reply.
DBusMessage* call_and_wait(DBusConnection* bus, DBusMessage* call) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, REGISTRY_TIMEOUT_MS, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    return reply;
}

void Server::read_registered_events() {
    DBusMessage* call = dbus_message_new_method_call(REGISTRY_NAME, REGISTRY_PATH, "org.a11y.atspi.Registry",
                                                     "GetRegisteredEvents");
    DBusMessage* reply = call_and_wait(m_bus, call);
    // Without a reply the list starts empty, and the registry's signals still add to it from then
    // on.
    if (reply == nullptr) {
        return;
    }
    DBusMessageIter arguments;
    DBusMessageIter list;
    if (dbus_message_iter_init(reply, &arguments) &&
        dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&arguments, &list);
        // Past the last entry the type reads as invalid, which ends the loop. The client and event
        // are read in two statements because their order in the structure matters.
        while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
            DBusMessageIter pair;
            dbus_message_iter_recurse(&list, &pair);
            std::string client = string_argument(pair);
            std::string event = string_argument(pair);
            m_registered.emplace_back(std::move(client), std::move(event));
            dbus_message_iter_next(&list);
        }
    }
    dbus_message_unref(reply);
    // No listener was counted before this, so false is right: a list that is not empty wakes the
    // frame loop at once.
    listeners_changed(false);
}

DBusHandlerResult Server::filter(DBusConnection*, DBusMessage* message, void* server) {
    static_cast<Server*>(server)->on_message(message);
    // The server just looks on. This answer lets the message go on to atk-bridge, which has to
    // reply to the clients' calls.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void Server::on_message(DBusMessage* message) {
    // Taken before anything below changes, so that the frame loop is woken when listening begins
    // and not at every message.
    const bool were_listening = listening();
    const int type = dbus_message_get_type(message);
    if (type == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        if (is_a_read(message)) {
            m_last_read_us = g_get_monotonic_time();
            // A read that comes after the registry listed the application shows that a client
            // knows it, so the window's state can now be told. A read before the listing does not
            // count.
            if (m_joined && !m_may_tell) {
                known_to_readers();
            }
            if (!were_listening) {
                m_wake();
            }
        }
        return;
    }
    if (type != DBUS_MESSAGE_TYPE_SIGNAL) {
        return;
    }
    DBusMessageIter arguments;
    if (!dbus_message_iter_init(message, &arguments)) {
        return;
    }
    if (dbus_message_is_signal(message, "org.a11y.atspi.Registry", "EventListenerRegistered")) {
        std::string client = string_argument(arguments);
        std::string event = string_argument(arguments);
        m_registered.emplace_back(std::move(client), std::move(event));
    } else if (dbus_message_is_signal(message, "org.a11y.atspi.Registry", "EventListenerDeregistered")) {
        // Braces evaluate their parts from left to right, unlike function arguments, so the first
        // string is surely the client and the second the event.
        const std::pair<std::string, std::string> gone{string_argument(arguments),
                                                       string_argument(arguments)};
        if (const auto found = std::find(m_registered.begin(), m_registered.end(), gone);
            found != m_registered.end()) {
            // One entry is erased, not all that match: a client may have registered the same event
            // twice and still hold the other.
            m_registered.erase(found);
        }
    } else if (dbus_message_is_signal(message, "org.a11y.atspi.Event.Object", "ChildrenChanged")) {
        if (!m_joined && is_listed_by_registry(arguments, dbus_bus_get_unique_name(m_bus))) {
            m_joined = true;
        }
        // The list of listeners is untouched by this signal, so the count needs no update.
        return;
    } else if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
        const std::string client = string_argument(arguments);
        (void)string_argument(arguments);
        // The arguments are the name, its old owner and its new one. The old owner is read just to
        // step past it, and an empty new owner means the client has left the bus, so all its
        // entries go.
        if (string_argument(arguments).empty()) {
            std::erase_if(m_registered, [&](const auto& entry) { return entry.first == client; });
        }
    } else {
        return;
    }
    listeners_changed(were_listening);
}

void Server::listeners_changed(bool were_listening) {
    // Stored before the test below, because listening reads this count and not the list.
    m_listener_count = m_registered.size();

    if (!were_listening && listening()) {
        m_wake();
    }
}

bool Server::listening() const {
    // Reads two atomics and the clock, so it needs no lock. After a last read at 10,000,000 it
    // holds up to, but not including, 15,000,000, unless there are registered listeners.
    return m_listener_count.load() > 0 || g_get_monotonic_time() - m_last_read_us.load() < READ_LASTS_US;
}

void Server::request(AccessibleRequest::Kind kind, const std::string& id, std::string value) {
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(AccessibleRequest{kind, id, std::move(value)});
    }
    // Called after the lock is released, so a wake that takes the requests straight away does not
    // block on the same mutex.
    m_wake();
}

std::vector<AccessibleRequest> Server::take_requests() {
    const std::lock_guard lock(m_mutex);
    // The list is swapped for an empty one under the lock, so each request is handed out once.
    return std::exchange(m_requests, {});
}

void Server::publish(AccessibleScreen screen, AtkRectangle area) {
    const std::lock_guard lock(m_mutex);
    // An earlier description not yet applied is overwritten. Three calls before the serving thread
    // gets its turn lead to one apply, with the third description.
    m_pending = std::move(screen);
    m_pending_area = area;
    if (!std::exchange(m_apply_posted, true)) {
        post([this] { apply(); });
    }
}

void Server::apply() {
    AccessibleScreen screen;
    {
        const std::lock_guard lock(m_mutex);
        // Cleared under the same lock that takes the description, so a later publish is sure to
        // post a new apply.
        m_apply_posted = false;
        // The area is taken over before the early returns, so a window that moved without a change
        // of content still answers with its new position.
        m_area = m_pending_area;
        if (!m_pending) {
            return;
        }
        // Moved out so that the comparison and the signals below run without the lock. They can
        // take a while, and a request made meanwhile needs the same mutex.
        screen = std::move(*m_pending);
        m_pending.reset();
    }
    if (screen == m_told.screen) {
        return;
    }
    TreeChanges changes = changes_between(m_told, screen);
    if (changes.window_renamed) {
        atk_object_set_name(m_window, screen.window_name.c_str());
    }
    // Elements keep their objects from frame to frame by id, so a change of
    // state or text is an event of the object a screen reader already has.
    std::vector<AtkObject*> children;
    for (std::size_t index = 0; index < screen.elements.size(); ++index) {
        // For each new position this is the old one, or a mark for a new object. Going from a, b,
        // c to b, d gives 1 and the mark; positions 0 and 2 are then removed and 1 is added.
        const std::size_t from = changes.kept[index];
        const int position = static_cast<int>(index);
        AtkObject* object = nullptr;
        if (from == TreeChanges::NEW_OBJECT) {
            object = new_element_object(*this, screen.elements[index], position, m_window);
        } else {
            object = m_children[from];
            set_index_in_parent(object, position);
        }
        // The reference moves along with the pointer: a kept object's passes from the old list to
        // the new one, and a new object's starts here.
        children.push_back(object);
    }
    std::vector<AtkObject*> removed;
    for (const std::size_t k : changes.removed) {
        removed.push_back(m_children[k]);
        // Sent while m_children is still the old list, which is what k counts in.
        g_signal_emit_by_name(m_window, "children-changed::remove", static_cast<guint>(k), m_children[k]);
    }
    // The new list is in place before the old objects are released and the additions are told. A
    // client that answers an addition by asking for the window's children gets the new ones.
    m_children = std::move(children);
    for (AtkObject* object : removed) {
        g_object_unref(object);
    }
    for (const std::size_t index : changes.added) {
        g_signal_emit_by_name(m_window, "children-changed::add", static_cast<guint>(index),
                              m_children[index]);
    }
    // Each object holds its new element before its events: atk-bridge reads
    // it back while it sends them.
    for (std::size_t index = 0; index < m_children.size(); ++index) {
        set_element(m_children[index], screen.elements[index]);
    }
    for (const ElementEvent& event : changes.events) {
        send(m_children[event.index], event);
    }
    // Comes last, once the events are out, and becomes the base for the next comparison.
    m_told = std::move(changes.told);
}

void Server::send(AtkObject* object, const ElementEvent& event) {
    switch (event.kind) {
    case ElementEvent::Kind::Name:
        // Setting the name is what notifies clients. set_element has already changed the element's
        // copy but not ATK's.
        atk_object_set_name(object, event.now.c_str());
        break;
    case ElementEvent::Kind::TextReplaced:
        // A replacement is told as a removal and then an insertion at the same offset, leaving out
        // an empty half. Offset 2 with "r" before and "k" now removes one character at 2 and
        // inserts one there.
        if (!event.before.empty()) {
            g_signal_emit_by_name(object, "text-remove", event.offset, character_count(event.before),
                                  event.before.c_str());
        }
        if (!event.now.empty()) {
            g_signal_emit_by_name(object, "text-insert", event.offset, character_count(event.now),
                                  event.now.c_str());
        }
        break;
    case ElementEvent::Kind::CaretMoved:
        g_signal_emit_by_name(object, "text-caret-moved", event.caret);
        break;
    case ElementEvent::Kind::State:
        atk_object_notify_state_change(object, atk_state(event.state), event.on);
        if (event.state == ElementState::Enabled) {
            atk_object_notify_state_change(object, ATK_STATE_SENSITIVE, event.on);
        }
        break;
    case ElementEvent::Kind::Value:
        // The property notification serves clients of the older value calls, and the signal those
        // of the newer. The null stands for the signal's optional text.
        g_object_notify(G_OBJECT(object), "accessible-value");
        g_signal_emit_by_name(object, "value-changed", event.value, nullptr);
        break;
    }
}

std::optional<bool> Server::offer_key(const AtkKey& key, std::chrono::milliseconds bound) {
    // Shared because the caller may give up at its bound and leave while the task is still queued.
    // The task then finishes on its own copy of the pointer.
    auto offer = std::make_shared<KeyOffer>();
    offer->key = key;
    post([offer] {
        AtkKeyEventStruct event{};
        event.type = offer->key.pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
        event.state = offer->key.state;
        event.keyval = offer->key.keyval;
        event.length = static_cast<gint>(offer->key.text.size());
        // A local copy, since the event wants a string it could write to. It lives until the
        // listeners have returned.
        std::string text = offer->key.text;
        event.string = text.data();
        event.keycode = offer->key.keycode;
        // From microseconds to milliseconds: 12,345,678 becomes 12,345. The cast keeps the low 32
        // bits, so the stamp wraps in time.
        event.timestamp = static_cast<guint32>(g_get_monotonic_time() / 1000);
        const bool consumed = offer_key_to_listeners(event);
        // Locked after the listeners have answered. Held during their call, it would keep the
        // waiting thread from returning at its bound.
        const std::lock_guard lock(offer->mutex);
        offer->consumed = consumed;
        offer->done = true;
        offer->answered.notify_all();
    });
    std::unique_lock lock(offer->mutex);
    // The condition is tested before waiting, so an answer that came first is not missed. Nothing
    // returned means no answer in time, which is not the same as false, an answer that the key was
    // not taken.
    if (!offer->answered.wait_for(lock, bound, [&] { return offer->done; })) {
        return std::nullopt;
    }
    return offer->consumed;
}

void Server::window_focus_changed(bool focused) {
    // Posted and not set directly, because the flag and the signals belong to the serving thread.
    post([this, focused] {
        m_window_active = focused;
        may_tell_focus();
    });
}

// A reader drops the events of an application it does not know yet: the
// window's state is told once the registry lists the application and a
// client has read from it since (or, at most, a while after the start).
void Server::may_tell_focus() {
    // The first telling goes out even for an inactive window. After that an unchanged state is
    // skipped, so losing and regaining the focus before anything was told sends one activate.
    if (!m_may_tell || (m_focus_told && m_told_active == m_window_active)) {
        return;
    }
    m_focus_told = true;
    m_told_active = m_window_active;
    atk_object_notify_state_change(m_window, ATK_STATE_ACTIVE, m_window_active);
    g_signal_emit_by_name(m_window, m_window_active ? "activate" : "deactivate");
    // Back in the window, the reader hears where the focus is.
    if (m_window_active) {
        for (AtkObject* object : m_children) {
            if (element_of(object).focused) {
                // The element's own state did not change while the window was away, so a
                // comparison of descriptions would send nothing. It is told again here.
                atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE);
            }
        }
    }
}

gboolean Server::on_join_wait_over(gpointer server) {
    // Returning G_SOURCE_REMOVE destroys the timer, so its id is cleared to keep end from removing
    // it a second time.
    static_cast<Server*>(server)->m_join_timer = 0;
    static_cast<Server*>(server)->known_to_readers();
    return G_SOURCE_REMOVE;
}

// Reached from a client's first read and from the timer, possibly both. The second call sends
// nothing unless the window's state has changed.
void Server::known_to_readers() {
    m_may_tell = true;
    may_tell_focus();
}

} // namespace

std::unique_ptr<AccessibleTreeServer> AccessibleTreeServer::start(std::function<void()> wake,
                                                                  bool window_focused) {
    auto server = std::make_unique<Server>(std::move(wake), window_focused);
    // Null tells the caller that there is no bridge. By then run has joined the thread, so the
    // server can be destroyed here.
    if (!server->run()) {
        return nullptr;
    }
    return server;
}

} // namespace moonvale::platform
