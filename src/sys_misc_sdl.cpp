#define MEM_FILE "src\\sys_misc_sdl"

#include "sys_misc_sdl.h"

#include <SDL.h>

#include <atomic>

namespace {

constexpr uint32_t FRAME_MS = 16;
constexpr uint32_t FPS_WINDOW_MS = 1000;
constexpr uint32_t IDLE_SLEEP_MS = 5;

float t_ms;
uint32_t last_frame_time;
uint32_t fps;
uint32_t fps_count;
uint32_t last_fps_update;

uint32_t _sdl_ticks() {
    // SDL counts from its first initialisation; without it SDL 1.2 counts
    // from an arbitrary point, which would upset signed due times. Starting
    // the counter here (subsystem mask 0) touches nothing else, and a later
    // SDL_Init keeps the count going.
    static const bool started = (SDL_InitSubSystem(0), true);
    (void)started;
    return SDL_GetTicks();
}

void _sdl_delay(uint32_t ms) { SDL_Delay(ms); }

std::atomic<TimeTicksFunc> ticks_fn{_sdl_ticks};
std::atomic<TimeDelayFunc> delay_fn{_sdl_delay};

}  // namespace

extern "C" uint32_t time_ms_current(void) { return ticks_fn.load(std::memory_order_relaxed)(); }

extern "C" float time_ms(void) { return t_ms; }

extern "C" float time_s(void) { return t_ms / 1000.0f; }

extern "C" float time_delta(void) { return static_cast<float>(FRAME_MS); }

extern "C" uint32_t time_fps(void) { return fps; }

extern "C" void _time_update(uint32_t t) {
    t_ms = static_cast<float>(t);
    if (t > last_fps_update + FPS_WINDOW_MS) {
        fps = fps_count;
        last_fps_update = t;
        fps_count = 1;
    } else {
        fps_count++;
    }
    last_frame_time = t;
}

extern "C" void _time_pace_frame(void) {
    uint32_t t = time_ms_current();
    // Unsigned difference: the counter's wrap-around is harmless.
    while (t - last_frame_time < FRAME_MS) {
        if (t == last_frame_time)
            delay_fn.load(std::memory_order_relaxed)(IDLE_SLEEP_MS);
        t = time_ms_current();
    }
    _time_update(t);
}

extern "C" void _time_set_source(TimeTicksFunc ticks, TimeDelayFunc delay) {
    ticks_fn.store(ticks ? ticks : _sdl_ticks);
    delay_fn.store(delay ? delay : _sdl_delay);
}

extern "C" void _time_reset(void) {
    t_ms = 0.0f;
    last_frame_time = 0;
    fps = 0;
    fps_count = 0;
    last_fps_update = 0;
}
