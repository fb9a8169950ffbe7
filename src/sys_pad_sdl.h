/* Platform layer: gamepads through SDL 1.2's joystick interface.

   SDL 1.2 looks for joysticks when a window opens and never again: a pad
   plugged in later is seen only by the next window. Each pad's buttons,
   axes and hats follow the events of the per-frame pump, so pressing and
   releasing a button inside one frame still shows as down and up. */
#ifndef TREVAN_SYS_PAD_SDL_H
#define TREVAN_SYS_PAD_SDL_H

#include <stdbool.h>
#include <stdint.h>

#include "sys_misc_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { PAD_MAX = 8, PAD_BUTTONS = 32, PAD_AXES = 8, PAD_HATS = 4 };

/* Pads found when the window opened, and a pad's name (null past the
   count). */
uint32_t pad_count(void);
const char* pad_name(uint32_t pad);
/* A button's edges; null outside PAD_MAX x PAD_BUTTONS. */
const Edges* pad_button(uint32_t pad, uint32_t button);
/* An axis in -1..1, 0 inside the dead zone (the rest of the range is
   stretched to start at the zone's edge); 0 outside the tables. */
float pad_axis(uint32_t pad, uint32_t axis);
/* The dead zone, 0 to 0.99 (0.15 at start). */
void pad_set_dead_zone(double zone);
double pad_dead_zone(void);
/* A hat as x and y, each -1, 0 or 1 (up is -1, as screen y); 0, 0 outside
   the tables. */
void pad_hat(uint32_t pad, uint32_t hat, int32_t* x, int32_t* y);

/* For the pump: clear the frame's edges; take one joystick event (other
   events are ignored). */
void pad_start_frame(void);
void pad_event(const void* sdl_event);
/* For the window: open every joystick SDL found; close them. */
void pad_open_all(void);
void pad_close_all(void);

#ifdef __cplusplus
}
#endif

#endif
