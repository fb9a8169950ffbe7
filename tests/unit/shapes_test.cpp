// Shapes and mirrored images drawn in a real window: the pixels a filled
// circle covers, outlines, mirroring, and shapes keeping their place among a
// layer's images.
#define MEM_FILE "tests\\shapes_test"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx_utils.h"
#include "shapes.h"
#include "sys_gfx_sdl.h"
#include "window_test.h"

namespace {

constexpr Color WHITE = 0xFFFFFFFFu;
constexpr Color RED = 0xFF0000FFu;
constexpr Color GREEN = 0xFF00FF00u;
constexpr Color BLUE = 0xFFFF0000u;
const Rgb K{0, 0, 0}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, W{255, 255, 255};

class Shapes : public WindowTest {
protected:
    static constexpr uint32_t S = 128;
    void SetUp() override { start_window(S, S, "shapes test"); }

    // An 8x8 texture whose columns run red, green, blue, white twice over
    // left to right, and whose lower half is black.
    TexHandle stripes() {
        const Color cols[4] = {RED, GREEN, BLUE, WHITE};
        std::vector<Color> px(64);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                px[y * 8 + x] = y < 4 ? cols[x / 2] : 0xFF000000u;
        TexHandle t = tex_create(8, 8);
        tex_blit(t, px.data(), 0, 0, 8, 8);
        return t;
    }
};

TEST_F(Shapes, FilledCircleCoversItsDiscAndNothingElse) {
    Vector2 c = {64.0f, 64.0f};
    shape_fill_circle(0, &c, 40.0f, 0, WHITE);
    present();
    int wrong = 0;
    for (uint32_t y = 0; y < S; ++y)
        for (uint32_t x = 0; x < S; ++x) {
            double d = std::hypot(x + 0.5 - 64.0, y + 0.5 - 64.0);
            if (d < 39.0)
                wrong += !(at(x, y) == W);
            else if (d > 41.0)
                wrong += !(at(x, y) == K);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(video_stats()->triangles, shape_circle_segments(40.0f));
}

TEST_F(Shapes, OutlinesAreCentredOnTheEdge) {
    RectF r = {20, 20, 100, 80};
    shape_outline_rect(0, &r, 4.0f, RED);
    Vector2 a = {10, 110}, b = {110, 110};
    shape_line(0, &a, &b, 6.0f, GREEN);
    present();
    EXPECT_EQ(at(60, 18), R);  // two units outside the top edge
    EXPECT_EQ(at(60, 21), R);  // and inside it
    EXPECT_EQ(at(60, 16), K);
    EXPECT_EQ(at(60, 24), K);
    EXPECT_EQ(at(101, 50), R);
    EXPECT_EQ(at(18, 18), R);  // the mitred corner
    EXPECT_EQ(at(60, 50), K);
    EXPECT_EQ(at(50, 108), G);
    EXPECT_EQ(at(50, 112), G);
    EXPECT_EQ(at(50, 114), K);
    EXPECT_EQ(at(8, 110), K);  // square ends stop at the end points
}

TEST_F(Shapes, NegativeScaleMirrorsTheSource) {
    TexHandle t = stripes();
    RectF src = {0, 0, 8, 4};
    RectF plain = {0, 0, 64, 32}, mirrored = {64, 0, 128, 32}, flipped = {0, 64, 64, 96};
    gfx_draw_textured_rect_xy(t, 0, &src, &plain, 0.0f, 1.0f, 1.0f, WHITE);
    gfx_draw_textured_rect_xy(t, 0, &src, &mirrored, 0.0f, -1.0f, 1.0f, WHITE);
    RectF whole = {0, 0, 8, 8};
    gfx_draw_textured_rect_xy(t, 0, &whole, &flipped, 0.0f, 1.0f, -1.0f, WHITE);
    present();
    const Rgb order[4] = {R, G, B, W};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(at(8 + i * 16, 16), order[i]) << i;
        EXPECT_EQ(at(64 + 8 + i * 16, 16), order[3 - i]) << i;
    }
    // Upside down: the black half on top, the stripes below.
    EXPECT_EQ(at(8, 70), K);
    EXPECT_EQ(at(8, 90), R);
    // Half the scale, about the destination's centre.
    video_clear_color(0xFF000000u);
    RectF d = {0, 0, 64, 32};
    gfx_draw_textured_rect_xy(t, 0, &src, &d, 0.0f, -0.5f, 0.5f, WHITE);
    present();
    EXPECT_EQ(at(14, 16), K);
    EXPECT_EQ(at(20, 16), W);
    EXPECT_EQ(at(44, 16), R);
    EXPECT_EQ(at(50, 16), K);
    tex_free(t);
}

TEST_F(Shapes, ShapesKeepTheirPlaceAmongTheLayersImages) {
    auto solid = [](Color c) {
        std::vector<Color> px(16, c);
        TexHandle t = tex_create(4, 4);
        tex_blit(t, px.data(), 0, 0, 4, 4);
        return t;
    };
    TexHandle red = solid(RED), green = solid(GREEN);  // red has the lower handle
    RectF under = {10, 10, 60, 60}, box = {30, 30, 70, 70}, over = {40, 40, 90, 90}, small = {32, 62, 38, 68};
    // Sorting by texture would draw red before both greens; the shape
    // between them keeps the green drawn first below it and the images
    // drawn after it above it.
    video_draw_rect(green, 0, nullptr, &under, WHITE);
    shape_fill_rect(0, &box, BLUE);
    video_draw_rect(red, 0, nullptr, &over, WHITE);
    video_draw_rect(green, 0, nullptr, &small, WHITE);
    present();
    EXPECT_EQ(at(20, 20), G);
    EXPECT_EQ(at(35, 35), B);  // the shape over the first image
    EXPECT_EQ(at(65, 65), R);  // the image after the shape over it
    EXPECT_EQ(at(35, 65), G);
    EXPECT_EQ(at(68, 35), B);
    tex_free(red);
    tex_free(green);
}

}  // namespace
