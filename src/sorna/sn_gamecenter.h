/* The `gamecenter` global: no such service on this platform. */
#ifndef TREVAN_SN_GAMECENTER_H
#define TREVAN_SN_GAMECENTER_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the global `gamecenter` to nil. */
int sorna_open_gamecenter(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
