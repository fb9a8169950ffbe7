/* The `log` script table: error (fatal), warning and info into the engine's log. */
#ifndef TREVAN_SN_LOG_H
#define TREVAN_SN_LOG_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_log(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
