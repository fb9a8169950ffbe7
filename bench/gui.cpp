// A steady GUI frame of 100 widgets (25 each of buttons, switches, sliders
// and labels, all with the default skin and font): CPU time per widget and
// the allocations the frame makes, beside the floor of queueing the same
// images and text with video_draw_rect and font_draw directly. Only the
// widget calls are timed (thread CPU time); the batches are presented between frames, outside
// the timing. A window on a private Xvfb display provides the GL context.
#define MEM_FILE "bench\\gui"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "font.h"
#include "gui.h"
#include "memory.h"
#include "sys_gfx_sdl.h"
#include "xvfb_env.h"

namespace {

constexpr int PER_KIND = 25;
constexpr int WIDGETS = 4 * PER_KIND;

GuiDesc& _style() {
    static GuiDesc style;
    static bool ready = false;
    if (ready)
        return style;
    if (!xvfb_env::start_display()) {
        fprintf(stderr, "gui bench: Xvfb did not start\n");
        exit(1);
    }
    video_init_ex(1024, 768, 1024, 768, "gui bench", false);
    std::string here = __FILE__;
    gui_default_style(&style, (here.substr(0, here.rfind("bench/")) + "assets/").c_str());
    gui_init(&style);
    ready = true;
    return style;
}

Vector2 _place(int kind, int i) {
    return Vector2{10.0f + 250.0f * static_cast<float>(kind), 10.0f + 28.0f * static_cast<float>(i)};
}

void _gui_frame() {
    for (int i = 0; i < PER_KIND; ++i) {
        Vector2 b = _place(0, i), s = _place(1, i), d = _place(2, i), l = _place(3, i);
        benchmark::DoNotOptimize(gui_button(&b, "Button"));
        benchmark::DoNotOptimize(gui_switch(&s, "Switch"));
        benchmark::DoNotOptimize(gui_slider(&d));
        gui_label(&l, "Label");
    }
}

// What the frame above queues, without the widget table or the mouse.
void _direct_frame() {
    const GuiDesc& st = _style();
    const Color white = 0xFFFFFFFFu;
    for (int i = 0; i < PER_KIND; ++i) {
        Vector2 b = _place(0, i), s = _place(1, i), d = _place(2, i), l = _place(3, i);
        RectF at = {b.x, b.y, 0, 0};
        video_draw_rect(st.texture, st.first_layer, &st.src_button_up, &at, white);
        Vector2 text = {std::floor(b.x + 40), std::floor(b.y + 4)};
        font_draw(st.font, "Button", st.text_layer, &text, st.text_color);
        at = RectF{s.x, s.y, 0, 0};
        video_draw_rect(st.texture, st.first_layer, &st.src_switch_off_up, &at, white);
        text = Vector2{std::floor(s.x + 40), std::floor(s.y + 4)};
        font_draw(st.font, "Switch", st.text_layer, &text, st.text_color);
        at = RectF{d.x, d.y, 0, 0};
        video_draw_rect(st.texture, st.first_layer, &st.src_slider, &at, white);
        RectF knob = {d.x + 82, d.y, d.x + 114, d.y + 16};
        video_draw_rect(st.texture, st.first_layer, &st.src_slider_knob_up, &knob, white);
        font_draw(st.font, "Label", st.text_layer, &l, st.text_color);
    }
}

// CPU time of this thread, so that other processes on the machine stay out.
double _thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void _frames(benchmark::State& state, void (*frame)()) {
    _style();
    // The first frame takes the widgets' slots; every later one is steady.
    frame();
    video_present();
    MemStats before, after;
    uint32_t allocations = 0;
    double seconds = 0;
    for (auto _ : state) {
        mem_stats(&before);
        double start = _thread_seconds();
        frame();
        double end = _thread_seconds();
        video_present();
        mem_stats(&after);
        allocations += after.n_allocations - before.n_allocations;
        double frame_seconds = end - start;
        seconds += frame_seconds;
        state.SetIterationTime(frame_seconds);
    }
    state.counters["us_per_widget"] = seconds * 1e6 / static_cast<double>(state.iterations()) / WIDGETS;
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_gui_frame_100_widgets(benchmark::State& state) { _frames(state, _gui_frame); }
BENCHMARK(BM_gui_frame_100_widgets)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_direct_draw_same_images(benchmark::State& state) { _frames(state, _direct_frame); }
BENCHMARK(BM_direct_draw_same_images)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
