/* The `particles` script table: init, close, spawn, update, draw. Registered
   by sorna_open_system, after runstate. */
#ifndef TREVAN_SN_PARTICLES_H
#define TREVAN_SN_PARTICLES_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_particles(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
