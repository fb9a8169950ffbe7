// Drawing helpers: what each appends to a layer's batch (counted by
// video_present) and where it lands in real pixels on a private Xvfb display.
#define MEM_FILE "tests\\gfx_utils_test"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gfx_utils.h"
#include "sys_gfx_sdl.h"
#include "window_test.h"

namespace {

constexpr Color WHITE = 0xFFFFFFFFu;
constexpr Color RED = 0xFF0000FFu;
constexpr Color GREEN = 0xFF00FF00u;
constexpr Color BLUE = 0xFFFF0000u;

const Rgb K{0, 0, 0}, Wh{255, 255, 255}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255}, Y{255, 255, 0};

class GfxWindow : public WindowTest {
protected:
    static constexpr uint32_t W = 256;
    static constexpr uint32_t H = 192;

    void SetUp() override { start_window(W, H, "gfx test"); }

    void expect_at(uint32_t x, uint32_t y, Rgb want) const {
        EXPECT_EQ(at(x, y), want) << "pixel (" << x << ", " << y << ")";
    }
};

}  // namespace

TEST_F(GfxWindow, EachShapeAppendsItsLines) {
    const Vector2 o = {50, 50};
    const RectF r = {10, 10, 40, 30};
    const Vector2 pts[5] = {{0, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}};
    const Triangle tri = {{0, 0}, {10, 0}, {0, 10}};
    struct Case {
        const char* name;
        std::function<void(uint32_t layer)> draw;
        uint32_t lines;
    };
    const Case cases[] = {
        {"point", [&](uint32_t l) { gfx_draw_point(l, &o, WHITE); }, 2},
        {"rect", [&](uint32_t l) { gfx_draw_rect(l, &r, WHITE); }, 4},
        {"rotated rect", [&](uint32_t l) { gfx_draw_rect_rotscale(l, &r, 0.3f, 2.0f, WHITE); }, 4},
        {"polygon of five", [&](uint32_t l) { gfx_draw_poly(l, pts, 5, WHITE); }, 5},
        {"polygon of one", [&](uint32_t l) { gfx_draw_poly(l, pts, 1, WHITE); }, 1},
        {"polygon of none", [&](uint32_t l) { gfx_draw_poly(l, pts, 0, WHITE); }, 0},
        {"empty polygon without points", [&](uint32_t l) { gfx_draw_poly(l, nullptr, 0, WHITE); }, 0},
        {"triangle", [&](uint32_t l) { gfx_draw_tri(l, &tri, WHITE); }, 3},
        {"circle", [&](uint32_t l) { gfx_draw_circle(l, &o, 20, WHITE); }, 13},
        {"circle of 40", [&](uint32_t l) { gfx_draw_circle_ex(l, &o, 20, WHITE, 40); }, 40},
        {"circle of 0", [&](uint32_t l) { gfx_draw_circle_ex(l, &o, 20, WHITE, 0); }, 0},
    };
    ASSERT_LE(std::size(cases), static_cast<size_t>(VIDEO_LAYERS));
    for (uint32_t i = 0; i < std::size(cases); ++i)
        cases[i].draw(i);
    video_present();
    const VideoStats* s = video_stats();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(s->layer_lines[i], cases[i].lines) << cases[i].name;
        EXPECT_EQ(s->layer_rects[i], 0u) << cases[i].name;
    }
}

TEST_F(GfxWindow, OutlinesLandOnTheirPixels) {
    // Coordinates on pixel centres, so each line covers whole pixels.
    Vector2 p = {30.5f, 30.5f};
    gfx_draw_point(0, &p, RED);
    RectF r = {60.5f, 20.5f, 100.5f, 40.5f};
    gfx_draw_rect(0, &r, GREEN);
    // 40 x 20 about (150.5, 50.5), a quarter turn and half size: 10 wide,
    // 20 tall, edges at x 145.5 and 155.5, y 40.5 and 60.5.
    RectF rr = {130.5f, 40.5f, 170.5f, 60.5f};
    gfx_draw_rect_rotscale(0, &rr, static_cast<float>(M_PI / 2), 0.5f, BLUE);
    Vector2 tri_pts[3] = {{20.5f, 100.5f}, {60.5f, 100.5f}, {20.5f, 140.5f}};
    gfx_draw_poly(0, tri_pts, 3, WHITE);
    present();

    for (int d : {-4, -2, 0, 2, 4}) {
        expect_at(30 + d, 30 + d, R);
        expect_at(30 + d, 30 - d, R);
    }
    expect_at(30, 24, K);
    expect_at(36, 36, K);

    for (uint32_t x : {61u, 80u, 99u}) {
        expect_at(x, 20, G);
        expect_at(x, 40, G);
    }
    for (uint32_t y : {22u, 30u, 38u}) {
        expect_at(60, y, G);
        expect_at(100, y, G);
    }
    expect_at(80, 30, K);

    for (uint32_t y : {43u, 50u, 58u}) {
        expect_at(145, y, B);
        expect_at(155, y, B);
    }
    expect_at(150, 40, B);
    expect_at(150, 60, B);
    expect_at(150, 50, K);
    expect_at(131, 50, K);  // the unturned edge is not drawn
    expect_at(160, 41, K);

    expect_at(40, 100, Wh);
    expect_at(20, 120, Wh);
    expect_at(40, 120, Wh);  // the closing diagonal
    expect_at(30, 110, K);
}

TEST_F(GfxWindow, CircleChordsMeetOnTheCircle) {
    Vector2 c = {128.5f, 96.5f};
    gfx_draw_circle_ex(0, &c, 40, WHITE, 4);
    present();
    // Four chords: a diamond through (168.5, 96.5), (128.5, 136.5), ...
    expect_at(168, 96, Wh);
    expect_at(148, 116, Wh);
    expect_at(108, 116, Wh);
    expect_at(108, 76, Wh);
    expect_at(148, 76, Wh);
    expect_at(128, 96, K);
    expect_at(158, 96, K);
    expect_at(160, 66, K);
}

TEST_F(GfxWindow, TexturedRectCentresScalesAndTurns) {
    // 64 x 32: red, green over blue, yellow quadrants.
    TexHandle t = tex_create(64, 32);
    std::vector<Color> px(64 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            px[y * 64 + x] = y < 16 ? (x < 32 ? RED : GREEN) : (x < 32 ? BLUE : 0xFF00FFFFu);
    tex_blit(t, px.data(), 0, 0, 64, 32);

    // Whole texture, scale 2, at (100, 100): (36, 68, 164, 132). Scaled
    // texels blend with their neighbours along the edges.
    Vector2 c = {100, 100};
    gfx_draw_textured_rect(t, 0, nullptr, &c, 0.0f, 2.0f, WHITE);
    present();
    expect_at(38, 70, R);
    expect_at(161, 70, G);
    expect_at(38, 129, B);
    expect_at(161, 129, Y);
    expect_at(35, 100, K);
    expect_at(164, 100, K);
    expect_at(100, 67, K);
    expect_at(100, 132, K);

    // A source whose right and bottom are 0 is the whole texture too.
    RectF zero = {8, 8, 0, 0};
    gfx_draw_textured_rect(t, 0, &zero, &c, 0.0f, 2.0f, WHITE);
    present();
    expect_at(38, 70, R);
    expect_at(161, 129, Y);

    // The green quadrant at scale 1 turned a quarter: 32 x 16 becomes 16 x
    // 32 about (200.5, 100.5); a source of (8, 8, 0, 4) is used as it is.
    RectF green = {32, 0, 64, 16};
    Vector2 c2 = {200, 100};
    gfx_draw_textured_rect(t, 0, &green, &c2, static_cast<float>(M_PI / 2), 1.0f, WHITE);
    RectF odd = {8, 8, 0, 4};
    Vector2 c3 = {50, 30};
    gfx_draw_textured_rect(t, 0, &odd, &c3, 0.0f, 1.0f, WHITE);
    present();
    expect_at(193, 85, G);
    expect_at(206, 114, G);
    expect_at(190, 100, K);
    expect_at(210, 100, K);
    expect_at(200, 82, K);
    expect_at(200, 118, K);
    // Width -8 and height -4 about (50, 30): the pixels of (46, 28)-(54, 32).
    expect_at(47, 29, R);
    expect_at(53, 31, R);
    expect_at(45, 30, K);
    expect_at(55, 30, K);
}
