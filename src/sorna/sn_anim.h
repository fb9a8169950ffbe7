/* The `anim` script table: animation instances as light userdata. */
#ifndef TREVAN_SN_ANIM_H
#define TREVAN_SN_ANIM_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_anim(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
