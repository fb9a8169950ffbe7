// Particlemark, engine side: 48 particle systems spread over an 800x600
// window on a private Xvfb display, each with a budget of N / 48 particles
// living one second and emitted at N / 48 per second, so about N particles
// are alive in a steady frame. Every particle moves, shrinks from 1 to 0.25,
// turns a quarter and fades from opaque white to transparent orange. One
// frame's work is particles_update (a fixed 1/60 s step), particles_draw and
// the present, frame pacing excluded. bench/particlemark/run.py runs this
// and the same scene with LOVE 11.4's ParticleSystem (bench/particlemark/love)
// and reports both side by side. The counter allocs_per_frame counts engine
// allocations in a steady frame; live is the particles alive in it.
#define MEM_FILE "bench\\particlemark"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image.h"
#include "memory.h"
#include "particles.h"
#include "sys_gfx_sdl.h"
#include "utils.h"
#include "xvfb_env.h"

namespace {

constexpr int SYSTEMS = 48;
constexpr float STEP = 1.0f / 60.0f;

bool _display() {
    if (getenv("PARTICLEMARK_DISPLAY")) {
        setenv("DISPLAY", getenv("PARTICLEMARK_DISPLAY"), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return true;
    }
    return xvfb_env::start_display();
}

bool ready;

bool _setup() {
    if (ready)
        return true;
    if (!_display())
        return false;
    log_init("bench_particlemark.log", LOG_LEVEL_WARNING);
    video_init(800, 600, "particlemark");
    std::vector<Color> px(8 * 8, 0xFFFFFFFFu);
    image_write_png("particlemark_dot.png", 8, 8, px.data());
    ready = true;
    return true;
}

void _write_description(uint32_t budget) {
    char text[2048];
    snprintf(text, sizeof(text),
             "( particles _ ( psystem mark\n"
             "  ( texture particlemark_dot.png ) ( tex_source 0,0,8,8 ) ( max_particles %u )\n"
             "  ( duration 1000000 ) ( direction 0 ) ( emission_rate %u )\n"
             "  ( min_lifetime 1 ) ( max_lifetime 1 )\n"
             "  ( min_start_dir 0 ) ( max_start_dir 360 ) ( min_start_speed 20 ) ( max_start_speed 60 )\n"
             "  ( min_end_dir -101 ) ( max_end_dir -101 ) ( min_end_speed -101 ) ( max_end_speed -101 )\n"
             "  ( min_start_size 1 ) ( max_start_size 1 ) ( min_end_size 0.25 ) ( max_end_size 0.25 )\n"
             "  ( min_start_angle 0 ) ( max_start_angle 0 ) ( min_end_angle 90 ) ( max_end_angle 90 )\n"
             "  ( min_start_color 255,255,255,255 ) ( max_start_color 255,255,255,255 )\n"
             "  ( min_end_color 255,128,0,0 ) ( max_end_color 255,128,0,0 ) ) )\n",
             budget, budget);
    txtfile_write("particlemark.mml", text);
}

void BM_particles(benchmark::State& state) {
    if (!_setup()) {
        state.SkipWithError("no display");
        return;
    }
    uint32_t budget = static_cast<uint32_t>(state.range(0) / SYSTEMS);
    _write_description(budget);
    particles_init_ex("", "particlemark.mml", 0);
    for (int i = 0; i < SYSTEMS; ++i)
        particles_spawn("mark", {50.0f + 100.0f * (i % 8), 50.0f + 100.0f * (i / 8)}, 0.0f);
    float t = 1.0f;
    particles_update(t);
    // Past one lifetime: as many particles are born as die each frame.
    for (int i = 0; i < 75; ++i) {
        t += STEP;
        particles_update(t);
    }
    // A few whole frames, so the renderer's batches have grown to size.
    for (int i = 0; i < 5; ++i) {
        t += STEP;
        particles_update(t);
        particles_draw();
        video_present();
    }
    MemStats before, after;
    mem_stats(&before);
    double update_ms = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        t += STEP;
        particles_update(t);
        particles_draw();
        auto drawn = std::chrono::steady_clock::now();
        video_present();
        update_ms += std::chrono::duration<double, std::milli>(drawn - start).count();
    }
    mem_stats(&after);
    state.counters["live"] = particle_stats()->particle_count;
    state.counters["allocs_per_frame"] = static_cast<double>(after.n_allocations - before.n_allocations) /
                                         static_cast<double>(state.iterations());
    state.counters["update_draw_ms"] = update_ms / static_cast<double>(state.iterations());
    particles_close();
}

}  // namespace

BENCHMARK(BM_particles)
    ->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(50000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->UseRealTime();
