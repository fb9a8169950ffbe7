/* The rect value type: the global `rect` constructor, width, height and the
   collision and intersection tests on rects, points and segments. What other
   modules use to hand rectangles to and from scripts. */
#ifndef TREVAN_SN_RECT_H
#define TREVAN_SN_RECT_H

#include <stdbool.h>

#include "geometry.h"
#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_rect(lua_State* l);

/* Pushes a new rect. */
void sorna_rect_push(lua_State* l, double left, double top, double right, double bottom);
/* Reads a rect without raising: false (out untouched) when the value is not
   one. A rect is any table of length 4; entries that are not numbers read
   as 0. The stack is left as found. */
bool sorna_rect_read(lua_State* l, int index, RectF* out);

#ifdef __cplusplus
}
#endif

#endif
