/* The `loc` script table: translation of the game's texts. */
#ifndef TREVAN_SN_LOCALIZATION_H
#define TREVAN_SN_LOCALIZATION_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_localization(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
