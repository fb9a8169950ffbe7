/* The `tex`, `font` and `video` script tables: textures and fonts as handles,
   the window, and drawing on the 16 layers from scripts. Exports the texture
   and font handles, the layer checker and the placement reader that every
   drawing binding uses. */
#ifndef TREVAN_SN_VIDEO_H
#define TREVAN_SN_VIDEO_H

#include <stdbool.h>

#include "font.h"
#include "geometry.h"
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

/* Handles: serial handles with "_TexHandle.mt" / "_FontHandle.mt" (see
   sorna_check_serial_handle): once its texture or font is gone, whoever
   freed it (the script, a closed window, the owner of a borrowed one), a
   handle is a freed handle, for the checks and tex.free / font.free
   alike. */
void sorna_tex_push(lua_State* l, TexHandle tex);
TexHandle sorna_tex_check(lua_State* l, int index, const char* fname);
/* A texture owned by something else (a sprite sheet, the GUI's default
   style): usable like any other, but tex.free refuses it, so the owner's
   reference stays whole. */
void sorna_tex_push_borrowed(lua_State* l, TexHandle tex);
/* Raises "video not initialized" unless the window is open: every call
   that may load a texture checks it first. */
void sorna_video_require(lua_State* l);
void sorna_font_push(lua_State* l, FontHandle font);
FontHandle sorna_font_check(lua_State* l, int index, const char* fname);
/* A font owned by the GUI's default style: font.free refuses it. */
void sorna_font_push_borrowed(lua_State* l, FontHandle font);

/* A layer number 0-15; anything else raises
   "bad argument provided to <fname>" (a non-number Lua's standard error). */
uint32_t sorna_video_check_layer(lua_State* l, int index, const char* fname);

/* Placements: the "[source] dest [rotation] [scale] [colour]" tail of the
   drawing calls, read from argument `first` to the last one. What a call
   accepts is a combination of: */
enum {
    SORNA_PLACE_SOURCE = 1,   /* a source rect may precede the destination */
    SORNA_PLACE_RECT = 2,     /* the destination may be a rect, not only a point */
    SORNA_PLACE_ROTATION = 4, /* a number after it may be the rotation */
    SORNA_PLACE_SCALE = 8,    /* a (further) number may be the scale */
    /* The numbers before the last argument are read with luaL_checknumber
       (a wrong kind raises Lua's standard argument error); without it they
       must be numbers or the call raises its message family. */
    SORNA_PLACE_CHECKED_NUMBERS = 16,
    /* Instead of the numbers and colour, one options table may follow the
       destination: {rotation =, scale =, scale_x =, scale_y =, tint =}
       (scale sets both axes; a negative one mirrors). */
    SORNA_PLACE_OPTIONS = 32
};
typedef struct {
    bool has_source;
    RectF source;
    /* The destination: a point is {x, y, 0, 0}, drawn at natural size. */
    RectF dest;
    Vector2 pos;
    bool has_rotation;
    float rotation; /* 0 unless given */
    float scale;    /* 1 unless given */
    Color tint;     /* `default_tint` unless given */
    /* An options table was given: draw with scale_x and scale_y (1 unless
       given), which may differ or be negative. */
    bool has_options;
    float scale_x, scale_y;
} SornaPlacement;
/* A source is present when the first two values read as a rect and a
   destination. After the destination come numbers (rotation, then scale, as
   the form allows) and at most one colour, last. Anything else raises
   `error` for `fname`. */
SornaPlacement sorna_video_check_placement(lua_State* l, int first, int form, Color default_tint,
                                           SornaArgError error, const char* fname);

#ifdef __cplusplus
}
#endif

#endif
