/* The `coldet` (collision worlds) and `cdobj` (their objects) script tables,
   with the "_CDWorld.mt" and "_CDObj.mt" pointer handles. */
#ifndef TREVAN_SN_COLDET_H
#define TREVAN_SN_COLDET_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_coldet(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
