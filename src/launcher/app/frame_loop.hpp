#pragma once

#include "launcher/app/launcher.hpp"
#include "launcher/screen/accessible_screen.hpp"
#include "launcher/screen/canvas.hpp"
#include "launcher/screen/resources.hpp"
#include "platform/frame_input.hpp"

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

// The launcher's frame loop as one step per displayed frame, so that a test
// can drive it with a list of frames. It owns the Launcher and keeps its
// phase (splash, then the main screen after a one-time set-up). Main thread
// only. After End or Capture the loop is over: frame must not be called again.
class FrameLoop {
  public:
    explicit FrameLoop(std::string startup_argument, LauncherServices services = {});
    // Overwrites the secrets the Launcher still holds.
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // Handles one frame's input and draws it onto the canvas. A frame that
    // is not shown does all the same work but draws nothing and captures
    // nothing (a preview captures its first shown frame). The resource
    // source is used once, in the frame that sets up the main screen.
    [[nodiscard]] FrameOutcome frame(FrameInput& input, Canvas& canvas, ResourceSource& resources);

    // What the screen shows after the frame just handled with this input (its
    // size gives the fit), for assistive technology. Made only when asked.
    [[nodiscard]] AccessibleScreen describe(const FrameInput& input) const;

    [[nodiscard]] const Launcher& launcher() const { return m_launcher; }
    [[nodiscard]] bool in_splash() const { return m_phase == Phase::Splash; }

  private:
    enum class Phase { Splash, SetUp, MainScreen };

    [[nodiscard]] std::optional<FrameOutcome> splash_frame(FrameInput& input, Canvas& canvas);
    void set_up_main_screen(const FrameInput& input, Canvas& canvas, ResourceSource& resources);
    [[nodiscard]] FrameOutcome main_frame(FrameInput& input, Canvas& canvas);
    [[nodiscard]] FrameOutcome end();
    [[nodiscard]] bool take_accessible_requests(FrameInput& input);

    Launcher m_launcher;
    LauncherServices m_services;
    Phase m_phase;
    std::optional<double> m_splash_start;
    // Assistive technology's requests not yet applied: one activation a
    // frame, as one key press is.
    std::deque<AccessibleRequest> m_requests;
};

} // namespace moonvale
