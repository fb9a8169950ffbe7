/* Script value types (vec2, rect, rgba, hsva) and the small utility modules
   (lerp and friends, hash, rand, log, file). Every script module converts
   engine values with the constructors and checkers below. */
#ifndef TREVAN_SN_UTILS_H
#define TREVAN_SN_UTILS_H

#include <stdbool.h>

#include "geometry.h"
#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_vec2(lua_State* l);
int sorna_open_rect(lua_State* l);
int sorna_open_colors(lua_State* l);
int sorna_open_misc(lua_State* l);
/* Also seeds the global random generator with the calendar time. */
int sorna_open_rand(lua_State* l);
int sorna_open_log(lua_State* l);
int sorna_open_file(lua_State* l);

/* Push a new value with its metatable. */
void _new_vec2(lua_State* l, double x, double y);
void _new_rect(lua_State* l, double left, double top, double right, double bottom);
void _new_rgba(lua_State* l, double r, double g, double b, double a);
void _new_hsva(lua_State* l, double h, double s, double v, double a);

/* Read a value without raising: false (out untouched) when the value at
   `index` is not one. A vec2 is any table of length 2 ({5, 6} is, {x = 5,
   y = 6} is not), a rect any table of length 4 (entries that are not numbers
   read as 0), a colour any table whose r, g, b and a are numbers. The
   stack is left as found. */
bool _check_vec2(lua_State* l, int index, Vector2* out);
bool _check_rect(lua_State* l, int index, RectF* out);
/* Channels are scaled by 255, rounded to nearest (ties to even) and keep
   their low 8 bits, so values outside [0, 1] wrap. */
bool _check_color(lua_State* l, int index, Color* out);

#ifdef __cplusplus
}
#endif

#endif
