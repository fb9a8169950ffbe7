// The engine's own bitmap font: glyph pixels, line breaks, wrapping inside
// the margin and clipping at the buffer's edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_font.h"

namespace {

struct Canvas {
    uint32_t w, h;
    std::vector<uint8_t> px;
    Canvas(uint32_t width, uint32_t height) : w(width), h(height), px(size_t{width} * height * 4, 0) {}
    bool lit(uint32_t x, uint32_t y) const { return px[(size_t{y} * w + x) * 4 + 3] != 0; }
    uint32_t lit_in(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
        uint32_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                n += lit(x, y);
        return n;
    }
};

}  // namespace

TEST(BuiltinFont, DrawsGlyphPixelsInTheColour) {
    Canvas c(16, 16);
    uint32_t below = builtin_font_draw(c.px.data(), c.w, c.h, 0, 0, 1, 10, 20, 30, "|");
    EXPECT_EQ(below, uint32_t{BUILTIN_FONT_HEIGHT});
    // The bar: one column through the glyph's height, nothing beside it.
    EXPECT_GE(c.lit_in(0, 0, 6, 13), 8u);
    EXPECT_EQ(c.lit_in(6, 0, 16, 16), 0u);
    for (size_t i = 0; i < c.px.size(); i += 4) {
        if (!c.px[i + 3])
            continue;
        EXPECT_EQ((std::vector<uint8_t>{c.px[i], c.px[i + 1], c.px[i + 2]}), (std::vector<uint8_t>{10, 20, 30}));
    }
    Canvas space(16, 16);
    builtin_font_draw(space.px.data(), 16, 16, 0, 0, 1, 255, 255, 255, " ");
    EXPECT_EQ(space.lit_in(0, 0, 16, 16), 0u);
}

TEST(BuiltinFont, BreaksWrapsAndScales) {
    Canvas c(40, 60);
    // Six glyphs fill 40 - 2 * 2 pixels: the seventh wraps.
    uint32_t below = builtin_font_draw(c.px.data(), c.w, c.h, 2, 0, 1, 255, 255, 255, "AAAAAAA\nA");
    EXPECT_EQ(below, 3u * BUILTIN_FONT_HEIGHT);
    EXPECT_GT(c.lit_in(2, 0, 38, 13), 0u);
    EXPECT_EQ(c.lit_in(38, 0, 40, 60), 0u);
    EXPECT_GT(c.lit_in(2, 13, 8, 26), 0u);
    EXPECT_GT(c.lit_in(2, 26, 8, 39), 0u);

    Canvas big(24, 40);
    below = builtin_font_draw(big.px.data(), big.w, big.h, 0, 0, 2, 255, 255, 255, "A");
    EXPECT_EQ(below, 2u * BUILTIN_FONT_HEIGHT);
    Canvas small(24, 40);
    builtin_font_draw(small.px.data(), small.w, small.h, 0, 0, 1, 255, 255, 255, "A");
    EXPECT_EQ(big.lit_in(0, 0, 24, 40), 4 * small.lit_in(0, 0, 24, 40));
}

TEST(BuiltinFont, ClipsAtTheEdgesAndShowsOtherBytesAsQuestionMarks) {
    // Drawn partly outside the buffer: nothing is written past it (the
    // sanitizer stage checks).
    Canvas c(5, 7);
    builtin_font_draw(c.px.data(), c.w, c.h, 3, 2, 3, 255, 255, 255, "WWW\nWWW\tx");
    Canvas q(8, 16), other(8, 16);
    builtin_font_draw(q.px.data(), 8, 16, 0, 0, 1, 255, 255, 255, "?");
    builtin_font_draw(other.px.data(), 8, 16, 0, 0, 1, 255, 255, 255, "\x01");
    EXPECT_EQ(q.px, other.px);
    std::string high = "\xe9";
    Canvas h(8, 16);
    builtin_font_draw(h.px.data(), 8, 16, 0, 0, 1, 255, 255, 255, high.c_str());
    EXPECT_EQ(h.px, q.px);
}
