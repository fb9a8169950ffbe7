/* The `mfx` script table: multi-effects (init, close, update, trigger,
   snd_volume, snd_set_volume, snd_play, snd_ambient). */
#ifndef TREVAN_SN_MFX_H
#define TREVAN_SN_MFX_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_mfx(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
