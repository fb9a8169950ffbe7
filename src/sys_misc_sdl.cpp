#define MEM_FILE "src\\sys_misc_sdl"

#include "sys_misc_sdl.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include "web/web_keys.h"
#endif

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "async.h"
#include "sys_pad_sdl.h"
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

// Fixed step of 16 whatever the frame really took, so a slow frame slows movement instead of
// enlarging its step.
extern "C" float time_delta(void) { return static_cast<float>(FRAME_MS); }

extern "C" uint32_t time_fps(void) { return fps; }

extern "C" void _time_update(uint32_t t) {
    t_ms = t;
    // The frame that closes a window is counted in the next one, hence the restart at 1. At a
    // steady 16 ms after a reset, the frames at 16 to 992 make 62, and the one at 1008 publishes
    // fps = 62.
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
#ifdef __EMSCRIPTEN__
    // The page shows the canvas and delivers input only while the game's
    // code is not running: every frame hands the browser control.
    uint32_t spent = time_ms_current() - last_frame_time;
    emscripten_sleep(spent < FRAME_MS ? FRAME_MS - spent : 0);
#endif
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
// SDL 1.2 on X11 reports the wheel as buttons 4 (up) and 5 (down), the
// sideways wheel as 6 and 7 and the side buttons (back, forward) as 8 and 9.
constexpr uint8_t SDL_WHEEL_UP = 4, SDL_WHEEL_DOWN = 5, SDL_EXTRA_FIRST = 8;
constexpr uint32_t MOUSE_EXTRAS = 2;
constexpr size_t TEXT_MAX = 256;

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

// Edges seen in this frame's events: a press and release between two pumps
// still shows as down and up. Keys are held by events too, so that key
// repeat adds typed text but no second down edge.
bool key_event_held[KEYSTATE_SIZE];
bool key_went_down[KEYSTATE_SIZE];
bool key_went_up[KEYSTATE_SIZE];
bool mouse_went_down[MOUSE_SLOTS];
bool mouse_went_up[MOUSE_SLOTS];
Edges extras[MOUSE_EXTRAS];
int32_t wheel_steps;
char typed[TEXT_MAX];
size_t typed_len;
InputEvent events[INPUT_EVENTS_MAX];
uint32_t n_events;

// The result indexes mousestate, so the constants returned here must stay below MOUSE_SLOTS.
// Buttons without a case share one slot.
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

bool _in_keystate(uint32_t sym) { return sym < static_cast<uint32_t>(KEYSTATE_SIZE); }

bool _sym_pressed(uint32_t s) { return _held(keystate, static_cast<int>(s)); }

bool _sym_down(uint32_t s) {
    return key_went_down[s] || (_held(keystate, static_cast<int>(s)) && !_held(old_keystate, static_cast<int>(s)));
}

bool _sym_up(uint32_t s) {
    return key_went_up[s] || (!_held(keystate, static_cast<int>(s)) && _held(old_keystate, static_cast<int>(s)));
}

// Character codes are looked up directly: SDL's symbols of printable ASCII
// keys equal their codes. Only 0-127 are key symbols.
bool _char_index(char c, int* index) {
    *index = static_cast<signed char>(c);
    // The signed cast makes codes 128 to 255 negative even where plain char is unsigned: 0xE9
    // becomes -23 and is refused before it can index the key tables.
    return *index >= 0;
}

InputEvent* _add_event(uint32_t type) {
    if (n_events == INPUT_EVENTS_MAX)
        return nullptr;
    InputEvent* e = &events[n_events++];
    memset(e, 0, sizeof(*e));
    e->type = type;
    return e;
}

void _add_pointer_event(uint32_t type, uint32_t button, int32_t dx, int32_t dy) {
    // Moves in a row are one move: a fast mouse sends hundreds a frame, which
    // would crowd out the presses behind them.
    InputEvent* last = n_events ? &events[n_events - 1] : nullptr;
    if (type == INPUT_MOUSE_MOVED && last && last->type == INPUT_MOUSE_MOVED) {
        Vector2 p = _pointer();
        last->x = p.x;
        last->y = p.y;
        last->dx += dx * x_size_factor;
        last->dy += dy * y_size_factor;
        return;
    }
    if (InputEvent* e = _add_event(type)) {
        Vector2 p = _pointer();
        e->code = button;
        e->x = p.x;
        e->y = p.y;
        e->dx = dx * x_size_factor;
        e->dy = dy * y_size_factor;
    }
}

// UTF-8 of one UCS-2 code unit from SDL's translation; control characters
// are keys, not text.
void _add_typed(uint16_t unicode) {
    if (unicode < 0x20 || unicode == 0x7F || (unicode >= 0xD800 && unicode <= 0xDFFF))
        return;
    char utf8[4];
    size_t n;
    if (unicode < 0x80) {
        utf8[0] = static_cast<char>(unicode);
        n = 1;
    } else if (unicode < 0x800) {
        utf8[0] = static_cast<char>(0xC0 | (unicode >> 6));
        utf8[1] = static_cast<char>(0x80 | (unicode & 0x3F));
        n = 2;
    } else {
        utf8[0] = static_cast<char>(0xE0 | (unicode >> 12));
        utf8[1] = static_cast<char>(0x80 | ((unicode >> 6) & 0x3F));
        utf8[2] = static_cast<char>(0x80 | (unicode & 0x3F));
        n = 3;
    }
    if (typed_len + n >= TEXT_MAX)
        return;
    memcpy(typed + typed_len, utf8, n);
    typed_len += n;
    typed[typed_len] = '\0';
    if (InputEvent* e = _add_event(INPUT_TEXT))
        memcpy(e->text, utf8, n);
}

void _key_event(const SDL_KeyboardEvent& k) {
    uint32_t sym = k.keysym.sym;
    bool known = _in_keystate(sym);
    if (k.type == SDL_KEYDOWN) {
        if (known && !key_event_held[sym]) {
            key_event_held[sym] = true;
            key_went_down[sym] = true;
            if (InputEvent* e = _add_event(INPUT_KEY_PRESSED))
                e->code = sym;
        }
        _add_typed(k.keysym.unicode);
    } else if (known) {
        key_event_held[sym] = false;
        key_went_up[sym] = true;
        if (InputEvent* e = _add_event(INPUT_KEY_RELEASED))
            e->code = sym;
    }
}

void _button_event(const SDL_MouseButtonEvent& b) {
    bool pressed = b.type == SDL_MOUSEBUTTONDOWN;
    uint32_t slot = _sdl_to_trevan_mbtn(b.button);
    mousestate[slot] = pressed;
    (pressed ? mouse_went_down : mouse_went_up)[slot] = true;
    if (pressed) {
        hit_pos = _pointer();
        hit_time = time_ms() / 1000.0f;
    }
    if (b.button == SDL_WHEEL_UP || b.button == SDL_WHEEL_DOWN) {
        if (pressed) {
            int32_t step = b.button == SDL_WHEEL_UP ? 1 : -1;
            wheel_steps += step;
            if (InputEvent* e = _add_event(INPUT_WHEEL))
                e->code = static_cast<uint32_t>(step);
        }
        return;
    }
    uint32_t code = slot;
    if (slot == MOUSE_OTHER) {
        uint32_t extra = static_cast<uint32_t>(b.button - SDL_EXTRA_FIRST);
        if (b.button < SDL_EXTRA_FIRST || extra >= MOUSE_EXTRAS)
            return;
        Edges& x = extras[extra];
        x.held = pressed;
        (pressed ? x.went_down : x.went_up) = true;
        code = MOUSE_EXTRA_EVENT_FIRST + extra;
    }
    _add_pointer_event(pressed ? INPUT_MOUSE_PRESSED : INPUT_MOUSE_RELEASED, code, 0, 0);
}

void _start_frame_events() {
    memcpy(old_mousestate, mousestate, sizeof(mousestate));
    memcpy(old_keystate, keystate, sizeof(keystate));
    memset(key_went_down, 0, sizeof(key_went_down));
    memset(key_went_up, 0, sizeof(key_went_up));
    memset(mouse_went_down, 0, sizeof(mouse_went_down));
    memset(mouse_went_up, 0, sizeof(mouse_went_up));
    for (Edges& x : extras)
        x.went_down = x.went_up = false;
    wheel_steps = 0;
    typed_len = 0;
    typed[0] = '\0';
    n_events = 0;
    pad_start_frame();
}

}  // namespace

extern "C" void input_window_opened(void) {
    SDL_EnableUNICODE(1);
    SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
    memset(key_event_held, 0, sizeof(key_event_held));
    pad_open_all();
}

extern "C" void input_window_closing(void) { pad_close_all(); }

extern "C" bool system_update(void) {
    _start_frame_events();

    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_MOUSEMOTION:
            mouse_x = event.motion.x;
            mouse_y = event.motion.y;
            _add_pointer_event(INPUT_MOUSE_MOVED, 0, event.motion.xrel, event.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            _button_event(event.button);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            _key_event(event.key);
            break;
        case SDL_QUIT:
            return false;
        default:
            pad_event(&event);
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

extern "C" bool key_pressed(uint32_t key) { return key < KEY_COUNT && _sym_pressed(keybindings[key]); }

extern "C" bool key_down(uint32_t key) { return key < KEY_COUNT && _sym_down(keybindings[key]); }

extern "C" bool key_up(uint32_t key) { return key < KEY_COUNT && _sym_up(keybindings[key]); }

extern "C" bool char_pressed(char c) {
    int i;
    return _char_index(c, &i) && _sym_pressed(static_cast<uint32_t>(i));
}

extern "C" bool char_down(char c) {
    int i;
    return _char_index(c, &i) && _sym_down(static_cast<uint32_t>(i));
}

extern "C" bool char_up(char c) {
    int i;
    return _char_index(c, &i) && _sym_up(static_cast<uint32_t>(i));
}

extern "C" uint32_t keysym_from_name(const char* name) {
    for (uint32_t sym = 1; sym < static_cast<uint32_t>(KEYSTATE_SIZE) && sym < SDLK_LAST; ++sym) {
        const char* known = SDL_GetKeyName(static_cast<SDLKey>(sym));
        if (known && strcmp(known, "unknown key") != 0 && strcmp(known, name) == 0)
            return sym;
    }
    return 0;
}

extern "C" const char* keysym_name(uint32_t sym) {
    const char* name = sym < SDLK_LAST ? SDL_GetKeyName(static_cast<SDLKey>(sym)) : nullptr;
    return name && strcmp(name, "unknown key") != 0 ? name : nullptr;
}

extern "C" bool keysym_pressed(uint32_t sym) { return _in_keystate(sym) && _sym_pressed(sym); }

extern "C" bool keysym_down(uint32_t sym) { return _in_keystate(sym) && _sym_down(sym); }

extern "C" bool keysym_up(uint32_t sym) { return _in_keystate(sym) && _sym_up(sym); }

extern "C" bool mouse_pressed(uint32_t button) { return button < MOUSE_SLOTS && mousestate[button]; }

extern "C" bool mouse_down(uint32_t button) {
    return button < MOUSE_SLOTS && (mouse_went_down[button] || (mousestate[button] && !old_mousestate[button]));
}

extern "C" bool mouse_up(uint32_t button) {
    return button < MOUSE_SLOTS && (mouse_went_up[button] || (!mousestate[button] && old_mousestate[button]));
}

extern "C" const Edges* mouse_extra(uint32_t n) { return n < MOUSE_EXTRAS ? &extras[n] : nullptr; }

extern "C" int32_t mouse_wheel(void) { return wheel_steps; }

extern "C" const char* text_typed(void) { return typed; }

extern "C" uint32_t input_events_count(void) { return n_events; }

extern "C" const InputEvent* input_event(uint32_t i) { return i < n_events ? &events[i] : nullptr; }

// Turns window pixels into virtual coordinates and drops the fraction: a 640-wide virtual size in
// a 1280-wide window gives a factor of 0.5, so pixel 101 becomes 50.
extern "C" void mouse_pos(uint32_t* x, uint32_t* y) {
    *x = static_cast<uint32_t>(static_cast<float>(mouse_x) * x_size_factor);
    *y = static_cast<uint32_t>(static_cast<float>(mouse_y) * y_size_factor);
}

extern "C" Vector2 mouse_vec(void) { return _pointer(); }

extern "C" uint32_t touches_count(void) { return mousestate[MOUSE_PRIMARY] ? 1 : 0; }

// Returns one shared record, refilled on each successful call, so a caller must copy what it wants
// to keep. The result is null exactly when touches_count gives 0.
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
    // The outputs are left unwritten, so a caller must not read them after false.
    return false;
}

extern "C" void runstate_foreground_cb(RunStateFunc fn) { enter_foreground_cb = fn; }

extern "C" void runstate_background_cb(RunStateFunc fn) { enter_background_cb = fn; }

extern "C" void acc_shake_cb(RunStateFunc fn) { (void)fn; }
