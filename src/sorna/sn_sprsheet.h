/* The `sprsheet` script table and the "_SprHandle.mt" handles. */
#ifndef TREVAN_SN_SPRSHEET_H
#define TREVAN_SN_SPRSHEET_H

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

int sorna_open_sprsheet(lua_State* l);
/* sprsheet.draw_anim_centered(spr, frame, layer, pos [, rotation] [, scale]
   [, color]); anim.draw hands its arguments on to it. */
int sn_sprsheet_draw_anim_centered(lua_State* l);

#ifdef __cplusplus
}
#endif

#endif
