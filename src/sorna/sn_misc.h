/* The globals lerp, smoothstep (numbers, vec2s and colours), clamp and hash. */
#ifndef TREVAN_SN_MISC_H
#define TREVAN_SN_MISC_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_misc(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
