/* The vec2 value type: the global `vec2` constructor, dot, length,
   length_sq, normalize, rotate and the arithmetic metamethods. What other
   modules use to hand points to and from scripts. */
#ifndef TREVAN_SN_VEC2_H
#define TREVAN_SN_VEC2_H

#include <stdbool.h>

#include "geometry.h"
#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_vec2(lua_State* l);

/* Pushes a new vec2. */
void sorna_vec2_push(lua_State* l, double x, double y);
/* Reads a vec2 without raising: false (out untouched) when the value is
   not one. A vec2 is any table of length 2 ({5, 6} is, {x = 5, y = 6} is
   not). The stack is left as found. */
bool sorna_vec2_read(lua_State* l, int index, Vector2* out);
/* A vec2 argument of a value function: a table (else Lua's argument error)
   of length 2 (else "bad argument provided to <fname>"). */
Vector2 sorna_vec2_check(lua_State* l, int index, const char* fname);

#ifdef __cplusplus
}
#endif

#endif
