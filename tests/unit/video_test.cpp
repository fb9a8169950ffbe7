// The renderer: draw order, statistics and real pixels read back from a
// window on a private Xvfb display.
#define MEM_FILE "tests\\video_test"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "darray.h"
#include "image.h"
#include "memory.h"
#include "sys_gfx_sdl.h"
#include "test_files.h"
#include "utils.h"
#include "window_test.h"

namespace {

// Packed colours hold red in the lowest byte, then green, blue and alpha: RED is 0xFF0000FF and
// BLUE 0xFFFF0000.
constexpr Color WHITE = 0xFFFFFFFFu;
constexpr Color RED = 0xFF0000FFu;
constexpr Color GREEN = 0xFF00FF00u;
constexpr Color BLUE = 0xFFFF0000u;

// The arguments are edges, not a size: _r(100, 10, 164, 42) is 64 wide and 32 high. As a
// destination, right and bottom both 0 stand for a point, where the source is drawn at its own
// size.
RectF _r(float l, float t, float r, float b) {
    return RectF{l, t, r, b};
}

// ---- Ordering, without a window ----

std::vector<uint32_t> _order(const std::vector<TexHandle>& handles, DArray* scratch) {
    // The sort moves whole rectangles, so an index stored in one of their fields still tells
    // afterwards when each was submitted. A float holds the small indices used here exactly.
    std::vector<TexturedRectDesc> rects(handles.size());
    for (size_t i = 0; i < handles.size(); ++i) {
        rects[i] = TexturedRectDesc{};
        rects[i].tex = handles[i];
        rects[i].left = static_cast<float>(i);  // submission index
    }
    // The order is read through the returned pointer alone, so the helper need not know whether it
    // lies in rects or in scratch.
    const TexturedRectDesc* out = video_sort_rects(rects.data(), static_cast<uint32_t>(rects.size()), scratch);
    std::vector<uint32_t> order;
    for (size_t i = 0; i < handles.size(); ++i)
        order.push_back(static_cast<uint32_t>(out[i].left));
    return order;
}

// The count need not be a multiple of the cycle: {4, 9} repeated to 11 ends on a 4. The cycle must
// not be empty, because its size is the divisor.
std::vector<TexHandle> _repeat(std::vector<TexHandle> cycle, size_t count) {
    std::vector<TexHandle> v;
    for (size_t i = 0; i < count; ++i)
        v.push_back(cycle[i % cycle.size()]);
    return v;
}

// The submission indices of `handles` grouped by the given keys in turn,
// each group in submission order.
std::vector<uint32_t> _grouped(const std::vector<TexHandle>& handles, std::vector<std::vector<TexHandle>> groups) {
    // Handles that share a group stay interleaved: for 1 257 2 3 repeated to 12, the group {1,
    // 257} yields 0 1 4 5 8 9. A handle named in no group is left out, so the groups must cover
    // them all.
    std::vector<uint32_t> order;
    for (const auto& g : groups)
        for (uint32_t i = 0; i < handles.size(); ++i)
            for (TexHandle h : g)
                if (handles[i] == h)
                    order.push_back(i);
    return order;
}

// The order expected of a layer that is drawn unsorted.
std::vector<uint32_t> _submitted(size_t n) {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < n; ++i)
        order.push_back(i);
    return order;
}

}  // namespace

TEST(VideoSort, OrdersEachLayerByTextureAsDrawn) {
    // `expected` lists submission indices in draw order. Handles 5 2 5 2 give 1 3 0 2: both 2s,
    // then both 5s, each pair in the order it was submitted.
    struct Case {
        const char* name;
        std::vector<TexHandle> handles;
        std::vector<uint32_t> expected;
    };
    const std::vector<TexHandle> twelve = _repeat({1, 2, 3}, 12);
    // 257 is 256 + 1, so it has the same low byte as 1. With twelve rectangles the two are
    // expected to stay interleaved ahead of 2 and 3.
    const std::vector<TexHandle> buckets = _repeat({1, 257, 2, 3}, 12);
    const std::vector<TexHandle> grouped = {3, 3, 3, 1, 1, 1, 2, 2, 2};
    // Three changes of texture (1 to 2, 2 to 3, 3 to 1) over three distinct handles: this layer is
    // expected as submitted, while `grouped`, with two changes over three handles, is expected
    // sorted.
    const std::vector<TexHandle> runs = {1, 1, 1, 2, 2, 2, 3, 3, 3, 1};
    // Three handles but only two low bytes, 1 and 2.
    const std::vector<TexHandle> two_bytes = _repeat({1, 257, 2}, 9);
    // The five handles 257 1 2 256 1 must come out as 1 1 2 256 257. Sorting them by low byte
    // alone would put 256 first, so this case tells the sort for small layers from the bucket sort
    // for larger ones.
    const Case cases[] = {
        {"two are never sorted", {5, 2}, {0, 1}},
        {"5 2 5 2", {5, 2, 5, 2}, {1, 3, 0, 2}},
        {"up to eight sort by the whole handle", {257, 1, 2, 256, 1}, {1, 4, 2, 3, 0}},
        {"eight", {8, 7, 6, 5, 4, 3, 2, 1}, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"eleven alternating stay as submitted", _repeat({4, 9}, 11), _submitted(11)},
        {"twelve over three textures", twelve, _grouped(twelve, {{1}, {2}, {3}})},
        {"1 and 257 share a bucket", buckets, _grouped(buckets, {{1, 257}, {2}, {3}})},
        {"grouped layers still sort", grouped, _grouped(grouped, {{1}, {2}, {3}})},
        {"changes equal to distinct handles", runs, _submitted(10)},
        {"two distinct low bytes", two_bytes, _submitted(9)},
    };
    // The element size must be that of the rectangles. Room for 32 exceeds the longest case of 12,
    // so growth plays no part here.
    DArray scratch = darray_create(sizeof(TexturedRectDesc), 32);
    for (const Case& c : cases)
        EXPECT_EQ(_order(c.handles, &scratch), c.expected) << c.name;
    darray_free(&scratch);
}

// 40 rectangles do not fit in 32 but fit in the double, 64. 200 is more than the next double, 128,
// so the layer's own size is taken. 150 then fits, and the array does not shrink.
TEST(VideoSort, ScratchGrowsToDoubleOrToTheLayer) {
    DArray scratch = darray_create(sizeof(TexturedRectDesc), 32);
    // The figures below all follow from this starting size, so a different one ends the test here.
    ASSERT_EQ(scratch.reserved, 32u);
    _order(_repeat({1, 2, 3}, 40), &scratch);
    EXPECT_EQ(scratch.reserved, 64u);
    _order(_repeat({1, 2, 3}, 200), &scratch);
    EXPECT_EQ(scratch.reserved, 200u);
    _order(_repeat({1, 2, 3}, 150), &scratch);
    EXPECT_EQ(scratch.reserved, 200u);
    // A layer that is not sorted leaves the scratch array alone.
    _order(_repeat({1, 2}, 500), &scratch);
    // Sorting those 500 rectangles would have needed more than the 200 reserved.
    EXPECT_EQ(scratch.reserved, 200u);
    darray_free(&scratch);
}

TEST(VideoTransform, PointsThroughMatrixAndRotation) {
    Vector2 p[2] = {{1, 2}, {-3, 0.5f}};
    // The matrix is two rows of three: x' = m[0]x + m[1]y + m[2], and y' likewise from the last
    // three. For (1, 2) that is 2 + 2 + 10 = 14 and -1 + 6 + 20 = 25.
    const float m[6] = {2, 1, 10, -1, 3, 20};
    gfx_matmul(p, 2, m);
    EXPECT_FLOAT_EQ(p[0].x, 14);
    EXPECT_FLOAT_EQ(p[0].y, 25);
    EXPECT_FLOAT_EQ(p[1].x, 4.5f);
    EXPECT_FLOAT_EQ(p[1].y, 24.5f);

    Vector2 q[1] = {{1, 0}};
    Vector2 offset = {5, 6};
    // The point is turned and scaled before the offset is added: (1, 0) turns to (0, 1), grows to
    // (0, 3) and lands on (5, 9). Adding the offset first would scale it too. The float quarter
    // turn is not exact, hence the tolerance.
    gfx_transform(q, 1, &offset, static_cast<float>(M_PI / 2), 3);
    EXPECT_NEAR(q[0].x, 5, 1e-6);
    EXPECT_NEAR(q[0].y, 9, 1e-6);
}

// ---- With a window ----

namespace {

// Each test starts with its own 256 x 192 window. Draw calls only queue work; present() draws the
// frame, and expect_at then compares single pixels of it. Textures made by the helpers belong to
// the test, which may leave them to be reported when the window closes.
class VideoWindow : public WindowTest {
protected:
    static constexpr uint32_t W = 256;
    static constexpr uint32_t H = 192;

    void SetUp() override { start_window(W, H, "video test"); }

    // A texture of one colour, or of four quadrant colours.
    TexHandle solid(uint32_t size, Color c) {
        return quadrants(size, c, c, c, c);
    }

    // The size must be a power of two, since tex_create ends the process otherwise. At size 1 the
    // half is 0 and the single texel takes `br`, which does no harm to solid, where all four
    // colours are equal.
    TexHandle quadrants(uint32_t size, Color tl, Color tr, Color bl, Color br) {
        TexHandle t = tex_create(size, size);
        std::vector<Color> px(size * size);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                px[y * size + x] = y < size / 2 ? (x < size / 2 ? tl : tr) : (x < size / 2 ? bl : br);
        tex_blit(t, px.data(), 0, 0, size, size);
        return t;
    }

    // The tolerance applies to each channel separately. It stays 0 for plain copies and is raised
    // where blending rounds. A mismatch is reported with its position and the test goes on.
    void expect_at(uint32_t x, uint32_t y, Rgb want, int tolerance = 0) const {
        Rgb got = at(x, y);
        EXPECT_TRUE(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                    std::abs(got.b - want.b) <= tolerance)
            << "pixel (" << x << ", " << y << ") is " << got << ", expected " << want;
    }
};

// The same colours as they are read back, without alpha and with red first. K is what the window
// shows where nothing was drawn.
const Rgb K{0, 0, 0};
const Rgb R{255, 0, 0};
const Rgb G{0, 255, 0};
const Rgb B{0, 0, 255};
const Rgb Wh{255, 255, 255};

}  // namespace

TEST_F(VideoWindow, ClearColourFillsTheWindow) {
    // The three channels differ, so a mix-up of their order would show: the lowest byte, 0x99,
    // must come back as red.
    video_clear_color(0xFF336699u);
    present();
    expect_at(0, 0, {0x99, 0x66, 0x33});
    expect_at(W - 1, H - 1, {0x99, 0x66, 0x33});
    expect_at(W / 2, H / 2, {0x99, 0x66, 0x33});
}

TEST_F(VideoWindow, RectanglesAtNaturalSizeStretchedAndFromSources) {
    // Each quadrant is 4 x 4 texels, so the colour changes between texel 3 and texel 4 both ways.
    TexHandle q = quadrants(8, RED, GREEN, BLUE, WHITE);
    TexHandle white = solid(4, WHITE);
    RectF natural = _r(10, 20, 0, 0);
    // A null source stands for the whole texture.
    video_draw_rect(q, 0, nullptr, &natural, WHITE);
    RectF stretched = _r(100, 10, 164, 42);
    video_draw_rect(white, 0, nullptr, &stretched, WHITE);
    // The green quadrant, stretched ten times.
    RectF src = _r(4, 0, 8, 4);
    RectF big = _r(20, 100, 60, 140);
    video_draw_rect(q, 0, &src, &big, WHITE);
    // Source (0, 0, 32, 16) with a point destination keeps the source's size.
    RectF wide = _r(0, 0, 32, 16);
    RectF at_point = _r(180, 60, 0, 0);
    video_draw_rect(white, 0, &wide, &at_point, WHITE);
    present();

    // 8x8 at (10, 20): every texel lands on one pixel.
    expect_at(10, 20, R);
    expect_at(13, 23, R);
    expect_at(14, 20, G);
    expect_at(17, 23, G);
    expect_at(10, 24, B);
    expect_at(17, 27, Wh);
    expect_at(9, 20, K);
    expect_at(18, 20, K);
    expect_at(10, 28, K);

    // Right and bottom edges are exclusive: 100 to 164 covers columns 100 to 163, and row 42 is
    // already outside.
    expect_at(100, 10, Wh);
    expect_at(163, 41, Wh);
    expect_at(99, 20, K);
    expect_at(164, 20, K);
    expect_at(130, 42, K);

    // A texel is 10 pixels wide here, so filtering could mix in a neighbouring quadrant within 5
    // pixels of the edges. The samples at x 26, 35, 44, 53 and y 106, 115, 124, 133 keep clear of
    // that.
    for (uint32_t y = 106; y < 134; y += 9)
        for (uint32_t x = 26; x < 54; x += 9)
            expect_at(x, y, G);
    expect_at(19, 120, K);
    expect_at(60, 120, K);

    // (180, 60, 212, 76).
    expect_at(180, 60, Wh);
    expect_at(211, 75, Wh);
    expect_at(212, 70, K);
    expect_at(200, 76, K);


    // Right 0 but bottom 5: the destination is taken as it is, reversed,
    // and covers x 0-10, y 5-20.
    RectF odd = _r(10, 20, 0, 5);
    // Only right and bottom both 0 make a point; a single 0 is an ordinary edge.
    video_draw_rect(white, 0, nullptr, &odd, WHITE);
    present();
    expect_at(0, 5, Wh);
    expect_at(9, 19, Wh);
    expect_at(10, 12, K);
    expect_at(5, 20, K);
    expect_at(5, 4, K);
    expect_at(20, 30, K);
}

TEST_F(VideoWindow, TextureScaleSetsTheSourceUnit) {
    TexHandle q = quadrants(64, RED, GREEN, BLUE, WHITE);
    // The scale shrinks the size that source coordinates are divided by: 64 x 0.5 = 32, so 32
    // becomes texture coordinate 1, the far edge, and 64 becomes 2.
    tex_scale(q, 0.5f);
    // Source (0, 0, 32, 32) now covers the whole texture.
    RectF src = _r(0, 0, 32, 32);
    RectF dest = _r(0, 0, 64, 64);
    video_draw_rect(q, 0, &src, &dest, WHITE);
    // A null source is (0, 0, 64, 64) in texels, texture coordinates 0 to 2:
    // the texture repeats twice each way.
    RectF point = _r(100, 0, 0, 0);
    video_draw_rect(q, 0, nullptr, &point, WHITE);
    present();
    expect_at(8, 8, R);
    expect_at(56, 8, G);
    expect_at(8, 56, B);
    expect_at(56, 56, Wh);
    expect_at(64, 8, K);

    // The 64 pixels hold two copies of 32, each with quadrants of 16: red from x 100, green from
    // 116, red again from 132 and green from 148. Downwards, blue starts at y 16 and red returns
    // at 32.
    expect_at(104, 4, R);
    expect_at(124, 4, G);
    expect_at(136, 4, R);
    expect_at(156, 4, G);
    expect_at(104, 28, B);
    expect_at(104, 36, R);
    expect_at(164, 8, K);
}

TEST_F(VideoWindow, TintMultipliesTheTexture) {
    TexHandle white = solid(4, WHITE);
    TexHandle grey = solid(4, 0xFF808080u);
    RectF a = _r(0, 0, 20, 20), b = _r(20, 0, 40, 20), c = _r(40, 0, 60, 20);
    video_draw_rect(white, 0, nullptr, &a, 0xFF00FFFFu);
    // Magenta over grey 128 keeps red and blue at 128 and multiplies green by 0. The tolerance of
    // 1 allows for rounding.
    video_draw_rect(grey, 0, nullptr, &b, 0xFFFF00FFu);
    video_draw_rect(white, 0, nullptr, &c, 0x800000FFu);  // half transparent red over black
    present();
    expect_at(10, 10, {255, 255, 0});
    expect_at(30, 10, {128, 0, 128}, 1);
    expect_at(50, 10, {128, 0, 0}, 1);
}

TEST_F(VideoWindow, RotationTurnsAboutTheCentre) {
    TexHandle white = solid(4, WHITE);
    // 10 x 20 centred at (50, 50), turned a quarter: 20 x 10 about the centre.
    RectF d = _r(45, 40, 55, 60);
    video_draw_rect_rotated(white, 0, nullptr, &d, static_cast<float>(M_PI / 2), WHITE);
    present();
    // The turned rectangle covers x 40 to 60 and y 45 to 55. The samples stay at least a pixel
    // inside or two outside its left edge, so a slight error in the angle does not matter.
    expect_at(41, 46, Wh);
    expect_at(58, 53, Wh);
    expect_at(50, 50, Wh);
    // Unturned, the rectangle would cover y 40 to 60, so black at y 42 and 57 proves the turn.
    expect_at(50, 42, K);
    expect_at(50, 57, K);
    expect_at(39, 50, K);
    expect_at(60, 50, K);
}

TEST_F(VideoWindow, LayersStackWithTheirLinesBetween) {
    TexHandle white = solid(4, WHITE);
    RectF top = _r(60, 0, 100, 100), middle = _r(0, 0, 100, 100), bottom = _r(0, 0, 120, 120);
    // Submitted top first: the layer number decides, not the order of calls.
    video_draw_rect(white, 4, nullptr, &top, BLUE);
    // Half coordinates are pixel centres: y 50.5 runs through row 50 and touches no other row.
    Vector2 a = {0, 50.5f}, b = {110, 50.5f};
    // This line is submitted before the rectangle of its own layer 3 and must still show over it,
    // because a layer's lines are drawn after its rectangles. The blue of layer 4 covers it in
    // turn.
    video_draw_line(3, &a, &b, GREEN);
    video_draw_rect(white, 3, nullptr, &middle, RED);
    video_draw_rect(white, 2, nullptr, &bottom, WHITE);
    present();
    expect_at(30, 50, G);
    expect_at(80, 50, B);
    // Past x 100 only the white of layer 2 lies under the line.
    expect_at(105, 50, G);
    expect_at(30, 40, R);
    expect_at(80, 40, B);
    expect_at(110, 110, Wh);
    expect_at(30, 51, R);
}

TEST_F(VideoWindow, BlendModes) {
    TexHandle white = solid(4, WHITE);
    RectF back = _r(0, 0, 200, 40);
    // Everything below blends with this mid grey, where the modes give clearly different results;
    // over black, normal and add could not be told apart.
    video_draw_rect(white, 0, nullptr, &back, 0xFF808080u);
    RectF n = _r(0, 0, 40, 40), a = _r(50, 0, 90, 40), m = _r(100, 0, 140, 40);
    video_draw_rect(white, 1, nullptr, &n, 0x800000FFu);
    // A mode belongs to one layer: layer 1 keeps normal blending although layers 2 and 3 change
    // theirs.
    video_set_blendmode(2, BM_ADD);
    video_draw_rect(white, 2, nullptr, &a, 0xFF0000FFu);
    video_set_blendmode(3, BM_MULTIPLY);
    video_draw_rect(white, 3, nullptr, &m, 0xFFFFFF80u);
    // Layer 4 is set to add but holds only a line: the function of the last
    // rectangle layer (multiply) stays.
    video_set_blendmode(4, BM_ADD);
    Vector2 p = {150, 20.5f}, q = {190, 20.5f};
    video_draw_line(4, &p, &q, 0xFF0000FFu);
    present();
    // The alpha 0x80 is about one half: red is 255 / 2 + 128 / 2, about 191, and green and blue
    // are 128 / 2 = 64.
    expect_at(20, 20, {191, 64, 64}, 2);   // normal: half red over grey
    // 128 + 255 saturates at 255; the other channels gain nothing and stay 128.
    expect_at(70, 20, {255, 128, 128}, 1);  // add
    expect_at(120, 20, {64, 128, 128}, 1);  // multiply by (0.5, 1, 1)
    // Had layer 4's own mode been used for the line, this pixel would be (255, 128, 128).
    expect_at(170, 20, {128, 0, 0}, 1);     // red times grey
    expect_at(170, 10, {128, 128, 128}, 1);

    // Modes persist from frame to frame until changed.
    video_set_blendmode(3, BM_NORMAL);
    video_draw_rect(white, 0, nullptr, &back, 0xFF808080u);
    video_draw_rect(white, 2, nullptr, &a, 0xFF0000FFu);
    video_draw_rect(white, 3, nullptr, &m, 0xFFFFFF80u);
    present();
    expect_at(70, 20, {255, 128, 128}, 1);
    // With normal blending the opaque tint replaces the grey, so its own values (128, 255, 255)
    // come back. Layer 2 was not set again and still adds.
    expect_at(120, 20, {128, 255, 255}, 1);
}

TEST_F(VideoWindow, LayerTransformMovesRectanglesAndLines) {
    TexHandle white = solid(4, WHITE);
    const float m[6] = {2, 0, 100, 0, 2, 50};  // scale 2, then move by (100, 50)
    video_set_transform(5, m);
    // Through the matrix this becomes (120, 70, 140, 90). Layer 6 draws the same rectangle without
    // a transform, so it stays at 10 to 20.
    RectF d = _r(10, 10, 20, 20);
    video_draw_rect(white, 5, nullptr, &d, RED);
    // y 30.25 maps to 2 x 30.25 + 50 = 110.5, the centre of row 110, and x runs from 100 to 180.
    Vector2 a = {0, 30.25f}, b = {40, 30.25f};
    video_draw_line(5, &a, &b, GREEN);
    video_draw_rect(white, 6, nullptr, &d, BLUE);
    present();
    expect_at(121, 71, R);
    expect_at(139, 89, R);
    expect_at(119, 80, K);
    expect_at(140, 80, K);
    expect_at(150, 110, G);
    expect_at(15, 15, B);

    // A null matrix takes the transform away again; without this call it would still hold in the
    // next frame.
    video_set_transform(5, nullptr);
    video_draw_rect(white, 5, nullptr, &d, RED);
    present();
    expect_at(15, 15, R);
    expect_at(130, 80, K);
}

TEST_F(VideoWindow, DebugOutlinesIgnoreTheLayerTransform) {
    TexHandle white = solid(4, WHITE);
    const float m[6] = {1, 0, 100, 0, 1, 0};
    video_set_transform(1, m);
    // The halves put the untransformed edges on the centres of rows and columns 10 and 30, so each
    // outline falls on one known line of pixels. The filled rectangle itself is shifted to x
    // 110.5.
    RectF d = _r(10.5f, 10.5f, 30.5f, 30.5f);
    video_draw_rect(white, 1, nullptr, &d, BLUE);
    // The flag is a global that outlives this test, so it is set for one frame only and cleared
    // straight after.
    draw_gfx_debug = true;
    present();
    draw_gfx_debug = false;
    // Half-transparent grey over black, along the untransformed edges.
    expect_at(20, 10, {64, 64, 64}, 1);
    expect_at(10, 20, {64, 64, 64}, 1);
    expect_at(30, 20, {64, 64, 64}, 1);
    expect_at(20, 20, K);
    expect_at(120, 20, B);
}

TEST_F(VideoWindow, VirtualResolutionStretchesOverTheWindow) {
    // Opens another window in place of the one from SetUp: 512 x 384 pixels showing a view of 128
    // x 96 units. W and H do not describe this window.
    open_window(512, 384, 128, 96);
    // The factor is view size over window size, 128 / 512, that is view units per pixel.
    EXPECT_FLOAT_EQ(x_size_factor, 0.25f);
    EXPECT_FLOAT_EQ(y_size_factor, 0.25f);
    TexHandle white = solid(4, WHITE);
    // One unit is four pixels, so this covers x 128 to 256 and y 128 to 192 in the window, which
    // is where the samples below look.
    RectF d = _r(32, 32, 64, 48);
    video_draw_rect(white, 0, nullptr, &d, WHITE);
    Vector2 a = {0, 80.375f}, b = {128, 80.375f};  // window row 321
    video_draw_line(0, &a, &b, RED);
    present();
    expect_at(128, 128, Wh);
    expect_at(255, 191, Wh);
    expect_at(127, 150, K);
    expect_at(256, 150, K);
    expect_at(200, 192, K);
    expect_at(300, 321, R);
    expect_at(300, 310, K);
}

TEST_F(VideoWindow, StatisticsCountSortsBatchesAndBinds) {
    std::vector<TexHandle> t;
    for (int i = 0; i < 6; ++i)
        t.push_back(solid(4, WHITE));
    RectF d = _r(0, 0, 4, 4);
    auto draw = [&](uint32_t layer, std::vector<TexHandle> handles) {
        for (TexHandle h : handles)
            video_draw_rect(h, layer, nullptr, &d, WHITE);
    };
    Vector2 a = {0, 0}, b = {5, 5};

    video_present();
    // The pointer is fetched once and read after later frames too, as the figures are updated in
    // place.
    const VideoStats* s = video_stats();
    EXPECT_EQ(s->frame, 1u);
    EXPECT_EQ(s->texture_slots, 6u);
    EXPECT_EQ(s->layer_count, 16u);
    // An empty frame already counts one batch for each of the 16 layers. Runs of rectangles add to
    // that in the next frame.
    EXPECT_EQ(s->batches, 16u);
    EXPECT_EQ(s->texture_binds, 0u);
    EXPECT_EQ(video_get_frame(), 1u);

    draw(0, {t[5], t[2], t[5], t[2]});                 // sorted: 2 2 5 5
    draw(1, _repeat({t[2], t[3]}, 11));                // unsorted: 11 runs
    draw(2, _repeat({t[1], t[2], t[3]}, 12));          // grouped: 3 runs
    draw(3, {t[4], t[4]});                             // two: not sorted
    draw(4, {t[4]});                                   // carries the bind over
    video_draw_line(4, &a, &b, WHITE);
    video_draw_line(9, &a, &b, WHITE);
    video_draw_line(9, &a, &b, WHITE);
    video_present();
    EXPECT_EQ(s->frame, 2u);
    // The three are layers 0, 1 and 2, those with more than two rectangles. Layer 1 is counted
    // although its order stays as submitted, as its 11 binds show.
    EXPECT_EQ(s->sorted_layers, 3u);
    // Layers 0 to 3 need 2, 11, 3 and 1 binds. Layer 4 begins with the texture that layer 3 ended
    // on, so it adds a batch below but no bind.
    EXPECT_EQ(s->texture_binds, 2u + 11u + 3u + 1u);
    EXPECT_EQ(s->batches, 16u + 2u + 11u + 3u + 1u + 1u);
    EXPECT_EQ(s->rects, 4u + 11u + 12u + 2u + 1u);
    EXPECT_EQ(s->lines, 3u);
    // The entries not listed are 0, so the loop also checks that unused layers stay empty.
    const uint32_t rects[16] = {4, 11, 12, 2, 1};
    const uint32_t lines[16] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s->layer_rects[i], rects[i]) << "layer " << i;
        EXPECT_EQ(s->layer_lines[i], lines[i]) << "layer " << i;
    }

    // Batches were emptied.
    video_present();
    EXPECT_EQ(s->rects, 0u);
    EXPECT_EQ(s->lines, 0u);
    EXPECT_EQ(s->layer_rects[0], 0u);
    EXPECT_EQ(video_get_frame(), 3u);
}

TEST_F(VideoWindow, OneCountingSortBucketHoldsHandles1And257) {
    std::vector<TexHandle> t;
    // Handles are given out from 0 upwards, so 258 textures are needed before handle 257 exists.
    // One texel each is enough, as no pixels are read.
    for (int i = 0; i < 258; ++i)
        t.push_back(solid(1, 0xFF000000u | static_cast<Color>(i)));
    // The bucket is shared only if this handle really is 257; otherwise the bind count below would
    // mean nothing.
    ASSERT_EQ(t[257], 257u);
    // 1, 257, 2, 3 three times: sorted into 1 257 1 257 1 257 2 2 2 3 3 3,
    // which binds 6 + 1 + 1 times.
    for (TexHandle h : _repeat({1, 257, 2, 3}, 12)) {
        RectF d = _r(0, 0, 4, 4);
        video_draw_rect(h, 7, nullptr, &d, WHITE);
    }
    video_present();
    // Sorting by the whole handle would need only 4 binds, one for each texture.
    EXPECT_EQ(video_stats()->texture_binds, 8u);
    EXPECT_EQ(video_stats()->texture_slots, 258u);
}

TEST_F(VideoWindow, SteadyFramesAllocateNothing) {
    TexHandle a = solid(4, WHITE), b = solid(4, RED), c = solid(4, BLUE);
    const float m[6] = {1, 0, 1, 0, 1, 1};
    video_set_transform(2, m);
    // One frame holds 3000 rectangles, 750 on each of four layers, and 3000 lines, 1000 on each of
    // three. The textures cycle through three within each layer, so sorting has work to do, and
    // every second rectangle is rotated.
    auto frame_of_work = [&] {
        for (int i = 0; i < 3000; ++i) {
            RectF d = _r(static_cast<float>(i % 200), 0, 0, 0);
            TexHandle h = i % 3 == 0 ? a : (i % 3 == 1 ? b : c);
            video_draw_rect_rotated(h, static_cast<uint32_t>(i % 4), nullptr, &d, 0.1f * static_cast<float>(i % 2), WHITE);
            Vector2 p = {0, 0}, q = {static_cast<float>(i % 50), 10};
            video_draw_line(static_cast<uint32_t>(i % 3), &p, &q, GREEN);
        }
        video_present();
    };
    // The first frame may still grow the batches and the sort's scratch array. The count is taken
    // after it, so that only repeated frames of the same load are held to allocating nothing.
    frame_of_work();
    MemStats before;
    mem_stats(&before);
    for (int i = 0; i < 5; ++i)
        frame_of_work();
    MemStats after;
    mem_stats(&after);
    EXPECT_EQ(after.n_allocations, before.n_allocations);
    EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
}

TEST_F(VideoWindow, TextureSlotsAreReusedAndSized) {
    TexHandle a = tex_create(16, 8), b = tex_create(4, 4), c = tex_create(2, 2), d = tex_create(1, 1);
    // The first texture of a window has handle 0, so 0 is a valid handle and not a sign of
    // failure.
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(d, 3u);
    uint32_t w = 0, h = 0;
    tex_size(a, &w, &h);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 8u);
    tex_free(d);
    tex_free(b);
    // Slots 3 and 1 were freed and come back as 1 and then 3. Slot 4 is opened only when no freed
    // slot is left.
    EXPECT_EQ(tex_create(8, 8), 1u);
    EXPECT_EQ(tex_create(8, 8), 3u);
    EXPECT_EQ(tex_create(8, 8), 4u);
    tex_free(c);
}

TEST_F(VideoWindow, BadLayersAndDeadTexturesAreRefused) {
    // The refusals are checked twice: by what reaches the screen and by the warnings in this log.
    ASSERT_TRUE(log_init("video_refused.log", LOG_LEVEL_INFO));
    TexHandle white = solid(4, WHITE);
    TexHandle gone = solid(4, RED);
    tex_free(gone);
    RectF d = _r(0, 0, 10, 10);
    Vector2 a = {0, 0}, b = {10, 10};
    const float m[6] = {1, 0, 50, 0, 1, 0};
    // Layer 15 gets a transform and a mode first, so the test notices if a layer number out of
    // range is clamped to the last layer.
    video_set_transform(15, m);
    video_set_blendmode(15, BM_ADD);
    // The values are the first one past the end, the next, and the largest unsigned number, which
    // is what -1 turns into.
    for (uint32_t layer : {16u, 17u, 0xFFFFFFFFu}) {
        video_draw_rect(white, layer, nullptr, &d, WHITE);
        video_draw_rect_rotated(white, layer, nullptr, &d, 1.0f, WHITE);
        video_draw_line(layer, &a, &b, WHITE);
        video_set_blendmode(layer, BM_MULTIPLY);
        video_set_transform(layer, nullptr);
    }
    video_draw_rect(gone, 0, nullptr, &d, WHITE);
    video_draw_rect(99, 0, nullptr, &d, WHITE);
    tex_free(gone);  // a second free does not touch the slot
    tex_scale(1234, 2.0f);
    // Starting at 7 shows that tex_size writes zeros for a dead handle and does not just leave the
    // variables alone.
    uint32_t w = 7, h = 7;
    tex_size(1234, &w, &h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    // Layer 15 keeps its transform and mode.
    video_draw_rect(white, 15, nullptr, &d, 0xFF000080u);
    present();
    // Only the last rectangle counts; refused requests never enter a batch.
    EXPECT_EQ(video_stats()->rects, 1u);
    EXPECT_EQ(video_stats()->lines, 0u);
    expect_at(5, 5, K);
    expect_at(55, 5, {128, 0, 0}, 1);
    // The freed slot is handed out again, with one reference.
    EXPECT_EQ(solid(4, GREEN), gone);
    // The window is closed by hand so that the messages of closing still reach the log. Clearing
    // `opened` records that for the fixture, and the log is closed before it is read.
    video_close();
    opened = false;
    log_close();

    std::string log = read_all("video_refused.log");
    // Rectangles are reported under the name video_draw_rect_rotated even when video_draw_rect was
    // called: the dead handle 1 below was passed to video_draw_rect alone.
    EXPECT_NE(log.find("WARNING: video_draw_rect_rotated: layer 16 is out of range 0-15, request ignored"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("WARNING: video_draw_line: layer 16 is out of range 0-15, request ignored"), std::string::npos);
    EXPECT_NE(log.find("WARNING: video_set_blendmode: layer 16 is out of range"), std::string::npos);
    EXPECT_NE(log.find("WARNING: video_set_transform: layer 16 is out of range"), std::string::npos);
    EXPECT_NE(log.find("WARNING: video_draw_rect_rotated: texture handle 1 is not a live texture, request ignored"),
              std::string::npos);
    // One warning of a kind per frame.
    EXPECT_EQ(log.find("layer 17"), std::string::npos);
    // `white` and the green texture in the reused slot are still held when the window closes.
    EXPECT_NE(log.find("WARNING: Texture (created) still unfreed!"), std::string::npos);
    EXPECT_NE(log.find("INFO: Video closed"), std::string::npos);
}

namespace {

// A PNG of four quadrant colours.
void _write_png(const char* path, uint32_t w, uint32_t h, Color tl, Color tr, Color bl, Color br) {
    // Neither side has to be a power of two here; a fatal test below writes 100 x 64 on purpose.
    std::vector<Color> px(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            px[y * w + x] = y < h / 2 ? (x < w / 2 ? tl : tr) : (x < w / 2 ? bl : br);
    image_write_png(path, w, h, px.data());
}

// Counts from the start of the process and is not reset, so an exact expectation holds only while
// a single load uses the filter.
uint32_t filter_calls;

// Alpha and green stay in place while the lowest byte and the third one trade places: 0xFF0000FF
// becomes 0xFFFF0000.
void _swap_red_blue(Color* pixels, uint32_t width, uint32_t height) {
    filter_calls++;
    for (uint32_t i = 0; i < width * height; ++i)
        pixels[i] = (pixels[i] & 0xFF00FF00u) | ((pixels[i] & 0xFF) << 16) | ((pixels[i] >> 16) & 0xFF);
}

// The search resumes one character after the start of a match, so overlapping matches count too.
size_t _count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

}  // namespace

TEST_F(VideoWindow, TexturesLoadOncePerFileAndLiveUntilTheLastFree) {
    ASSERT_TRUE(log_init("video_tex_load.log", LOG_LEVEL_INFO));
    _write_png("video_load_a.png", 16, 8, RED, GREEN, BLUE, WHITE);
    _write_png("video_load_b.png", 4, 4, BLUE, BLUE, BLUE, BLUE);
    TexHandle a = tex_load("video_load_a.png");
    // A slot number can be given to another texture later, but a serial cannot, so it is kept to
    // tell the two apart.
    uint32_t a_serial = tex_serial(a);
    // The second load of the same path shares the texture and adds a reference, so two frees are
    // needed before it goes.
    TexHandle a2 = tex_load("video_load_a.png");
    EXPECT_EQ(a2, a);
    EXPECT_NE(a_serial, 0u);
    EXPECT_EQ(tex_serial(a2), a_serial);
    uint32_t w = 0, h = 0;
    tex_size(a, &w, &h);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 8u);

    // At its own size the 16 x 8 image covers x 10 to 25 and y 10 to 17, so the four samples below
    // are its corner pixels.
    RectF at = _r(10, 10, 0, 0);
    video_draw_rect(a, 0, nullptr, &at, WHITE);
    present();
    expect_at(10, 10, R);
    expect_at(25, 10, G);
    expect_at(10, 17, B);
    expect_at(25, 17, Wh);

    // The first free leaves the shared texture alive.
    tex_free(a);
    tex_size(a, &w, &h);
    EXPECT_EQ(w, 16u);
    video_draw_rect(a, 0, nullptr, &at, WHITE);
    present();
    expect_at(10, 10, R);
    EXPECT_EQ(tex_serial(a), a_serial);
    tex_free(a);
    tex_size(a, &w, &h);
    // For a dead handle the size and the serial both read 0, which no live texture here has as its
    // serial.
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(tex_serial(a), 0u);

    // Handles are slots: the freed one is handed out again, under a serial
    // never seen before.
    TexHandle c0 = tex_create(4, 4), c1 = tex_create(4, 4), c2 = tex_create(4, 4);
    EXPECT_EQ(c0, a);
    EXPECT_NE(tex_serial(c0), a_serial);
    uint32_t c2_serial = tex_serial(c2);
    tex_free(c2);
    // Loading takes a freed slot just as tex_create does.
    EXPECT_EQ(tex_load("video_load_b.png"), c2);
    EXPECT_NE(tex_serial(c2), c2_serial);
    EXPECT_NE(tex_serial(c2), 0u);
    tex_free(c1);
    // The earlier texture from this path is gone, so the file is read again and the filter runs on
    // its pixels before they are drawn.
    EXPECT_EQ(tex_load_filter("video_load_a.png", _swap_red_blue), c1);
    EXPECT_EQ(filter_calls, 1u);
    video_draw_rect(c1, 0, nullptr, &at, WHITE);
    present();
    // The file has red above blue on its left side; the filter has exchanged them.
    expect_at(10, 10, B);
    expect_at(10, 17, R);
    log_close();

    std::string log = read_all("video_tex_load.log");
    // Two lines for three loads: the first load and the filtered one read the file, while the
    // shared one in between did not.
    EXPECT_EQ(_count(log, "INFO: Loaded texture from file video_load_a.png in "), 2u) << log;
    EXPECT_EQ(_count(log, "INFO: Loaded texture from file video_load_b.png in "), 1u) << log;
}

// ---- Fatal paths, each in its own process ----

TEST(VideoFatal, WindowAndTextureFailures) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement in question, so it does not inherit a display connection from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // `run` is a plain function pointer, so the lambdas cannot capture anything. `message` is a
    // regular expression that must match what the child writes to stderr.
    struct Case {
        const char* name;
        void (*run)();
        const char* message;
    };
    const Case cases[] = {
        {"no display",
         [] {
             // The environment is changed in the child only, so the other cases and tests keep
             // their display.
             setenv("SDL_VIDEODRIVER", "x11", 1);
             setenv("DISPLAY", ":32767", 1);
             video_init(64, 64, "x");
         },
         "ERROR: Unable to initialize SDL"},
        {"no OpenGL",
         [] {
             // The dummy driver lets SDL start but offers no OpenGL, so this gets past
             // initialisation and fails at the video mode.
             setenv("SDL_VIDEODRIVER", "dummy", 1);
             video_init(64, 64, "x");
         },
         "ERROR: Unable to set video mode"},
        {"texture too large",
         [] {
             start_xvfb_display();
             video_init(64, 64, "x");
             // 1 << 30 is a power of two, so only the size limit can refuse it.
             tex_create(1u << 30, 4);
         },
         "ERROR: Can't create texture so large!"},
        {"texture not a power of two",
         [] {
             start_xvfb_display();
             video_init(64, 64, "x");
             tex_create(100, 64);
         },
         "ERROR: Texture dimensions must be power of 2"},
        {"texture loaded before video_init", [] { tex_load("video_fatal_never.png"); },
         "ERROR: video_fatal_never.png: video is not initialized"},
        {"texture loaded after video_close",
         [] {
             start_xvfb_display();
             video_init(64, 64, "x");
             video_close();
             tex_load("video_fatal_closed.png");
         },
         "ERROR: video_fatal_closed.png: video is not initialized"},
        {"texture made after video_close",
         [] {
             start_xvfb_display();
             video_init(64, 64, "x");
             video_close();
             tex_create(4, 4);
         },
         "ERROR: tex_create: video is not initialized"},
        {"window of width 0", [] { video_init_ex(0, 0, 320, 240, "x", false); },
         "ERROR: Window size 0x0 with view 320x240: sizes must be at least 1"},
        {"view of height 0", [] { video_init_ex(64, 64, 64, 0, "x", false); },
         "ERROR: Window size 64x64 with view 64x0: sizes must be at least 1"},
        {"zero-sized texture",
         [] {
             start_xvfb_display();
             video_init(64, 64, "x");
             // Zero passes the common test n & (n - 1) == 0, so it needs a case of its own.
             tex_create(0, 64);
         },
         "ERROR: Texture dimensions must be power of 2"},
    };
    // A case fails if the call returns, if the exit code is not 1 or if the message does not
    // match.
    for (const Case& c : cases)
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), c.message) << c.name;
}

TEST(VideoFatal, TextureFilesThatCannotBeUsed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test from its beginning, so it writes these files again before it loads
    // one.
    _write_png("video_fatal_100x64.png", 100, 64, RED, RED, RED, RED);
    // A well-formed image in a pixel format that textures do not accept, so it is the format that
    // gets refused and not the file.
    std::vector<uint16_t> rgb565(16 * 16, 0xF800);
    image_write_dig("video_fatal_565.dig", 16, 16, IMAGE_FORMAT_RGB565, rgb565.data());
    FILE* f = fopen("video_fatal_garbage.png", "wb");
    ASSERT_NE(f, nullptr);
    // It begins like a PNG file but carries no image data, so it has to fail in decoding.
    fputs("\x89PNG but not really an image", f);
    fclose(f);
    struct Case {
        const char* path;
        const char* message;
    };
    // The last pattern starts with .* because the text in front of the path is left open. The
    // others fix the whole beginning of the message.
    const Case cases[] = {
        {"video_fatal_100x64.png", "ERROR: video_fatal_100x64.png: Texture dimensions is not power of 2"},
        {"video_fatal_565.dig", "ERROR: video_fatal_565.dig: Only RGBA8888 pixel format is supported"},
        {"video_fatal_garbage.png", "ERROR: video_fatal_garbage.png: Unable to decode texture image"},
        {"video_fatal_missing.png", "ERROR: .*video_fatal_missing.png"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(
            {
                start_xvfb_display();
                video_init(64, 64, "x");
                tex_load(c.path);
            },
            testing::ExitedWithCode(1), c.message)
            << c.path;
}

// Fullscreen and back while running: the texture made before still draws,
// stretched over the same view.
TEST_F(VideoWindow, FullscreenSwitchKeepsTexturesAndView) {
    // The view is half the window's size, so one unit is two pixels: the 64 x 48 rectangle drawn
    // below must end at pixel 128, 96.
    open_window(256, 192, 128, 96);
    TexHandle red = solid(4, RED);
    ASSERT_TRUE(video_set_fullscreen(true));
    EXPECT_TRUE(video_is_fullscreen());
    // Asking for the state already in force must succeed as well.
    ASSERT_TRUE(video_set_fullscreen(true));
    RectF d = _r(0, 0, 64, 48);
    video_draw_rect(red, 0, nullptr, &d, WHITE);
    present();
    expect_at(10, 10, R);
    expect_at(127, 95, R);
    expect_at(128, 96, K);
    ASSERT_TRUE(video_set_fullscreen(false));
    EXPECT_FALSE(video_is_fullscreen());
    // The same texture handle is used after both switches without being loaded again.
    video_draw_rect(red, 0, nullptr, &d, WHITE);
    present();
    expect_at(127, 95, R);
    expect_at(200, 150, K);
    tex_free(red);
}

// Development mode's image reload: the same handle and serial, the new size
// and pixels, found however the path is spelled; an unusable image leaves
// the texture as it was.
TEST_F(VideoWindow, ReloadedImageReplacesTheTextureInPlace) {
    const char* path = "video_test_reload.png";
    auto write = [&](uint32_t w, uint32_t h, Color c) {
        std::vector<Color> px(size_t{w} * h, c);
        image_write_png(path, w, h, px.data());
    };
    write(8, 8, RED);
    TexHandle t = tex_load(path);
    uint32_t serial = tex_serial(t);
    // A second texture that has nothing to do with the file, to show that a reload leaves others
    // alone.
    TexHandle other = solid(8, BLUE);

    write(16, 4, GREEN);
    // The result is the number of textures replaced. The path is spelled differently from the one
    // given to tex_load and must still match.
    EXPECT_EQ(tex_reload("./video_test_reload.png"), 1u);
    EXPECT_EQ(tex_serial(t), serial);
    uint32_t w = 0, h = 0;
    tex_size(t, &w, &h);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 4u);
    RectF dest = _r(0, 0, 32, 32);
    video_draw_rect(t, 0, nullptr, &dest, WHITE);
    RectF beside = _r(40, 0, 72, 32);
    video_draw_rect(other, 0, nullptr, &beside, WHITE);
    present();
    expect_at(16, 16, G);
    expect_at(56, 16, B);

    write(12, 4, RED);  // not a power of two
    // Nothing was replaced, and unlike tex_load on such a file this must not end the process. The
    // size and the green pixels below come from the last good image.
    EXPECT_EQ(tex_reload(path), 0u);
    tex_size(t, &w, &h);
    EXPECT_EQ(w, 16u);
    video_draw_rect(t, 0, nullptr, &dest, WHITE);
    present();
    expect_at(16, 16, G);

    // No texture was loaded from this path, so there is nothing to replace.
    EXPECT_EQ(tex_reload("no_such_image.png"), 0u);
    tex_free(t);
    tex_free(other);
    remove(path);
}
