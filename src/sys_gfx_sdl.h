/* Window, OpenGL context, textures and the layered batch renderer.

   Drawing calls only append records to per-layer batches; video_present
   draws the 16 layers in order (0 first), grouping each layer's rectangles
   by texture, then swaps buffers and empties the batches. Coordinates are
   virtual: the virtual resolution given at window creation, origin top-left,
   stretched over the whole window. Main thread only. */
#ifndef TREVAN_SYS_GFX_SDL_H
#define TREVAN_SYS_GFX_SDL_H

#include <stdbool.h>
#include <stdint.h>

#include "darray.h"
#include "geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Index into the texture table; a freed slot is handed out again. */
typedef uint32_t TexHandle;

/* Number of drawing layers; layer 0 is drawn first (bottom). */
#define VIDEO_LAYERS 16

/* Per-layer blend modes. */
typedef enum { BM_NORMAL = 0, BM_ADD = 1, BM_MULTIPLY = 2 } BlendMode;

/* May change RGBA8888 pixels in place before they are uploaded. */
typedef void (*TexFilter)(Color* pixels, uint32_t width, uint32_t height);

typedef struct {
    char* file;             /* null for textures made by tex_create */
    uint32_t retain_count;  /* loads of the same file share the slot */
    uint32_t width;         /* texels, a power of two */
    uint32_t height;
    uint32_t gl_id;
    float scale;            /* source rectangles are in units of 1/scale texel */
    uint32_t serial;        /* see tex_serial */
    TexFilter filter;       /* applied again when the image is reloaded */
    bool active;
} Texture;

/* One queued rectangle, as appended by video_draw_rect_rotated. */
typedef struct {
    TexHandle tex;
    float s0, t0, s1, t1;               /* texture coordinates */
    float left, top, right, bottom;     /* destination, virtual coordinates */
    Color tint;
    float rotation;                     /* radians, about the centre */
} TexturedRectDesc;

/* One queued line. */
typedef struct {
    float x0, y0, x1, y1;
    Color color;
} LineDesc;

/* One queued filled triangle. It is drawn after the rectangles its layer
   held when it was queued (`after_rects` of them) and before those queued
   later: shapes keep their place among a layer's images. */
typedef struct {
    float x0, y0, x1, y1, x2, y2;
    Color color;
    uint32_t after_rects;
} TriangleDesc;

/* Filled by every video_present. */
typedef struct {
    uint32_t frame;          /* number of the frame being presented */
    uint32_t texture_slots;  /* texture table slots, live or free */
    uint32_t sorted_layers;  /* layers holding more than two rectangles */
    uint32_t batches;        /* one per texture run, plus one per layer */
    uint32_t rects;
    uint32_t lines;
    uint32_t texture_binds;
    uint32_t layer_count;    /* 16 */
    uint32_t* layer_rects;   /* rectangles submitted per layer */
    uint32_t* layer_lines;   /* lines submitted per layer */
    uint32_t triangles;      /* filled triangles drawn */
} VideoStats;

extern VideoStats v_stats;
/* Virtual size divided by window size, for pointer coordinates. */
extern float x_size_factor;
extern float y_size_factor;
/* Draws each rectangle's outline in grey as well; off unless set. */
extern bool draw_gfx_debug;

/* ---- Window and frame ---- */

void video_init(uint32_t width, uint32_t height, const char* name);
void video_init_ex(uint32_t width, uint32_t height, uint32_t virtual_width,
                   uint32_t virtual_height, const char* name, bool fullscreen);
/* As video_init_ex, with nearest-neighbour texture filtering from now on. */
void video_init_exr(uint32_t width, uint32_t height, uint32_t virtual_width,
                    uint32_t virtual_height, const char* name, bool fullscreen);
void video_get_native_resolution(uint32_t* width, uint32_t* height);
void video_close(void);
/* Counts the windows opened so far: a texture handle is valid only under
   the window it was made for, since video_close frees the whole table. */
uint32_t video_generation(void);
/* Whether a window is open (between video_init and video_close). */
bool video_is_open(void);
/* Switches the open window to or from fullscreen, keeping its size, view,
   textures and batches (the GL context stays). False, with a warning, when
   no window is open or the platform cannot switch while running. */
bool video_set_fullscreen(bool fullscreen);
bool video_is_fullscreen(void);
void video_clear_color(Color c);
void video_present(void);
uint32_t video_get_frame(void);
VideoStats* video_stats(void);
/* Layers above 15 are refused with a warning. The blend mode and the
   transform stay until changed; the six floats of a transform (x' = m0 x +
   m1 y + m2, y' = m3 x + m4 y + m5) must stay alive while it is set. */
void video_set_blendmode(uint32_t layer, BlendMode mode);
void video_set_transform(uint32_t layer, const float* matrix);

/* Orders one layer's rectangles for drawing: by texture handle and stable,
   as video_present does (see the source for when a layer is left as
   submitted). Returns the ordered records, either `rects` itself or the
   storage of `scratch`, an array of TexturedRectDesc grown as needed. */
const TexturedRectDesc* video_sort_rects(TexturedRectDesc* rects, uint32_t count,
                                         DArray* scratch);

/* Test hook: reads window pixels of the last presented frame into `out`,
   RGBA8888, rows from the top; (x, y) is the top-left corner in window
   pixels. It reads the back buffer, which still holds the frame after the
   swap on a copying swap such as Mesa's software rasteriser under Xvfb. */
void video_read_pixels(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                       uint8_t* out);

/* Development mode's error screen: shows RGBA8888 pixels (rows from the
   top) 1:1 at the window's top-left corner on black, and presents them. The
   game's view and layer settings are not restored. */
void video_show_pixels(const uint8_t* rgba, uint32_t width, uint32_t height);

/* ---- Drawing: each call appends one record to a layer's batch ----
   A null source is the whole texture in texels; a destination whose right
   and bottom are both 0 takes the source's size. Layers above 15 and texture
   handles that are not live are refused with a warning. */

void video_draw_rect_rotated(TexHandle tex, uint32_t layer, const RectF* source,
                             const RectF* dest, float rotation, Color tint);
void video_draw_rect(TexHandle tex, uint32_t layer, const RectF* source,
                     const RectF* dest, Color tint);
void video_draw_line(uint32_t layer, const Vector2* start, const Vector2* end, Color color);
/* A filled, untextured triangle of one colour, under the layer's blend mode
   and transform, in submission order with the layer's rectangles (their
   sorting by texture never moves an image across a shape). Lines still
   come above everything else on the layer. */
void video_draw_triangle(uint32_t layer, const Vector2* a, const Vector2* b, const Vector2* c, Color color);

/* ---- Textures ---- */

TexHandle tex_load(const char* path);
TexHandle tex_load_filter(const char* path, TexFilter filter);
TexHandle tex_create(uint32_t width, uint32_t height);
void tex_blit(TexHandle tex, const Color* pixels, uint32_t x, uint32_t y,
              uint32_t width, uint32_t height);
void tex_size(TexHandle tex, uint32_t* width, uint32_t* height);
void tex_scale(TexHandle tex, float scale);
void tex_free(TexHandle tex);
/* A number naming one texture from its load or creation to its last free,
   never given to another (0 for a handle that is not a live texture): a
   holder that does not own a reference compares it to tell its texture
   from a later one in the same slot. */
uint32_t tex_serial(TexHandle tex);
/* Development mode: decodes the image file again into every live texture
   loaded from `path` (the same file, however the path was spelled), keeping
   handle and serial; the size may change. An image that cannot be used
   leaves the texture as it was, with a warning. Returns the number of
   textures replaced. */
uint32_t tex_reload(const char* path);

/* ---- Point transforms, in place ---- */

void gfx_matmul(Vector2* points, uint32_t count, const float* matrix);
void gfx_transform(Vector2* points, uint32_t count, const Vector2* offset,
                   float rotation, float scale);

#ifdef __cplusplus
}
#endif

#endif
