/* Additions to the scripts' standard `os` table. */
#ifndef TREVAN_SN_OS_H
#define TREVAN_SN_OS_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers into the existing `os` table, replacing os.remove. */
int sorna_open_os(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
