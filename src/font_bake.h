/* The font baker: a TrueType or OpenType face (through FreeType) rendered at
   a pixel size into a power-of-two RGBA atlas of white texels whose alpha is
   each glyph's coverage, with every glyph's place and metrics and the face's
   kerning pairs. The fontbake tool writes the result as a font file and its
   atlas PNG; font_load_ttf hands it to the engine directly, so both draw the
   same pixels.

   The pixel size is the height from the face's highest ascender to its
   lowest descender; the line height adds the face's line gap. Glyphs are
   hinted lightly and anti-aliased, advances rounded to whole pixels. */
#ifndef TREVAN_FONT_BAKE_H
#define TREVAN_FONT_BAKE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { FONT_BAKE_MAX_PIXEL_SIZE = 1000, FONT_BAKE_MAX_PADDING = 8 };

typedef struct {
    uint32_t code;
    int32_t x, y, w, h;  /* in the atlas; w = h = 0 for a glyph with no ink */
    int32_t x_offset;    /* pen position to the glyph's left edge */
    int32_t y_offset;    /* line top to the glyph's top edge */
    int32_t x_advance;
} BakedGlyph;

/* The pen moves by `adjust` more (usually less: negative) between the two. */
typedef struct {
    uint32_t left, right;
    int32_t adjust;
} BakedKern;

typedef struct {
    int32_t line_height;
    uint32_t atlas_width, atlas_height;
    uint8_t* atlas; /* RGBA8888, rows from the top */
    uint32_t glyph_count;
    BakedGlyph* glyphs; /* in code order */
    uint32_t kern_count;
    BakedKern* kerning; /* by left, then right code */
    uint32_t missing_count;
    uint32_t* missing; /* asked-for codes the face has no glyph for */
} BakedFont;

/* Bakes `codes` (any order; repeats and control characters are dropped; a
   space is always baked) from the face in `data`. The atlas is the smallest
   power of two, growing width then height, that holds every glyph with
   `padding` texels (0-8) around it, at most `max_atlas` a side. False with
   a message in `error` (and nothing to free) when the face cannot be read,
   a size is out of range or the glyphs do not fit. */
bool font_bake(const uint8_t* data, size_t size, uint32_t pixel_size, const uint32_t* codes, uint32_t count,
               uint32_t padding, uint32_t max_atlas, BakedFont* out, char* error, size_t error_size);
void font_bake_free(BakedFont* font);

#ifdef __cplusplus
}
#endif

#endif
