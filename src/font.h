/* Bitmap fonts: UTF-8 text drawn from glyphs packed in one texture.

   A font file ("FONT", little-endian) names its texture and lists each
   glyph's rectangle in it and its metrics. Up to four fonts are live at once;
   a fifth load is fatal ("Font pool overflow"). Text is decoded as UTF-8 (an
   invalid byte stands for U+FFFD and consumes one byte); code points the font
   lacks are skipped without moving the pen. Main thread only. */
#ifndef TREVAN_FONT_H
#define TREVAN_FONT_H

#include <stdbool.h>
#include <stdint.h>

#include "geometry.h"
#include "sys_gfx_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot 0-3 of the font pool. */
typedef uint32_t FontHandle;

#define FONT_SLOTS 4

typedef struct {
    uint32_t ch;        /* Unicode code point */
    RectF source;       /* in the texture, texels */
    float x_offset;     /* pen position to the glyph's left edge */
    float y_offset;     /* line top to the glyph's top edge */
    float x_advance;    /* pen movement after the glyph */
} FontGlyph;

/* Between `left` and `right` the pen moves `adjust` texels more. */
typedef struct {
    uint32_t left, right;
    float adjust;
} FontKern;

typedef struct {
    TexHandle texture;
    uint32_t texture_generation; /* video_generation() when it was loaded */
    float line_height;    /* texels, before scaling */
    uint32_t glyph_count;
    FontGlyph* glyphs;    /* sorted by code point; always holds a space */
    bool active;
    float scale;          /* multiplies every metric and drawn size */
    uint32_t serial;      /* see font_serial */
    uint32_t kern_count;  /* kerning pairs, by left then right code */
    FontKern* kerning;    /* fonts baked at run time only; null for FONT files */
} Font;

/* The pool and the number of live fonts; read-only outside font.cpp. */
extern Font fonts[FONT_SLOTS];
extern uint32_t font_count;

/* The texture is loaded from prefix + the name stored in the file (the name
   alone for a null prefix). Fatal on a missing or malformed file. */
FontHandle font_load(const char* path);
FontHandle font_load_ex(const char* path, float scale);
FontHandle font_load_exp(const char* path, float scale, const char* prefix);
/* A TrueType or OpenType face baked at `pixel_size` (1-1000) when loaded,
   into a texture of its own: ASCII, Latin-1, U+FFFD and the characters of
   `chars` (UTF-8; may be null), with the face's kerning. Draws the same
   pixels as a FONT file baked by fontbake from the same face and size,
   except that kerned pairs sit closer (FONT files keep no kerning). Shares
   the four slots with FONT files. Fatal on a missing file, a face that
   cannot be read or a size out of range. */
FontHandle font_load_ttf(const char* path, uint32_t pixel_size, const char* chars);
/* Releases the glyphs and the font's reference to its texture. A handle
   that is not a live font is ignored with a warning. */
void font_free(FontHandle font);
/* A number naming one loaded font until it is freed, never given to
   another (0 for a handle that is not a live font), as tex_serial. */
uint32_t font_serial(FontHandle font);

/* The glyph of a code point, or null. */
const FontGlyph* font_glyph(FontHandle font, uint32_t ch);

/* Measures, scaled; 0 for a handle that is not a live font. */
float font_width(FontHandle font, const char* text);
float font_height(FontHandle font);

/* Drawing: one textured rectangle per visible glyph (spaces only move the
   pen). Nothing is drawn for a handle that is not a live font. */
void font_draw(FontHandle font, const char* text, uint32_t layer, const Vector2* topleft,
               Color tint);
/* Centred on `center`, glyphs scaled by `scale` on top of the font's scale;
   the top-left corner is floored to whole units. */
void font_draw_ex(FontHandle font, const char* text, uint32_t layer, const Vector2* center,
                  float scale, Color tint);
/* Centred on `center` and rotated (radians) about it. */
void font_draw_rot(FontHandle font, const char* text, uint32_t layer, const Vector2* center,
                   float scale, float rotation, Color tint);
/* The box font_draw_ex centres on `center`, without flooring. */
void font_rect_ex(RectF* out, FontHandle font, const char* text, const Vector2* center,
                  float scale);

/* Decodes the UTF-8 code point at *text and advances *text past it; an
   invalid byte yields U+FFFD and advances one byte. Returns 0 at the
   terminator, which is not passed. */
uint32_t font_utf8_next(const char** text);

#ifdef __cplusplus
}
#endif

#endif
