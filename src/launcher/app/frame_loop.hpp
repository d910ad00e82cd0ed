#pragma once

#include "launcher/app/launcher.hpp"
#include "launcher/screen/accessible_screen.hpp"
#include "launcher/screen/canvas.hpp"
#include "launcher/screen/fit.hpp"
#include "launcher/screen/launcher_screen.hpp"
#include "launcher/screen/resources.hpp"
#include "platform/frame_input.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace moonvale {

// What the window shell does after a frame has been drawn.
struct FrameOutcome {
    enum class Kind { Continue, Capture, End };
    Kind kind = Kind::Continue;
    // With Capture: the file (relative to the working folder) that the frame
    // just drawn is written to, before the program ends.
    std::string_view capture_file;

    friend bool operator==(const FrameOutcome&, const FrameOutcome&) = default;
};

// What a frame drew: whether it made a new picture (for the shell to show),
// and the clock time at which that picture next changes by itself; until
// then only input, a repaint or a message changes it. A time not after the
// frame's asks for the next displayed frame.
struct FrameSchedule {
    bool drawn = false;
    double next_change = 0;
};

// The launcher's frame loop as one step per pass of the window shell (each
// input, wake-up or change of the picture), so that a test can drive it
// with a list of frames. It owns the Launcher and keeps its
// phase (splash, then the main screen after a one-time set-up). Main thread
// only. After End or Capture the loop is over: frame must not be called again.
class FrameLoop {
  public:
    explicit FrameLoop(std::string startup_argument, LauncherServices services = {});
    // Overwrites the secrets the Launcher still holds.
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // Handles one frame's input and draws it onto the canvas when its
    // picture differs from the last one drawn (or the input asks for a
    // repaint); the outcome says which, and when the picture next changes.
    // A frame that is not shown does all the same work but draws nothing
    // and captures nothing (a preview captures its first shown frame). The
    // resource source is used once, in the frame that sets up the main
    // screen.
    [[nodiscard]] FrameOutcome frame(FrameInput& input, Canvas& canvas, ResourceSource& resources);

    // What the screen shows after the frame just handled with this input (its
    // size gives the fit), for assistive technology. Made only when asked.
    [[nodiscard]] AccessibleScreen describe(const FrameInput& input) const;
    // The same, made only when its input differs from that of the last
    // description made here (or with `again`, a client that has just begun
    // to listen): the sparkles and the caret move without changing it, and
    // an idle window's passes then make none.
    [[nodiscard]] std::optional<AccessibleScreen> describe_change(const FrameInput& input, bool again);

    [[nodiscard]] const Launcher& launcher() const { return m_launcher; }
    [[nodiscard]] bool in_splash() const { return m_phase == Phase::Splash; }
    // The schedule of the frame just handled.
    [[nodiscard]] const FrameSchedule& schedule() const { return m_schedule; }

  private:
    enum class Phase { Splash, SetUp, MainScreen };

    [[nodiscard]] std::optional<FrameOutcome> splash_frame(FrameInput& input, Canvas& canvas);
    void set_up_main_screen(const FrameInput& input, Canvas& canvas, ResourceSource& resources);
    [[nodiscard]] FrameOutcome main_frame(FrameInput& input, Canvas& canvas);
    [[nodiscard]] FrameOutcome end();
    [[nodiscard]] bool take_accessible_requests(FrameInput& input);
    [[nodiscard]] FrameOutcome draw_main_screen(const FrameInput& input, Canvas& canvas, const Fit& fit);
    [[nodiscard]] double ready_expiry(const FrameInput& input) const;

    Launcher m_launcher;
    LauncherServices m_services;
    Phase m_phase;
    std::optional<double> m_splash_start;
    // Assistive technology's requests not yet applied: one activation a
    // frame, as one key press is.
    std::deque<AccessibleRequest> m_requests;

    // What the last picture drawn showed: its still part (the screen input
    // with the hover looks for the pointer) and when its moving part next
    // changes. Empty after a frame that was not shown.
    struct DrawnStill {
        ScreenInput input;
        std::uint32_t hover = 0;
        float width = 0;
        float height = 0;
        float pixel_ratio = 1;
        // A known share, as far as it can be seen: its fill's end in half
        // pixels and its percentage (the input's fraction is left out).
        std::int64_t fill_step = 0;
        std::string percentage;
        friend bool operator==(const DrawnStill&, const DrawnStill&) = default;
    };
    std::optional<DrawnStill> m_drawn;
    // What the last description made by describe_change showed.
    struct Described {
        bool splash = false;
        ScreenInput input;
        float width = 0;
        float height = 0;
        float pixel_ratio = 1;
        friend bool operator==(const Described&, const Described&) = default;
    };
    std::optional<Described> m_described;
    double m_next_change = 0;
    FrameSchedule m_schedule;
};

} // namespace moonvale
