/* The `keyval` script table: the key-value store, with values typed by the
   script value given. */
#ifndef TREVAN_SN_KEYVAL_H
#define TREVAN_SN_KEYVAL_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_keyval(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
