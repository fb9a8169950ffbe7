/* Sprite sheets: one MML description names every image the game draws.

       ( sprsheet _
           ( prefix "gfx/" )
           ( scale 2 )
           ( img crate
               ( tex sheet.png ) ( src 0,0,32,32 ) ( cntr 16,28 )
           )
           ( anim run
               ( tex sheet.png ) ( src 0,32,16,48 ) ( frames 6 )
               ( offset 16,16 ) ( grid 4,2 )
           )
           ( preload "crate,run" )
       )

   An "img" is a sprite: a source rectangle with an optional pivot ("cntr",
   in texels). An "anim" is a run of equally sized frames laid out left to
   right, then top to bottom, from its first frame "src": "grid" gives the
   columns (and rows); without it the columns are those that fit from the
   first frame's left edge to the texture's right edge, stepping by
   "offset".x. "scale" applies to pivots of the elements after it and to
   every drawing. Textures load on first use, or at init for the names in
   "preload". One sheet is open at a time; a fatal error ends the process
   for anything the sheet does not define. Main thread only. */
#ifndef TREVAN_SPRSHEET_H
#define TREVAN_SPRSHEET_H

#include <stdbool.h>
#include <stdint.h>

#include "geometry.h"
#include "sys_gfx_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Index of an image in the open sheet. */
typedef uint32_t SprHandle;

/* Opens a sheet (closing the one that is open). */
void sprsheet_init(const char* path);
/* sprsheet_init in two steps, for callers that must see to the window
   before any texture loads: opens the sheet without loading the "preload"
   images and says whether it names any; sprsheet_preload loads them. */
bool sprsheet_open_unloaded(const char* path);
void sprsheet_preload(void);
/* Frees the sheet's textures and descriptions; handles become invalid. */
void sprsheet_close(void);

SprHandle sprsheet_get_handle(const char* name);
/* Changes with every sprsheet_init: what a handle was taken under. */
uint32_t sprsheet_serial(void);
/* Whether the open sheet has an image of that index. */
bool sprsheet_handle_live(SprHandle handle);
/* Whether the image is an animation (a bad handle is fatal). */
bool sprsheet_is_anim(SprHandle handle);

/* A sprite's texture (loaded if needed), source rectangle and pivot offset:
   the vector from the pivot to the source's middle, times the sheet scale
   in force where the sprite was described; (0, 0) without a pivot. pivot
   may be null. */
void sprsheet_get_ex_h(SprHandle handle, TexHandle* tex, RectF* source, Vector2* pivot);
void sprsheet_get_h(SprHandle handle, TexHandle* tex, RectF* source);
void sprsheet_get_ex(const char* name, TexHandle* tex, RectF* source, Vector2* pivot);
void sprsheet_get(const char* name, TexHandle* tex, RectF* source);

/* An animation frame's texture (loaded if needed) and rectangle. */
void sprsheet_get_anim_h(SprHandle handle, uint32_t frame, TexHandle* tex, RectF* rect);
void sprsheet_get_anim(const char* name, uint32_t frame, TexHandle* tex, RectF* rect);
uint32_t sprsheet_get_anim_frames_h(SprHandle handle);
uint32_t sprsheet_get_anim_frames(const char* name);

/* A destination whose right and bottom are both 0 is a point: the image is
   drawn there at its size times the sheet scale. */
void spr_draw(const char* name, uint32_t layer, RectF dest, Color tint);
void spr_draw_h(SprHandle handle, uint32_t layer, RectF dest, Color tint);
void spr_draw_anim(const char* name, uint32_t frame, uint32_t layer, RectF dest, Color tint);
void spr_draw_anim_h(SprHandle handle, uint32_t frame, uint32_t layer, RectF dest, Color tint);

/* Centred on the sprite's pivot placed at pos (on the middle without one),
   rotated by `rotation` radians about pos and scaled by scale times the
   sheet scale. Animation frames are centred on pos. */
void spr_draw_cntr(const char* name, uint32_t layer, Vector2 pos, float rotation, float scale,
                   Color tint);
void spr_draw_cntr_h(SprHandle handle, uint32_t layer, Vector2 pos, float rotation, float scale,
                     Color tint);
void spr_draw_anim_cntr(const char* name, uint32_t frame, uint32_t layer, Vector2 pos,
                        float rotation, float scale, Color tint);
void spr_draw_anim_cntr_h(SprHandle handle, uint32_t frame, uint32_t layer, Vector2 pos,
                          float rotation, float scale, Color tint);

/* Where spr_draw_xy_h puts an image: centred like spr_draw_cntr (on
   dest.left, dest.top) or at a destination like spr_draw (a point or a
   rect), rotated about its centre, scaled per axis (times the sheet scale
   for a natural size); a negative factor mirrors the image along that
   axis, and a centred sprite's pivot offset scales and mirrors with it. */
typedef struct {
    bool centered;
    RectF dest;
    float rotation;
    float scale_x, scale_y;
    Color tint;
} SprPlacement;
/* A sprite (`anim` false) or an animation frame. */
void spr_draw_xy_h(SprHandle handle, bool anim, uint32_t frame, uint32_t layer, const SprPlacement* at);

#ifdef __cplusplus
}
#endif

#endif
