/* The `tex`, `font` and `video` script tables: textures and fonts as handles,
   the window, and drawing on the 16 layers from scripts. */
#ifndef TREVAN_SN_VIDEO_H
#define TREVAN_SN_VIDEO_H

#include "font.h"
#include "sorna/sorna.h"
#include "sys_gfx_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each creates its handle metatable (tex, font) and its table. Called by
   sorna_open_system in the order tex, font, video. */
int sorna_open_tex(lua_State* l);
int sorna_open_font(lua_State* l);
int sorna_open_video(lua_State* l);

/* Handles: 4-byte userdata with "_TexHandle.mt" / "_FontHandle.mt". */
void _new_texhandle(lua_State* l, TexHandle tex);
void _new_fonthandle(lua_State* l, FontHandle font);
/* Read a handle: a value of another kind raises Lua's standard argument
   error; a handle already given to tex.free / font.free raises
   "freed handle passed to <fname>". */
TexHandle _check_texhandle(lua_State* l, int index, const char* fname);
FontHandle _check_fonthandle(lua_State* l, int index, const char* fname);

#ifdef __cplusplus
}
#endif

#endif
