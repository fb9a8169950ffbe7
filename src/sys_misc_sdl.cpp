#define MEM_FILE "src\\sys_misc_sdl"

#include "sys_misc_sdl.h"

#include <SDL.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "async.h"
#include "sys_gfx_sdl.h"

namespace {

constexpr uint32_t FRAME_MS = 16;
constexpr uint32_t FPS_WINDOW_MS = 1000;
// In the frame's last millisecond the counter is read again after pauses
// this long rather than in a busy loop.
constexpr long LAST_MS_PAUSE_NS = 100'000;

// Kept in double: a float stops telling milliseconds apart after 2^24 ms.
double t_ms;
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

// A sleep to an absolute time, so that a signal or a late wake-up does not
// lengthen it; 0 ms is the short pause of the frame's last millisecond.
void _precise_delay(uint32_t ms) {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    long ns = ms > 0 ? long(ms) * 1'000'000 : LAST_MS_PAUSE_NS;
    until.tv_sec += ns / 1'000'000'000;
    until.tv_nsec += ns % 1'000'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
        until.tv_sec++;
        until.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

std::atomic<TimeTicksFunc> ticks_fn{_sdl_ticks};
std::atomic<TimeDelayFunc> delay_fn{_precise_delay};

}  // namespace

extern "C" uint32_t time_ms_current(void) { return ticks_fn.load(std::memory_order_relaxed)(); }

extern "C" float time_ms(void) { return static_cast<float>(t_ms); }

extern "C" double time_stamp_ms(void) { return t_ms; }

extern "C" float time_s(void) { return static_cast<float>(t_ms / 1000.0); }

extern "C" float time_delta(void) { return static_cast<float>(FRAME_MS); }

extern "C" uint32_t time_fps(void) { return fps; }

extern "C" void _time_update(uint32_t t) {
    t_ms = t;
    if (t > last_fps_update + FPS_WINDOW_MS) {
        fps = fps_count;
        last_fps_update = t;
        fps_count = 1;
    } else {
        fps_count++;
    }
    last_frame_time = t;
}

// Sleeps through the whole milliseconds left, which ends within the last
// millisecond before the frame's 16 ms are up (the counter only tells whole
// ones), then reads the counter after short pauses until it gets there.
extern "C" void _time_pace_frame(void) {
    uint32_t t = time_ms_current();
    // Unsigned difference: the counter's wrap-around is harmless.
    while (t - last_frame_time < FRAME_MS) {
        uint32_t left = FRAME_MS - (t - last_frame_time);
        delay_fn.load(std::memory_order_relaxed)(left - 1);
        t = time_ms_current();
    }
    _time_update(t);
}

extern "C" void _time_set_source(TimeTicksFunc ticks, TimeDelayFunc delay) {
    ticks_fn.store(ticks ? ticks : _sdl_ticks);
    delay_fn.store(delay ? delay : _precise_delay);
}

extern "C" void _time_reset(void) {
    t_ms = 0.0;
    last_frame_time = 0;
    fps = 0;
    fps_count = 0;
    last_fps_update = 0;
}

/* ---- Input and run state ---- */

namespace {

// SDL 1.2 key symbols of the abstract keys.
const SDLKey keybindings[KEY_COUNT] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT,
                                       SDLK_z,  SDLK_x,    SDLK_p,    SDLK_ESCAPE};
constexpr int KEYSTATE_SIZE = 400;
constexpr uint32_t MOUSE_SLOTS = 4;

uint8_t keystate[KEYSTATE_SIZE];
uint8_t old_keystate[KEYSTATE_SIZE];
bool mousestate[MOUSE_SLOTS];
bool old_mousestate[MOUSE_SLOTS];
uint32_t mouse_x, mouse_y;
Touch touch;
float hit_time;
Vector2 hit_pos;
RunStateFunc enter_foreground_cb;
RunStateFunc enter_background_cb;

uint32_t _sdl_to_trevan_mbtn(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return MOUSE_PRIMARY;
    case SDL_BUTTON_MIDDLE:
        return MOUSE_MIDDLE;
    case SDL_BUTTON_RIGHT:
        return MOUSE_SECONDARY;
    default:
        return MOUSE_OTHER;
    }
}

Vector2 _pointer() {
    uint32_t x, y;
    mouse_pos(&x, &y);
    return Vector2{static_cast<float>(x), static_cast<float>(y)};
}

bool _held(const uint8_t* state, int index) { return state[index] != 0; }

// Character codes are looked up directly: SDL's symbols of printable ASCII
// keys equal their codes. Only 0-127 are key symbols.
bool _char_index(char c, int* index) {
    *index = static_cast<signed char>(c);
    return *index >= 0;
}

}  // namespace

extern "C" bool system_update(void) {
    memcpy(old_mousestate, mousestate, sizeof(mousestate));
    memcpy(old_keystate, keystate, sizeof(keystate));

    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_MOUSEMOTION:
            mouse_x = event.motion.x;
            mouse_y = event.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
            mousestate[_sdl_to_trevan_mbtn(event.button.button)] = true;
            hit_pos = _pointer();
            hit_time = time_ms() / 1000.0f;
            break;
        case SDL_MOUSEBUTTONUP:
            mousestate[_sdl_to_trevan_mbtn(event.button.button)] = false;
            break;
        case SDL_QUIT:
            return false;
        default:
            break;
        }
    }

    int n_keys = 0;
    const Uint8* keys = SDL_GetKeyState(&n_keys);
    if (n_keys > KEYSTATE_SIZE)
        n_keys = KEYSTATE_SIZE;
    if (keys && n_keys > 0)
        memcpy(keystate, keys, static_cast<size_t>(n_keys));

    async_process_schedule();
    _time_pace_frame();
    return true;
}

extern "C" bool key_pressed(uint32_t key) {
    return key < KEY_COUNT && _held(keystate, keybindings[key]);
}

extern "C" bool key_down(uint32_t key) {
    return key < KEY_COUNT && _held(keystate, keybindings[key]) && !_held(old_keystate, keybindings[key]);
}

extern "C" bool key_up(uint32_t key) {
    return key < KEY_COUNT && !_held(keystate, keybindings[key]) && _held(old_keystate, keybindings[key]);
}

extern "C" bool char_pressed(char c) {
    int i;
    return _char_index(c, &i) && _held(keystate, i);
}

extern "C" bool char_down(char c) {
    int i;
    return _char_index(c, &i) && _held(keystate, i) && !_held(old_keystate, i);
}

extern "C" bool char_up(char c) {
    int i;
    return _char_index(c, &i) && !_held(keystate, i) && _held(old_keystate, i);
}

extern "C" bool mouse_pressed(uint32_t button) {
    return button < MOUSE_SLOTS && mousestate[button];
}

extern "C" bool mouse_down(uint32_t button) {
    return button < MOUSE_SLOTS && mousestate[button] && !old_mousestate[button];
}

extern "C" bool mouse_up(uint32_t button) {
    return button < MOUSE_SLOTS && !mousestate[button] && old_mousestate[button];
}

extern "C" void mouse_pos(uint32_t* x, uint32_t* y) {
    *x = static_cast<uint32_t>(static_cast<float>(mouse_x) * x_size_factor);
    *y = static_cast<uint32_t>(static_cast<float>(mouse_y) * y_size_factor);
}

extern "C" Vector2 mouse_vec(void) { return _pointer(); }

extern "C" uint32_t touches_count(void) { return mousestate[MOUSE_PRIMARY] ? 1 : 0; }

extern "C" Touch* touches_get(void) {
    if (!mousestate[MOUSE_PRIMARY])
        return nullptr;
    touch.hit_time = hit_time;
    touch.hit_pos = hit_pos;
    touch.pos = _pointer();
    return &touch;
}

extern "C" void txtinput_start(void) {}

extern "C" void txtinput_clear(void) {}

extern "C" const char* txtinput_get(void) { return nullptr; }

extern "C" const char* txtinput_did_end(void) { return nullptr; }

extern "C" const char* txtinput_end(void) { return nullptr; }

extern "C" uint32_t orientation_current(void) { return ORIENTATION_LANDSCAPE_RIGHT; }

extern "C" bool orientation_change(uint32_t* orientation, float* a, float* b) {
    (void)orientation;
    (void)a;
    (void)b;
    return false;
}

extern "C" void runstate_foreground_cb(RunStateFunc fn) { enter_foreground_cb = fn; }

extern "C" void runstate_background_cb(RunStateFunc fn) { enter_background_cb = fn; }

extern "C" void acc_shake_cb(RunStateFunc fn) { (void)fn; }
