#pragma once

// Drives the frame loop without a window: frames built in the test, a canvas
// that keeps what was drawn, and built-in artwork without system fonts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/app/frame_loop.hpp"
#include "launcher/app/job_channel.hpp"
#include "launcher/screen/canvas.hpp"
#include "launcher/screen/resources.hpp"
#include "platform/frame_input.hpp"

namespace moonvale::testing {

// Remembers the texts and the kinds of drawing of the frames drawn on it.
class ProbeCanvas final : public Canvas {
public:
    std::vector<std::string> texts;
    int textured_rects = 0;
    int filled_rects = 0;
    int lines = 0;
    int warmed = 0;
    int textures_created = 0;

    void forget_frame() {
        texts.clear();
        textured_rects = filled_rects = lines = 0;
    }
    [[nodiscard]] bool drew_text(std::string_view text) const {
        for (const std::string& t : texts) {
            if (t == text) return true;
        }
        return false;
    }
    // The main screen starts with the background artwork; the splash draws none.
    [[nodiscard]] bool drew_main_screen() const { return textured_rects > 0; }

    void clear(Color) override {}
    void set_camera(Vec2, Vec2) override {}
    void reset_camera() override {}
    void draw_texture(TextureId, Rect, Color) override { ++textured_rects; }
    void fill_rect(Rect, Color) override { ++filled_rects; }
    void outline_rect(Rect, float, Color) override {}
    void fill_circle(Vec2, float, Color) override {}
    void line(Vec2, Vec2, float, Color) override { ++lines; }
    void fill_triangle(Vec2, Vec2, Vec2, Color) override {}
    void draw_text(FontRef, std::string_view text, Vec2, float, Color) override { texts.emplace_back(text); }
    float measure_text(FontRef, std::string_view text, float size) override {
        return static_cast<float>(text.size()) * size * 0.5f;
    }
    TextureId create_texture(const Image&) override { return TextureId{static_cast<std::uint32_t>(++textures_created)}; }
    std::optional<FontId> load_font(std::vector<std::uint8_t>) override { return std::nullopt; }
    void warm_glyphs(FontRef, std::span<const char32_t>, std::uint16_t) override { ++warmed; }
};

class StubResources final : public ResourceSource {
public:
    Image background_artwork() override { return Image{2, 2, 3, std::vector<std::uint8_t>(12, 20)}; }
    std::optional<std::vector<std::uint8_t>> read_system_font(std::string_view) override { return std::nullopt; }
};

// A frame of a 1000 x 600 window at time t with no input.
[[nodiscard]] inline FrameInput idle_frame(double t) {
    FrameInput input;
    input.time = t;
    input.drawable_width = 1000;
    input.drawable_height = 600;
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
    case Key::Escape: input.escape = true; break;
    case Key::Enter: input.enter = true; break;
    case Key::Space: input.space = true; break;
    case Key::Tab: input.tab = true; break;
    case Key::Backspace: input.backspace = true; break;
    }
    return input;
}

// A frame loop with its canvas and resources; `step` runs one frame.
struct Driver {
    explicit Driver(std::string argument, LauncherServices services = {})
        : loop(std::move(argument), std::move(services)) {}

    FrameOutcome step(FrameInput input) {
        canvas.forget_frame();
        return loop.frame(input, canvas, resources);
    }

    ProbeCanvas canvas;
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

inline constexpr FrameOutcome CONTINUE{};
inline constexpr FrameOutcome END{FrameOutcome::Kind::End, {}};

} // namespace moonvale::testing
