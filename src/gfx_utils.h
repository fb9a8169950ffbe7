/* Drawing helpers built on the video layer's requests: outline shapes made of
   lines, circles, and a texture region centred on a point with rotation and
   scale. Like every video request they only append to a layer's batches. */
#ifndef TREVAN_GFX_UTILS_H
#define TREVAN_GFX_UTILS_H

#include <stdint.h>

#include "geometry.h"
#include "sys_gfx_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An X of two lines, 10 units across, centred on pos. */
void gfx_draw_point(uint32_t layer, const Vector2* pos, Color color);
/* Outline: top-left, top-right, bottom-right, bottom-left, back. */
void gfx_draw_rect(uint32_t layer, const RectF* rect, Color color);
/* The outline rotated (radians) and scaled about the rectangle's centre. */
void gfx_draw_rect_rotscale(uint32_t layer, const RectF* rect, float rotation, float scale,
                            Color color);
/* Closed polygon: count lines, the last back to points[0]. No points, no
   lines; one point, one line from it to itself. */
void gfx_draw_poly(uint32_t layer, const Vector2* points, uint32_t count, Color color);
void gfx_draw_tri(uint32_t layer, const Triangle* tri, Color color);
/* Closed polygon of `segments` chords; nothing for 0 segments. */
void gfx_draw_circle_ex(uint32_t layer, const Vector2* center, float radius, Color color,
                        uint32_t segments);
/* 13 chords. */
void gfx_draw_circle(uint32_t layer, const Vector2* center, float radius, Color color);
/* The source region (null, or right and bottom both 0: the whole texture in
   texels), scaled, centred on `center` and rotated about it. The drawn size
   follows the source rectangle's units. */
void gfx_draw_textured_rect(TexHandle tex, uint32_t layer, const RectF* source,
                            const Vector2* center, float rotation, float scale, Color tint);
/* The source region (null, or right and bottom both 0: the whole texture in
   texels) drawn into `dest` (right and bottom both 0: the source's size at
   dest's corner), scaled by |scale_x| and |scale_y| about the destination's
   centre and rotated about it; a negative factor mirrors the image along
   that axis. */
void gfx_draw_textured_rect_xy(TexHandle tex, uint32_t layer, const RectF* source, const RectF* dest,
                               float rotation, float scale_x, float scale_y, Color tint);
/* The source itself, or the whole texture in texels for a null source or
   one whose right and bottom are both 0. */
RectF gfx_source_or_whole(TexHandle tex, const RectF* source);
/* The destination of a source of size w x h centred on `center`. */
RectF gfx_centered_dest(const Vector2* center, float w, float h);

#ifdef __cplusplus
}
#endif

#endif
