// The X11 clipboard, read over a connection of the launcher's own rather
// than through GLFW: GLFW keeps the last text it read in a buffer of its own
// until the next read and frees Xlib's replies without clearing them, and a
// paste may be a password. Here every block that holds the text (the
// property replies and the connection's receive buffer) is overwritten
// before it goes, and GLFW's event handling never sees the transfer.
#include "platform/gl/clipboard.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace moonvale::platform {

namespace {

using Clock = ClipboardClock;

// The end of a read's bound kept for overwriting the receive buffer: a
// transfer still running then is broken off.
constexpr auto CLEAN_UP_SHARE = std::chrono::milliseconds(300);
// The size of the connection's receive buffer (libxcb's queue), which keeps
// the last bytes read from the server until later bytes overwrite them.
constexpr std::size_t RECEIVE_BUFFER = 16384;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Overwrites and frees a block that libxcb allocated.
void release(void* block, std::size_t size) {
    if (block != nullptr) {
        OPENSSL_cleanse(block, size);
        std::free(block);
    }
}

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Waits until the connection has something to read or the deadline passes.
bool wait_readable(xcb_connection_t* connection, Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return false;
    }
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    return ready > 0 || (ready < 0 && errno == EINTR);
}

// The next event that `wanted` accepts, or null when the deadline passes or
// the connection fails. The caller releases it.
template <typename Wanted>
xcb_generic_event_t* wait_for_event(xcb_connection_t* connection, Clock::time_point deadline, Wanted wanted) {
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if (wanted(event)) {
                return event;
            }
            release(event, sizeof(xcb_generic_event_t));
        }
        if (xcb_connection_has_error(connection) != 0 || !wait_readable(connection, deadline)) {
            return nullptr;
        }
    }
}

struct Piece {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::size_t length = 0; // the whole property's, also what was not fetched
};

// Reads the property and deletes it (which also asks the owner of an
// incremental transfer for its next piece), appending its bytes to `text`
// up to `limit`. Bytes past the limit are never fetched: the property goes
// unread, so a transfer can be taken to its end without holding more of it.
// nullopt when the server gave no reply.
std::optional<Piece> take_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                   std::string& text, std::size_t limit) {
    const std::size_t room = limit - std::min(limit, text.size());
    const auto units = static_cast<std::uint32_t>((room + 3) / 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, units),
        nullptr);
    xcb_delete_property(connection, window, property);
    xcb_flush(connection);
    if (reply == nullptr) {
        return std::nullopt;
    }
    const auto fetched = static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(reply)));
    const Piece piece{reply->type, fetched + reply->bytes_after};
    if (reply->format == 8) {
        text.append(static_cast<const char*>(xcb_get_property_value(reply)), std::min(fetched, room));
    }
    release(reply, sizeof(xcb_get_property_reply_t) + fetched);
    return piece;
}

// Overwrites the connection's receive buffer, which still holds the last
// replies read through it: a property of zeros on the launcher's own
// window is read back in one piece larger than the buffer, once the server
// has sent all of it (bounded by the deadline).
void overwrite_receive_buffer(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                              Clock::time_point deadline) {
    const std::vector<std::uint8_t> zeros(2 * RECEIVE_BUFFER);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(zeros.size()), zeros.data());
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         static_cast<std::uint32_t>(zeros.size() / 4));
    xcb_flush(connection);
    int waiting = 0;
    while (::ioctl(xcb_get_file_descriptor(connection), FIONREAD, &waiting) == 0 &&
           static_cast<std::size_t>(waiting) < RECEIVE_BUFFER + 32 && Clock::now() < deadline) {
        if (!wait_readable(connection, deadline)) {
            break;
        }
        // Readable, but perhaps not all of it yet: give the server a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (reply != nullptr) {
        release(reply, sizeof(xcb_get_property_reply_t) +
                           static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(reply))));
    }
}

// Asks the clipboard's owner for its text as UTF-8 and reads the answer,
// a single property or an incremental transfer, into `text`.
void transfer(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, std::string& text,
              std::size_t limit, Clock::time_point deadline) {
    const xcb_atom_t clipboard = intern(connection, "CLIPBOARD");
    const xcb_atom_t utf8 = intern(connection, "UTF8_STRING");
    const xcb_atom_t incremental = intern(connection, "INCR");
    if (clipboard == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) {
        return;
    }
    xcb_convert_selection(connection, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    xcb_generic_event_t* answer = wait_for_event(connection, deadline, [](xcb_generic_event_t* event) {
        return (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
    });
    if (answer == nullptr) {
        return;
    }
    const xcb_atom_t answered = reinterpret_cast<xcb_selection_notify_event_t*>(answer)->property;
    release(answer, sizeof(xcb_generic_event_t));
    if (answered == XCB_ATOM_NONE) {
        return; // no owner, or no text
    }
    const std::optional<Piece> first = take_property(connection, window, property, text, limit);
    if (!first || first->type != incremental || incremental == XCB_ATOM_NONE) {
        return;
    }
    // Incremental: each new value of the property is the next piece, and an
    // empty one ends the transfer. It is taken to that end, past the limit
    // too: an owner left half-way waits for the rest to be taken and serves
    // no other program meanwhile.
    for (;;) {
        xcb_generic_event_t* event = wait_for_event(connection, deadline, [&](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                return false;
            }
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
            return notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
        });
        if (event == nullptr) {
            return;
        }
        release(event, sizeof(xcb_generic_event_t));
        const std::optional<Piece> piece = take_property(connection, window, property, text, limit);
        if (!piece || piece->length == 0) {
            return;
        }
    }
}

} // namespace

void read_clipboard_text(SecretString& text, std::size_t limit, Clock::time_point deadline) {
    Connection connection(xcb_connect(nullptr, nullptr));
    if (!connection || xcb_connection_has_error(connection.get()) != 0) {
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) {
        return;
    }
    const xcb_window_t window = xcb_generate_id(connection.get());
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t property = intern(connection.get(), "MOONVALE_PASTE");
    if (property == XCB_ATOM_NONE) {
        return;
    }
    // Room for the whole text up front: the buffer never moves, so no copy
    // is left behind in a released one.
    reserve_secret(text.text(), text.text().size() + limit);
    transfer(connection.get(), window, property, text.text(), text.text().size() + limit,
             deadline - CLEAN_UP_SHARE);
    overwrite_receive_buffer(connection.get(), window, property, deadline);
}

} // namespace moonvale::platform
