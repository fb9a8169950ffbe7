/* Tilemaps: tile layers cut from tileset textures (with looping tile
   animations), a one-bit-per-tile collision grid, placed objects and a
   camera, loaded from "BTM0" files. Draws what the camera sees into a
   viewport, converts between world and screen points, and answers point,
   rectangle, ray and swept-rectangle questions against the collision grid.
   World coordinates are map pixels; outside the map counts as solid.
   Main thread only.

   BTM0 file (little-endian): "BTM0", tile width and height (2 bytes each),
   map width and height in tiles (4 each), tileset count (4) and per tileset
   its texture path (length 4, bytes) and animations (count 4, then frame
   duration, first tile, last tile: 4 each); object count (4) and per object
   id, x and y in tiles (4 each); layer count (4, at most 16) and per layer
   its name (length 4, bytes) and LZ-compressed tiles (size 4, bytes: width x
   height 16-bit values); the LZ-compressed collision grid (size 4, bytes:
   ceil(width x height / 8) bytes, bit 7 of byte 0 first). Tile value 0 is no
   tile; otherwise bits 10-15 pick the tileset and bits 0-9 the tile, row by
   row across its texture. */
#ifndef TREVAN_TILEMAP_H
#define TREVAN_TILEMAP_H

#include <stdbool.h>
#include <stdint.h>

#include "geometry.h"
#include "sys_gfx_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TILEMAP_MAX_LAYERS 16
#define TILEMAP_MAX_TILESET_SIDE 32

/* Tiles first..last (inclusive) of a tileset loop, each shown for
   frame_duration units of the render time. A range with last < first
   is inert; tiles past 1023 are never drawn from a layer. */
typedef struct {
    uint32_t first, last;
    float frame_duration;
} TileAnim;

typedef struct {
    TexHandle texture;
    uint32_t cols, rows;  /* tiles across and down the texture, at most 32 */
    uint32_t anim_count;
    TileAnim* anims;      /* null when anim_count is 0 */
} Tileset;

typedef struct {
    char* name;
    uint16_t* tiles;  /* width x height, row-major */
    uint32_t index;   /* position in the file, and the video layer it is drawn on */
} TilemapLayer;

typedef struct {
    uint32_t id;
    Vector2 pos;  /* pixels */
} TilemapObject;

typedef struct {
    uint32_t tile_width, tile_height;  /* pixels */
    uint32_t width, height;            /* tiles */
    uint32_t tileset_count;
    Tileset* tilesets;
    uint32_t object_count;
    TilemapObject* objects;  /* null when object_count is 0 */
    uint32_t layer_count;
    TilemapLayer* layers;
    uint8_t* collision;      /* bit i = y * width + x in byte i / 8, bit 7 - i % 8; 1 is solid */
    Vector2 camera_pos;      /* world point shown at the viewport's centre */
    float camera_zoom;       /* screen pixels per world pixel */
    float camera_rotation;   /* radians */
    uint32_t texture_generation; /* video_generation() when the tilesets' textures were loaded */
} Tilemap;

/* Loads a BTM0 file and its tileset textures (a window must be open). Any
   damage to the file is fatal with "Invalid btm file". The camera starts at
   the map's centre, zoom 1, no rotation. */
Tilemap* tilemap_load(const char* path);
/* Frees the tilesets' textures only under the window they were loaded in:
   a later window may hold other textures in their slots. */
void tilemap_free(Tilemap* tm);

/* Draws the tiles the camera sees; only the viewport's width and height are
   used (its centre shows camera_pos). `time` drives tile animations. Once
   the window the map was loaded under is closed, its textures are gone:
   draws nothing and returns false (load the map again for a new window). */
bool tilemap_render(Tilemap* tm, RectF viewport, float time);

Vector2 tilemap_world2screen_point(const Tilemap* tm, RectF viewport, Vector2 p);
Vector2 tilemap_screen2world_point(const Tilemap* tm, RectF viewport, Vector2 p);
/* Rectangles are converted through their centre and scaled by the zoom; the
   rotation does not turn them. */
RectF tilemap_world2screen(const Tilemap* tm, RectF viewport, RectF r);
RectF tilemap_screen2world(const Tilemap* tm, RectF viewport, RectF r);

/* The tile under the point (coordinates truncated toward zero) is solid. */
bool tilemap_collide_point(const Tilemap* tm, Vector2 p);
/* Some point of a grid over [left, right - 1] x [top, bottom - 1], no
   farther apart than one tile, is in a solid tile. */
bool tilemap_collide(const Tilemap* tm, RectF r);
/* Where the segment first enters a solid tile: `start` when its own tile is
   solid, `end` when it meets none. */
Vector2 tilemap_raycast(const Tilemap* tm, Vector2 start, Vector2 end);
/* The part of `offset` the rectangle can travel before touching a solid
   tile, found by rays from its leading edges. */
Vector2 tilemap_collide_swept_rectf(const Tilemap* tm, RectF r, Vector2 offset);

#ifdef __cplusplus
}
#endif

#endif
