/* The `rand` script table: seed, int and float on the engine's generator. */
#ifndef TREVAN_SN_RAND_H
#define TREVAN_SN_RAND_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Also seeds the global random generator with the calendar time. */
int sorna_open_rand(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
