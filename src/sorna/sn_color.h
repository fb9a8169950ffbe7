/* The colour value types: the globals rgba, hsva, to_rgba and to_hsva and
   their arithmetic metamethods. What other modules use to read tints from
   scripts and hand colours back. */
#ifndef TREVAN_SN_COLOR_H
#define TREVAN_SN_COLOR_H

#include <stdbool.h>

#include "geometry.h"
#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_colors(lua_State* l);

/* Push a new colour (fields r, g, b, a / h, s, v, a). */
void sorna_rgba_push(lua_State* l, double r, double g, double b, double a);
void sorna_hsva_push(lua_State* l, double h, double s, double v, double a);
/* Reads a colour without raising: false (out untouched) unless the value is
   a table whose r, g, b and a are numbers. Channels are scaled by 255,
   rounded to nearest (ties to even) and keep their low 8 bits, so values
   outside [0, 1] wrap. The stack is left as found. */
bool sorna_color_read(lua_State* l, int index, Color* out);

#ifdef __cplusplus
}
#endif

#endif
