/* The `mml` script table: MML text to nested node tables and back.
   A node is a table { name = string, value = string, childs = { node... } }
   (childs absent when the node has none). */
#ifndef TREVAN_SN_MML_H
#define TREVAN_SN_MML_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_mml(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
