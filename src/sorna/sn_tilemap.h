/* The `tilemap` script table and its "_TilemapHandle.mt" handles, opened by
   sorna_open_system. */
#ifndef TREVAN_SN_TILEMAP_H
#define TREVAN_SN_TILEMAP_H

#include "sorna/sorna.h"
#include "tilemap.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_tilemap(lua_State* l);
/* Other modules that hand out or take tilemaps use these. */
void sorna_tilemap_push(lua_State* l, Tilemap* tm);
Tilemap* sorna_tilemap_check(lua_State* l, int index, const char* fname);

#ifdef __cplusplus
}
#endif

#endif
