#define GLFW_INCLUDE_NONE
#include "base/utf8.hpp"
#include "platform/frame_record.hpp"
#include "platform/gl/clipboard.hpp"
#include "platform/gl/gl_api.hpp"
#include "platform/gl/gl_canvas.hpp"
#include "platform/gl/glfw_window_shell.hpp"
#include "platform/gl/system_resources.hpp"
#include "platform/gl/window_present.hpp"
#include "platform/input_queue.hpp"

#include <GLFW/glfw3.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <utility>

namespace moonvale::platform {

namespace {

constexpr int WINDOW_WIDTH = 1000;
constexpr int WINDOW_HEIGHT = 600;
// The pace where the display does not throttle swaps (no vsync, as under Xvfb).
constexpr std::chrono::duration<double> FRAME_PERIOD{1.0 / 60.0};
// A frame shorter than this did not wait for the display, so the shell waits.
constexpr std::chrono::duration<double> UNPACED_FRAME = FRAME_PERIOD * 0.9;
// A wait longer than this has no time-out: it ends only with an event.
constexpr double LONGEST_TIMED_WAIT = 1e6;
// The most of the clipboard one paste reads, in bytes.
constexpr std::size_t PASTE_LIMIT = 4096;
// How often a pass looks at pastes that still wait for their reads.
constexpr double PASTE_CHECK_SECONDS = 0.1;
// The most pastes whose clipboard reads run at once; a further Ctrl+V
// meanwhile pastes nothing.
constexpr std::size_t PASTES_AT_ONCE = 4;

// Ctrl+V and Shift+Insert paste; with Alt they are left to the system.
bool is_paste(int key, int mods) {
    if ((mods & GLFW_MOD_ALT) != 0) {
        return false;
    }
    return (key == GLFW_KEY_V && (mods & GLFW_MOD_CONTROL) != 0) ||
           (key == GLFW_KEY_INSERT && (mods & (GLFW_MOD_SHIFT | GLFW_MOD_CONTROL)) == GLFW_MOD_SHIFT);
}

// GLFW is initialised once per window and ended with it.
class GlfwSession {
  public:
    GlfwSession() : m_ready(glfwInit() == GLFW_TRUE) {}
    ~GlfwSession() {
        if (m_ready) {
            glfwTerminate();
        }
    }
    GlfwSession(const GlfwSession&) = delete;
    GlfwSession& operator=(const GlfwSession&) = delete;
    [[nodiscard]] bool ready() const { return m_ready; }

  private:
    bool m_ready;
};

// Lets other threads end the frame loop's wait while GLFW is initialised, and
// never after: the window's end waits for a post that is under way.
struct WakeGate {
    std::atomic<bool> open{true};
    std::atomic<int> posting{0};

    void wake() {
        posting.fetch_add(1);
        if (open.load()) {
            glfwPostEmptyEvent();
        }
        posting.fetch_sub(1);
    }
    void close() {
        open.store(false);
        while (posting.load() != 0) {
            std::this_thread::yield();
        }
    }
};

struct WindowDestroy {
    void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};

class GlfwWindowShell final : public GlfwShellAccess {
  public:
    GlfwWindowShell() = default;
    GlfwWindowShell(const GlfwWindowShell&) = delete;
    GlfwWindowShell& operator=(const GlfwWindowShell&) = delete;
    ~GlfwWindowShell() override {
        // GL objects go while their context is current, then the window, then GLFW.
        m_wake_gate->close();
        m_accessibility.reset();
        if (m_window) {
            glfwMakeContextCurrent(m_window.get());
        }
        m_canvas.reset();
        m_window.reset();
    }

    bool open() {
        if (!m_session.ready()) {
            return false;
        }
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        glfwWindowHint(GLFW_SAMPLES, 0);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
        // The window's logical size follows the monitor's content scale. On
        // Windows GLFW itself declares the process DPI-aware (per monitor)
        // when it initialises, before any window exists.
        glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
        m_window.reset(glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT,
                                        std::string(LAUNCHER_WINDOW_TITLE).c_str(), nullptr, nullptr));
        if (!m_window) {
            return false;
        }
        glfwMakeContextCurrent(m_window.get());
        if (!gl::load(&glfwGetProcAddress)) {
            return false;
        }
        glfwSwapInterval(1);
        set_icons();
        glfwSetWindowUserPointer(m_window.get(), this);
        glfwSetKeyCallback(m_window.get(), &GlfwWindowShell::on_key);
        glfwSetCharCallback(m_window.get(), &GlfwWindowShell::on_char);
        glfwSetMouseButtonCallback(m_window.get(), &GlfwWindowShell::on_mouse_button);
        glfwSetWindowFocusCallback(m_window.get(), &GlfwWindowShell::on_focus);
        set_window_callbacks();
        m_canvas = GlCanvas::create();
        if (!m_canvas) {
            return false;
        }
        m_resources = make_system_resources();
        m_boxed_present = open_boxed_present(m_window.get());
        m_accessibility = open_accessibility_bridge(m_window.get());
        m_last_frame_end = glfwGetTime();
        return true;
    }

    bool is_open() const override { return !glfwWindowShouldClose(m_window.get()); }

    FrameInput begin_frame() override {
        glfwPollEvents();
        settle_pastes();
        FrameInput input;
        input.time = glfwGetTime();
        // Sizes, the minimised state and the pointer come from the window's
        // events: asking for them would cost a round trip to the X server
        // each, in every pass.
        const auto [window_width, window_height] = m_window_size;
        const auto [framebuffer_width, framebuffer_height] = m_framebuffer_size;
        m_shown = !m_iconified && framebuffer_width > 0 && framebuffer_height > 0;
        input.shown = m_shown;
        float scale_x = 1, scale_y = 1;
        glfwGetWindowContentScale(m_window.get(), &scale_x, &scale_y);
        // Pointer and drawable size are both in window coordinates; the
        // canvas maps them onto the framebuffer's physical pixels.
        input.drawable_width = static_cast<float>(window_width);
        input.drawable_height = static_cast<float>(window_height);
        input.dpi_scale = scale_x > 0 ? scale_x : 1;
        if (window_width > 0 && framebuffer_width > 0) {
            input.pixel_ratio = static_cast<float>(framebuffer_width) / static_cast<float>(window_width);
        }
        input.repaint = std::exchange(m_repaint, false);
        m_whole_present_due = m_whole_present_due || input.repaint;
        input.pointer_x = static_cast<float>(m_pointer.first);
        input.pointer_y = static_cast<float>(m_pointer.second);
        input.shift_held = glfwGetKey(m_window.get(), GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS ||
                           glfwGetKey(m_window.get(), GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS;
        m_input.take_frame(input);
        if (m_accessibility) {
            input.accessible_requests = m_accessibility->take_requests();
        }
        m_canvas->begin_frame(framebuffer_width, framebuffer_height, input.drawable_width,
                              input.drawable_height);
        return input;
    }

    Canvas& canvas() override { return *m_canvas; }
    GlCanvas& gl_canvas() override { return *m_canvas; }
    ResourceSource& resources() override { return *m_resources; }
    AccessibilityBridge* accessibility() override { return m_accessibility.get(); }
    Image capture_frame() override { return m_canvas->capture(); }
    GLFWwindow* glfw_window() override { return m_window.get(); }
    std::uint64_t frames_shown() const override { return m_frames_shown; }
    std::uint64_t frames_shown_in_boxes() const override { return m_frames_shown_in_boxes; }
    std::size_t pastes_waiting() const override { return m_pastes.size(); }

    void end_frame(const FramePlan& plan) override {
        if (m_shown && plan.drawn) {
            // After a repaint the system asked for, the window may hold
            // nothing of the last frame: it gets the whole frame.
            const GlCanvas::PresentedArea area = m_canvas->present(m_boxed_present && !m_whole_present_due);
            if (area.whole) {
                glfwSwapBuffers(m_window.get());
                m_whole_present_due = false;
                // A driver may size its back buffer anew only at a swap: the
                // first frame after a resize that follows frames shown box
                // by box went into a back buffer of the old size, and is put
                // whole once more, now into one of the new size.
                if (std::exchange(m_boxes_since_swap, false) && m_framebuffer_size != m_swapped_size) {
                    (void)m_canvas->present(false);
                    glfwSwapBuffers(m_window.get());
                }
                m_swapped_size = m_framebuffer_size;
            } else {
                m_boxed_present->show(area.boxes);
                m_boxes_since_swap = true;
                ++m_frames_shown_in_boxes;
            }
            ++m_frames_shown;
            frame_record::mark(frame_record::Mark::FrameShown);
            // Where the swap did not wait for the display, the shell keeps
            // the display's period itself.
            const double now = glfwGetTime();
            m_show_not_before = now - m_last_frame_end < UNPACED_FRAME.count()
                                    ? m_last_frame_end + FRAME_PERIOD.count()
                                    : now;
        }
        wait_for_next_frame(plan);
        m_last_frame_end = glfwGetTime();
    }

    std::function<void()> waker() override {
        return [gate = m_wake_gate] { gate->wake(); };
    }

  private:
    static GlfwWindowShell& shell(GLFWwindow* window) {
        return *static_cast<GlfwWindowShell*>(glfwGetWindowUserPointer(window));
    }

    // Sleeps until the plan's next change, the pacing of a shown window
    // allowing, or until an event or a wake-up ends the wait; after an early
    // end the next frame still waits for the pace, so that no two frames
    // are shown within one display period. Events that arrive meanwhile are
    // gathered and reach the next frame.
    void wait_for_next_frame(const FramePlan& plan) {
        // A close request gathered by this frame's own poll ends the loop
        // before any wait.
        if (glfwWindowShouldClose(m_window.get())) {
            return;
        }
        const double pace = m_shown ? m_show_not_before : 0.0;
        double wake_at = std::max(plan.next_change, pace);
        const double now = glfwGetTime();
        // A read the system holds past its bound is given up in a later pass.
        if (!m_pastes.empty()) {
            wake_at = std::min(wake_at, now + PASTE_CHECK_SECONDS);
        }
        if (wake_at > now) {
            if (wake_at - now < LONGEST_TIMED_WAIT) {
                glfwWaitEventsTimeout(wake_at - now);
            } else {
                glfwWaitEvents();
            }
        }
        const double after = glfwGetTime();
        if (after < pace) {
            std::this_thread::sleep_for(std::chrono::duration<double>(pace - after));
        }
    }

    // A window event after which the picture must be drawn again, whatever
    // the frame loop last drew: the system lost it or shows it anew. The
    // window's state that each frame reads is kept from the same events.
    void set_window_callbacks() {
        GLFWwindow* window = m_window.get();
        glfwGetWindowSize(window, &m_window_size.first, &m_window_size.second);
        glfwGetFramebufferSize(window, &m_framebuffer_size.first, &m_framebuffer_size.second);
        m_iconified = glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE;
        glfwGetCursorPos(window, &m_pointer.first, &m_pointer.second);
        glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { shell(w).m_repaint = true; });
        glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int width, int height) {
            shell(w).m_window_size = {width, height};
            shell(w).area_changed();
        });
        glfwSetWindowPosCallback(window, [](GLFWwindow* w, int, int) { shell(w).area_changed(); });
        glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int width, int height) {
            shell(w).m_framebuffer_size = {width, height};
            shell(w).m_repaint = true;
        });
        glfwSetWindowContentScaleCallback(window,
                                          [](GLFWwindow* w, float, float) { shell(w).m_repaint = true; });
        glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int iconified) {
            shell(w).m_iconified = iconified == GLFW_TRUE;
            shell(w).m_repaint = true;
        });
        glfwSetCursorPosCallback(window,
                                 [](GLFWwindow* w, double x, double y) { shell(w).m_pointer = {x, y}; });
        // Leaving, the pointer is asked for once: where it went, outside
        // the window, lights nothing.
        glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
            if (entered == GLFW_FALSE) {
                glfwGetCursorPos(w, &shell(w).m_pointer.first, &shell(w).m_pointer.second);
            }
        });
    }

    void area_changed() {
        if (m_accessibility) {
            m_accessibility->window_area_changed();
        }
    }

    static void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
        using Kind = InputEvent::Kind;
        GlfwWindowShell& self = shell(window);
        // Assistive technology hears every key first; one it consumes (a
        // screen reader's command) neither acts nor types.
        if (self.m_accessibility) {
            const BridgeKey offered{action != GLFW_RELEASE, action == GLFW_REPEAT, key, scancode, mods};
            const bool consumed = self.m_accessibility->offer_key(offered);
            if (action != GLFW_RELEASE) {
                self.m_key_consumed = consumed;
            }
            if (consumed) {
                return;
            }
        }
        // Held Backspace keeps deleting, as in any text field; other keys
        // count once per press.
        if (action == GLFW_REPEAT && key == GLFW_KEY_BACKSPACE) {
            shell(window).m_input.push({Kind::Backspace});
            return;
        }
        if (action != GLFW_PRESS) {
            return;
        }
        InputEvent event;
        switch (key) {
        case GLFW_KEY_ESCAPE:
            event.kind = Kind::Escape;
            break;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER:
            event.kind = Kind::Enter;
            break;
        case GLFW_KEY_SPACE:
            event.kind = Kind::Space;
            break;
        case GLFW_KEY_TAB:
            event.kind = Kind::Tab;
            break;
        case GLFW_KEY_BACKSPACE:
            event.kind = Kind::Backspace;
            break;
        default:
            event.kind = Kind::OtherKey;
            break;
        }
        event.shift = (mods & GLFW_MOD_SHIFT) != 0;
        shell(window).m_input.push(event);
        if (is_paste(key, mods)) {
            shell(window).paste();
        }
    }

    // Keeps the place of the clipboard's characters after the press that
    // pasted them and reads the clipboard off the frame: the characters
    // join the queue there when they arrive, as if they had been typed, and
    // the form takes or refuses each.
    void paste() {
        if (m_pastes.size() >= PASTES_AT_ONCE) {
            return;
        }
        const std::uint64_t id = ++m_last_paste;
        m_input.push_paste(id);
        if (m_input.holds_paste(id)) {
            m_pastes.push_back({id, ClipboardRead(PASTE_LIMIT, waker())});
        }
    }

    // Hands the queue the text of each read that has ended. A paste whose
    // place the frame loop discarded meanwhile (a job, the splash's end) is
    // given up, and so is one the system holds past its bound: its text,
    // now or whenever it still comes, is wiped with the read.
    void settle_pastes() {
        std::erase_if(m_pastes, [this](PendingPaste& paste) {
            if (!m_input.holds_paste(paste.id)) {
                return true;
            }
            if (paste.read.ended()) {
                m_input.fill_paste(paste.id, paste.read.text().text());
                wipe_secret(paste.read.text().text());
                return true;
            }
            if (paste.read.overdue()) {
                m_input.drop_paste(paste.id);
                return true;
            }
            return false;
        });
    }

    static void on_char(GLFWwindow* window, unsigned int code_point) {
        if (std::exchange(shell(window).m_key_consumed, false)) {
            return;
        }
        InputEvent event;
        event.kind = InputEvent::Kind::Character;
        event.character = static_cast<char32_t>(code_point);
        shell(window).m_input.push(event);
    }

    static void on_mouse_button(GLFWwindow* window, int button, int action, int) {
        if (button != GLFW_MOUSE_BUTTON_LEFT || action != GLFW_PRESS) {
            return;
        }
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        InputEvent event;
        event.kind = InputEvent::Kind::Click;
        event.x = static_cast<float>(x);
        event.y = static_cast<float>(y);
        shell(window).m_input.push(event);
    }

    static void on_focus(GLFWwindow* window, int focused) {
        if (GlfwWindowShell& self = shell(window); self.m_accessibility) {
            self.m_accessibility->window_focus_changed(focused == GLFW_TRUE);
        }
    }

    void set_icons() {
        const std::vector<Image> icons = window_icons();
        std::vector<GLFWimage> images;
        for (const Image& icon : icons) {
            images.push_back(GLFWimage{static_cast<int>(icon.width), static_cast<int>(icon.height),
                                       const_cast<unsigned char*>(icon.pixels.data())});
        }
        if (!images.empty()) {
            glfwSetWindowIcon(m_window.get(), static_cast<int>(images.size()), images.data());
        }
    }

    GlfwSession m_session;
    std::unique_ptr<GLFWwindow, WindowDestroy> m_window;
    std::unique_ptr<GlCanvas> m_canvas;
    std::unique_ptr<ResourceSource> m_resources;
    struct PendingPaste {
        std::uint64_t id;
        ClipboardRead read;
    };

    std::unique_ptr<AccessibilityBridge> m_accessibility;
    std::unique_ptr<BoxedPresent> m_boxed_present; // null: every frame is swapped whole
    bool m_whole_present_due = true;               // the window may not show the last frame
    std::pair<int, int> m_window_size;             // in window coordinates
    std::pair<int, int> m_framebuffer_size;        // in physical pixels
    std::pair<double, double> m_pointer;           // in window coordinates
    bool m_iconified = false;
    std::pair<int, int> m_swapped_size; // at the last swap
    bool m_boxes_since_swap = false;    // frames were shown box by box since
    bool m_key_consumed = false;        // the last key press went to assistive technology
    InputQueue m_input;
    std::deque<PendingPaste> m_pastes;
    std::uint64_t m_last_paste = 0;
    std::shared_ptr<WakeGate> m_wake_gate = std::make_shared<WakeGate>();
    double m_last_frame_end = 0;  // clock time at which the last wait ended
    double m_show_not_before = 0; // clock time before which no frame is shown
    bool m_repaint = false;
    bool m_shown = true;
    std::uint64_t m_frames_shown = 0;
    std::uint64_t m_frames_shown_in_boxes = 0;
};

} // namespace

std::unique_ptr<GlfwShellAccess> open_glfw_window() {
    auto shell = std::make_unique<GlfwWindowShell>();
    if (!shell->open()) {
        return nullptr;
    }
    return shell;
}

std::unique_ptr<WindowShell> open_launcher_window() {
    return open_glfw_window();
}

} // namespace moonvale::platform
