/* The system script tables: the frame clock, input and run state (and, with
   their modules, textures, fonts, video, sound, GUI, particles and
   tilemaps). */
#ifndef TREVAN_SN_SYSTEM_H
#define TREVAN_SN_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif

#include "sorna/sorna_vm.h"

int sorna_open_system(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
