/* The shape calls of the `video` table: video.rectangle, video.circle,
   video.polygon and video.line, filled ("fill") or outlined ("line"). */
#ifndef TREVAN_SN_SHAPES_H
#define TREVAN_SN_SHAPES_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds the shape calls to the `video` table (made by sorna_open_video). */
int sorna_open_shapes(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
