#pragma once

// Drives the frame loop without a window: frames built in the test, a canvas
// that keeps what was drawn, and built-in artwork without system fonts.

#include "launcher/app/frame_loop.hpp"
#include "launcher/app/job_channel.hpp"
#include "launcher/screen/canvas.hpp"
#include "launcher/screen/recording_canvas.hpp"
#include "launcher/screen/resources.hpp"
#include "platform/frame_input.hpp"
#include "platform/input_queue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moonvale::testing {

// The recorded frame's helpers.
[[nodiscard]] inline bool drew_text(const RecordingCanvas& canvas, std::string_view text) {
    return canvas.find_text(text).has_value();
}
// The main screen starts with the background artwork; the splash draws none.
[[nodiscard]] inline bool drew_main_screen(const RecordingCanvas& canvas) {
    return !canvas.of_kind(CommandKind::Texture).empty();
}

class StubResources final : public ResourceSource {
  public:
    Image background_artwork() override { return Image{2, 2, 3, std::vector<std::uint8_t>(12, 20)}; }
    std::optional<std::vector<std::uint8_t>> read_system_font(std::string_view) override {
        return std::nullopt;
    }
};

// A frame of a 1000 x 600 window at time t with no input.
[[nodiscard]] inline FrameInput idle_frame(double t) {
    FrameInput input;
    input.time = t;
    input.drawable_width = 1000;
    input.drawable_height = 600;
    return input;
}

// The next frame of a 1000 x 600 window at time t with the input the
// window shell's queue hands it (and the queue behind it, as in the shell).
[[nodiscard]] inline FrameInput queued_frame(platform::InputQueue& queue, double t) {
    FrameInput input = idle_frame(t);
    queue.take_frame(input);
    return input;
}

[[nodiscard]] inline FrameInput typing_frame(double t, std::u32string typed) {
    FrameInput input = idle_frame(t);
    input.typed = std::move(typed);
    input.any_key = true;
    return input;
}

[[nodiscard]] inline FrameInput click_frame(double t, float x, float y) {
    FrameInput input = idle_frame(t);
    input.pointer_x = x;
    input.pointer_y = y;
    input.left_click = true;
    return input;
}

[[nodiscard]] inline FrameInput key_frame(double t, Key key) {
    FrameInput input = idle_frame(t);
    input.any_key = true;
    switch (key) {
    case Key::Escape:
        input.escape = true;
        break;
    case Key::Enter:
        input.enter = true;
        break;
    case Key::Space:
        input.space = true;
        break;
    case Key::Tab:
        input.tab = true;
        break;
    case Key::Backspace:
        input.backspace = true;
        break;
    }
    return input;
}

// A frame of a 1000 x 600 window at time t carrying assistive technology's requests.
[[nodiscard]] inline FrameInput request_frame(double t, std::vector<AccessibleRequest> requests) {
    FrameInput input = idle_frame(t);
    input.accessible_requests = std::move(requests);
    return input;
}

// A frame loop with its canvas and resources; `step` runs one frame.
struct Driver {
    explicit Driver(std::string argument, LauncherServices services = {})
        : loop(std::move(argument), std::move(services)) {}

    FrameOutcome step(FrameInput input) {
        canvas.clear_commands();
        return loop.frame(input, canvas, resources);
    }

    RecordingCanvas canvas;
    StubResources resources;
    FrameLoop loop;
};

// Jobs that run nowhere: the test sends their events itself, through the
// real channel whose receiving end the frame loop holds.
class FakeJobs {
  public:
    struct Started {
        WorkerJob job;
        JobSender sender;
    };

    [[nodiscard]] JobStarter starter() {
        return [this](WorkerJob job) {
            JobChannel channel = JobChannel::open();
            started.push_back(Started{std::move(job), std::move(channel.sender)});
            return std::move(channel.receiver);
        };
    }
    // Queues an event of the newest job; false once the frame loop has dropped it.
    bool send(JobEvent event) { return started.back().sender.send(std::move(event)); }

    std::vector<Started> started;
};

// Services of a launcher started with "--login-stdin" whose standard input
// (not a console) holds one login line; jobs start through `start_job`.
inline LauncherServices login_line_services(JobStarter start_job) {
    LauncherServices services;
    services.start_job = std::move(start_job);
    services.standard_input_is_console = [] { return false; };
    services.read_standard_input_line = [](std::size_t) {
        return std::string(R"({"username":"pibwick","password":"secret123"})"
                           "\n");
    };
    return services;
}

inline constexpr FrameOutcome CONTINUE{};
inline constexpr FrameOutcome END{FrameOutcome::Kind::End, {}};

} // namespace moonvale::testing
