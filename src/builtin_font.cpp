/*
 * Paints text straight into a caller's RGBA buffer: builtin_font_draw moves a pen from cell to
 * cell, and _glyph sets the lit pixels of one character, clipped at the right and bottom edges.
 */
#include "builtin_font.h"

namespace {

const uint8_t glyphs[95][BUILTIN_FONT_HEIGHT] = {
#include "builtin_font_glyphs.inc"
};

void _glyph(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t scale,
            const uint8_t* color, char c) {
    unsigned code = static_cast<unsigned char>(c);
    // The table starts at the space, so 'A' (65) reads entry 33.
    const uint8_t* rows = glyphs[(code >= 32 && code < 127 ? code : '?') - 32];
    for (uint32_t row = 0; row < BUILTIN_FONT_HEIGHT * scale; ++row) {
        uint32_t py = y + row;
        if (py >= height)
            return;
        for (uint32_t col = 0; col < BUILTIN_FONT_WIDTH * scale; ++col) {
            uint32_t px = x + col;
            // Bit 5 is the leftmost column; at scale 2, col 0 and 1 both test it. Unlit pixels
            // keep the background.
            if (px >= width || !(rows[row / scale] >> (BUILTIN_FONT_WIDTH - 1 - col / scale) & 1))
                continue;
            uint8_t* p = pixels + (static_cast<uint64_t>(py) * width + px) * 4;
            p[0] = color[0];
            p[1] = color[1];
            p[2] = color[2];
            p[3] = 255;
        }
    }
}

}  // namespace

extern "C" uint32_t builtin_font_draw(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                                      uint32_t scale, uint8_t r, uint8_t g, uint8_t b, const char* text) {
    const uint8_t color[3] = {r, g, b};
    const uint32_t cw = BUILTIN_FONT_WIDTH * scale, ch = BUILTIN_FONT_HEIGHT * scale;
    uint32_t cx = x, cy = y;
    for (const char* c = text; *c && cy < height; ++c) {
        if (*c == '\n') {
            cx = x;
            cy += ch;
            continue;
        }
        // Without cx > x, an image too narrow for one column would skip a line before each
        // character.
        if (cx + cw + x > width && cx > x) {
            cx = x;
            cy += ch;
        }
        if (*c == '\t') {
            uint32_t column = (cx - x) / cw;
            // From column 5 this gives (5 / 4 + 1) * 4 = 8; column 4 also moves to 8.
            cx = x + (column / 4 + 1) * 4 * cw;
            continue;
        }
        _glyph(pixels, width, height, cx, cy, scale, color, *c);
        cx += cw;
    }
    return cy + ch;
}
