/* Platform layer, desktop side: the frame clock and input.

   Frame clock: one time stamp per frame, frame pacing to 16 ms and a frames
   per second count. The clock is advanced only at the end of the per-frame
   event pump (_time_pace_frame); everything between two pumps sees the same
   time. */
#ifndef TREVAN_SYS_MISC_SDL_H
#define TREVAN_SYS_MISC_SDL_H

#include <stdbool.h>
#include <stdint.h>

#include "geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The live millisecond tick counter (starts near 0 on first use). */
uint32_t time_ms_current(void);
/* The frame stamp in milliseconds and in seconds (0 before the first frame). */
float time_ms(void);
float time_s(void);
/* The same stamp in milliseconds, exact at any uptime (a float stops telling
   milliseconds apart after 2^24 ms, about 4.7 hours): for measuring spans. */
double time_stamp_ms(void);
/* The fixed frame step: 16 ms, whatever the measured interval. */
float time_delta(void);
/* Frames counted in the last completed counting window (at least 1001 ms). */
uint32_t time_fps(void);

/* Waits until at least 16 ms have passed since the previous stamp, then
   stamps the frame; the tail of the per-frame event pump. It sleeps through
   all but the last of the milliseconds left, then reads the counter after
   pauses of a tenth of a millisecond (a delay of 0) until it moves on, so
   the frame is released within about that much of the 16 ms mark. */
void _time_pace_frame(void);
/* Stamps the frame with tick value t and counts it for the fps window. */
void _time_update(uint32_t t);

/* The tick counter and the sleep that the clock and the scheduler use. Null
   restores the defaults: SDL_GetTicks and a sleep of ms milliseconds to an
   absolute time on the monotonic clock (0: a pause of 0.1 ms). The tick function may be called
   from any thread. */
typedef uint32_t (*TimeTicksFunc)(void);
typedef void (*TimeDelayFunc)(uint32_t ms);
void _time_set_source(TimeTicksFunc ticks, TimeDelayFunc delay);
/* Back to the start-up state: stamp, fps and window all zero. */
void _time_reset(void);

/* ---- Input and run state ----
   Pumped once a frame by system_update: abstract keys 0-7 (the arrows, "z",
   "x", "p", Escape), any character key, three mouse buttons with the pointer
   in virtual coordinates, and one emulated touch that follows the primary
   button. "Pressed" is held now; "down" went down since the previous pump,
   "up" was released since then: each edge shows for exactly one frame. */

enum { KEY_UP = 0, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_A, KEY_B, KEY_PAUSE, KEY_QUIT, KEY_COUNT };
enum { MOUSE_PRIMARY = 0, MOUSE_SECONDARY = 1, MOUSE_MIDDLE = 2, MOUSE_OTHER = 3 };
enum {
    ORIENTATION_LANDSCAPE_LEFT = 1,
    ORIENTATION_LANDSCAPE_RIGHT = 2,
    ORIENTATION_PORTRAIT = 4,
    ORIENTATION_PORTRAIT_UPSIDE_DOWN = 8
};

typedef struct {
    float hit_time;   /* seconds: the frame stamp when a button went down */
    Vector2 hit_pos;  /* virtual coordinates of that press */
    Vector2 pos;      /* virtual coordinates of the pointer now */
} Touch;

typedef void (*RunStateFunc)(void);

/* Polls the window's events, snapshots the keyboard, runs the scheduler's
   due tasks, then paces and stamps the frame. False, with nothing else done,
   when the window was asked to close. */
bool system_update(void);

/* Keys outside 0-7, character codes outside 0-127 and buttons outside 0-3
   answer false. Down and up also count presses and releases that came and
   went between two pumps: a key tapped inside one frame is down and up in
   that frame, though not pressed. */
bool key_pressed(uint32_t key);
bool key_down(uint32_t key);
bool key_up(uint32_t key);
bool char_pressed(char c);
bool char_down(char c);
bool char_up(char c);
bool mouse_pressed(uint32_t button);
bool mouse_down(uint32_t button);
bool mouse_up(uint32_t button);
void mouse_pos(uint32_t* x, uint32_t* y);
Vector2 mouse_vec(void);

/* Any key by SDL 1.2 key symbol (below 400), and the symbol of SDL's key
   name ("space", "return", "left shift", "f1", "a", "1"; 0 when unknown:
   the names exist once a window is open). keysym_name is null for a symbol
   without a name. */
uint32_t keysym_from_name(const char* name);
const char* keysym_name(uint32_t sym);
bool keysym_pressed(uint32_t sym);
bool keysym_down(uint32_t sym);
bool keysym_up(uint32_t sym);

/* Held now, went down and went up this frame: an extra mouse button or a
   pad button. */
typedef struct {
    bool held;
    bool went_down;
    bool went_up;
} Edges;
/* The extra mouse buttons, back and forward: 0 and 1 (X buttons 8 and 9);
   null beyond. */
const Edges* mouse_extra(uint32_t n);
/* Wheel steps this frame, up positive. */
int32_t mouse_wheel(void);
/* The text typed this frame as UTF-8, key repeat included, without control
   characters (at most 255 bytes a frame). Never null. */
const char* text_typed(void);

/* This frame's input events in the order they came, at most
   INPUT_EVENTS_MAX (later ones are dropped): keys by symbol (repeats are
   text only), typed text, mouse buttons (code: the slot, or
   MOUSE_EXTRA_EVENT_FIRST + n for an extra button; the wheel is no button
   here) at the pointer, pointer moves with their motion (moves in a row
   come as one, their motion added up), wheel steps (code:
   +1 or -1 as a signed value). Positions in virtual coordinates. */
enum {
    INPUT_KEY_PRESSED,
    INPUT_KEY_RELEASED,
    INPUT_TEXT,
    INPUT_MOUSE_PRESSED,
    INPUT_MOUSE_RELEASED,
    INPUT_MOUSE_MOVED,
    INPUT_WHEEL
};
enum { INPUT_EVENTS_MAX = 256, MOUSE_EXTRA_EVENT_FIRST = 3 };
typedef struct {
    uint32_t type;
    uint32_t code;
    float x, y, dx, dy;
    char text[4]; /* INPUT_TEXT: one character, zero-padded */
} InputEvent;
uint32_t input_events_count(void);
const InputEvent* input_event(uint32_t i);

/* Called by the video module: after a window opened (text translation, key
   repeat and pads on) and before it closes (pads off). */
void input_window_opened(void);
void input_window_closing(void);

/* 1 while the primary button is held. touches_get fills the one record in
   and returns it, or null without a touch. */
uint32_t touches_count(void);
Touch* touches_get(void);

/* Platform hooks; a desktop has no text input, orientation changes, shakes
   or background transitions. */
void txtinput_start(void);
void txtinput_clear(void);
const char* txtinput_get(void);
const char* txtinput_did_end(void);
const char* txtinput_end(void);
uint32_t orientation_current(void);
bool orientation_change(uint32_t* orientation, float* a, float* b);
void runstate_foreground_cb(RunStateFunc fn);
void runstate_background_cb(RunStateFunc fn);
void acc_shake_cb(RunStateFunc fn);

#ifdef __cplusplus
}
#endif

#endif
