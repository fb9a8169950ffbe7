/* A small bitmap font inside the engine (6x13 pixels a character, printable
   ASCII), for text the engine shows by itself without any game asset. */
#ifndef TREVAN_BUILTIN_FONT_H
#define TREVAN_BUILTIN_FONT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BUILTIN_FONT_WIDTH 6
#define BUILTIN_FONT_HEIGHT 13

/* Draws text into RGBA8888 pixels (rows from the top) from (x, y), each
   font pixel `scale` pixels wide and high, in colour (r, g, b). '\n' starts
   a line, a tab advances to the next multiple of 4 columns, other bytes
   outside printable ASCII show as '?'; lines wrap a margin as wide as x before the right edge, and
   what falls below the bottom is left out. Returns the y after the last
   line. */
uint32_t builtin_font_draw(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                           uint32_t scale, uint8_t r, uint8_t g, uint8_t b, const char* text);

#ifdef __cplusplus
}
#endif

#endif
