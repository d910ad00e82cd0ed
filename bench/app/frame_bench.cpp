// CPU time per frame of the idle sign-in form: building it on a
// RecordingCanvas (the screen's own work) and a whole GlCanvas frame in the
// real window (the frame loop, the drawing layer and the display), with the
// drawing layer's draw calls per frame and the glyphs it rasterised after
// warm-up. Run under a display (bench/app/run starts Xvfb).
#include "launcher/app/frame_loop.hpp"
#include "launcher/screen/launcher_screen.hpp"
#include "launcher/screen/recording_canvas.hpp"
#include "platform/gl/glfw_window_shell.hpp"

#include <benchmark/benchmark.h>
#include <memory>

namespace moonvale {
namespace {

// The built-in artwork and fonts, without a window.
class NoFiles final : public ResourceSource {
  public:
    Image background_artwork() override {
        return Image{2000, 1200, 3, std::vector<std::uint8_t>(2000 * 1200 * 3, 8)};
    }
    std::optional<std::vector<std::uint8_t>> read_system_font(std::string_view) override {
        return std::nullopt;
    }
};

void form_view_on_recording_canvas(benchmark::State& state) {
    RecordingCanvas canvas;
    NoFiles files;
    const ScreenResources resources = load_screen_resources(canvas, files, 1.0f);
    ScreenInput input;
    input.player_name = "pibwick";
    input.password_length = 9;
    input.focus = 1;
    input.remember = true;
    float t = 0;
    for (auto _ : state) {
        canvas.clear_commands();
        draw_launcher_screen(canvas, resources, input, t);
        benchmark::DoNotOptimize(canvas.commands().data());
        t += 1.0f / 60.0f;
    }
    state.counters["commands"] = static_cast<double>(canvas.commands().size());
}
BENCHMARK(form_view_on_recording_canvas);

// Whole frames of the idle form view as the launcher runs them, paced at 60
// frames a second; CPU time includes the driver's threads.
void form_view_frame_in_window(benchmark::State& state) {
    std::unique_ptr<platform::GlfwShellAccess> window = platform::open_glfw_window();
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    FrameLoop loop("--preview-bench");
    const auto frame = [&] {
        FrameInput input = window->begin_frame();
        (void)loop.frame(input, window->canvas(), window->resources());
        window->end_frame();
    };
    for (int i = 0; i < 30; ++i) {
        frame(); // warm-up: set-up, caret on and off
    }
    const std::uint64_t glyphs_before = window->gl_canvas().counters().glyphs_rasterised;
    for (auto _ : state) {
        frame();
    }
    state.counters["draw_calls"] = window->gl_canvas().counters().last_frame_draw_calls;
    state.counters["glyphs_rasterised"] =
        static_cast<double>(window->gl_canvas().counters().glyphs_rasterised - glyphs_before);
}
BENCHMARK(form_view_frame_in_window)->MeasureProcessCPUTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace moonvale

BENCHMARK_MAIN();
