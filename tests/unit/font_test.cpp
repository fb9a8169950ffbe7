// Bitmap fonts: the loader and its refusals, the pool, UTF-8 text, metrics,
// and text drawn into real pixels on a private Xvfb display.
#define MEM_FILE "tests\\font_test"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "font.h"
#include "image.h"
#include "sys_gfx_sdl.h"
#include "test_files.h"
#include "utils.h"
#include "window_test.h"

namespace {

struct GlyphEntry {
    uint16_t code;
    int16_t x, y, w, h, x_offset, y_offset, x_advance;
};

void _put16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>(v >> 8));
}

// A font file; `count` overrides the glyph count written.
std::string _font_bytes(uint16_t line_height, const std::string& name, const std::vector<GlyphEntry>& glyphs,
                        int count = -1) {
    std::string s = "FONT";
    _put16(&s, line_height);
    _put16(&s, static_cast<uint16_t>(name.size()));
    s += name;
    _put16(&s, static_cast<uint16_t>(count < 0 ? glyphs.size() : static_cast<size_t>(count)));
    for (const GlyphEntry& g : glyphs)
        for (int16_t v : {static_cast<int16_t>(g.code), g.x, g.y, g.w, g.h, g.x_offset, g.y_offset, g.x_advance})
            _put16(&s, static_cast<uint16_t>(v));
    return s;
}

constexpr Color WHITE = 0xFFFFFFFFu;
constexpr Color RED = 0xFF0000FFu;
constexpr Color GREEN = 0xFF00FF00u;
constexpr Color BLUE = 0xFFFF0000u;

// The test atlas, 32x8: four 5x8 cells of white, green, red and blue.
const char* const ATLAS = "font_test_atlas.png";

void _write_atlas() {
    std::vector<Color> px(32 * 8, 0);
    const Color cells[4] = {WHITE, GREEN, RED, BLUE};
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t x = 0; x < 5; ++x)
                px[y * 32 + c * 8 + x] = cells[c];
    image_write_png(ATLAS, 32, 8, px.data());
}

// 'A' white 5x8, 'B' a green 3x4 part placed at (+1, +2), e-acute red,
// U+FFFD blue; every advance 5, line height 8. Listed out of order.
const std::vector<GlyphEntry> GLYPHS = {
    {0xE9, 16, 0, 5, 8, 0, 0, 5},
    {'B', 8, 0, 3, 4, 1, 2, 5},
    {0xFFFD, 24, 0, 5, 8, 0, 0, 5},
    {'A', 0, 0, 5, 8, 0, 0, 5},
};

std::string _repo_root() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("tests/unit/"));
}

const Rgb K{0, 0, 0}, Wh{255, 255, 255}, R{255, 0, 0}, G{0, 255, 0}, B{0, 0, 255};

class FontWindow : public WindowTest {
protected:
    static constexpr uint32_t W = 200;
    static constexpr uint32_t H = 150;

    void SetUp() override {
        if (!start_window(W, H, "font test"))
            return;
        _write_atlas();
    }

    void TearDown() override {
        for (FontHandle f = 0; f < FONT_SLOTS; ++f)
            if (fonts[f].active)
                font_free(f);
        WindowTest::TearDown();
    }

    // The test font in a file of its own.
    FontHandle load(const char* path, float scale = 1.0f) {
        write_all(path, _font_bytes(8, ATLAS, GLYPHS));
        return font_load_ex(path, scale);
    }

    // Every pixel of the box [x0, x1) x [y0, y1) has colour c.
    void expect_box(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgb c) const {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                if (!(at(x, y) == c)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << at(x, y) << ", expected " << c;
                    return;
                }
    }
};

}  // namespace

// ---- UTF-8, without a window ----

TEST(FontUtf8, DecodesCodePointsAndReplacesEachInvalidByte) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<uint32_t> expected;
    };
    const uint32_t X = 0xFFFD;
    const Case cases[] = {
        {"ascii", "Az ~", {'A', 'z', ' ', '~'}},
        {"e acute, two bytes", "\xC3\xA9", {0xE9}},
        {"euro, three bytes", "\xE2\x82\xAC!", {0x20AC, '!'}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"highest code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"lone 0xFF", "\xFF", {X}},
        {"stray continuation bytes", "\x80\xBF" "a", {X, X, 'a'}},
        {"lead byte cut short by a letter", "\xC3" "a", {X, 'a'}},
        {"lead byte at the end", "a\xE2\x82", {'a', X, X}},
        {"overlong slash", "\xC0\xAF", {X, X}},
        {"overlong three-byte", "\xE0\x80\xAF", {X, X, X}},
        {"surrogate", "\xED\xA0\x80", {X, X, X}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {X, X, X, X}},
        {"F5 and up", "\xF5\x80", {X, X}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> got;
        const char* p = c.text;
        for (uint32_t cp; (cp = font_utf8_next(&p));)
            got.push_back(cp);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(*p, '\0') << c.name;
        EXPECT_EQ(font_utf8_next(&p), 0u) << c.name;
        EXPECT_EQ(*p, '\0') << c.name << ": the terminator is not passed";
    }
}

// ---- Loading and metrics ----

TEST_F(FontWindow, LoadsSortsAndMeasures) {
    FontHandle f = load("font_metrics.bft");
    ASSERT_EQ(f, 0u);
    const Font& font = fonts[f];
    // The file has no space: one is added, and the table is sorted.
    ASSERT_EQ(font.glyph_count, 5u);
    const uint32_t order[] = {' ', 'A', 'B', 0xE9, 0xFFFD};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(font.glyphs[i].ch, order[i]);
    // No "a" in the font: the added space keeps advance 0.
    EXPECT_FLOAT_EQ(font_glyph(f, ' ')->x_advance, 0.0f);
    const FontGlyph* b = font_glyph(f, 'B');
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b->source.left, 8);
    EXPECT_FLOAT_EQ(b->source.right, 11);
    EXPECT_FLOAT_EQ(b->source.bottom, 4);
    EXPECT_FLOAT_EQ(b->x_offset, 1);
    EXPECT_FLOAT_EQ(b->y_offset, 2);
    EXPECT_EQ(font_glyph(f, 'a'), nullptr);

    EXPECT_FLOAT_EQ(font_height(f), 8);
    struct Case {
        const char* text;
        float width;
    };
    const Case cases[] = {
        {"AB", 10},
        {"A B", 10},               // the space has no advance
        {"AzzB", 10},              // missing glyphs take no room
        {"\xC3\xA9", 5},           // e acute
        {"\xFF\xFE", 10},          // two replacement glyphs
        {"\xC3", 5},               // a cut sequence is one replacement
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(font_width(f, c.text), c.width) << c.text;

    FontHandle twice = font_load_ex("font_metrics.bft", 2.0f);
    EXPECT_FLOAT_EQ(font_width(twice, "AB"), 20);
    EXPECT_FLOAT_EQ(font_height(twice), 16);
    RectF r1, r2;
    Vector2 c = {15.5f, 20};
    font_rect_ex(&r1, f, "AA", &c, 1.0f);
    EXPECT_FLOAT_EQ(r1.left, 10.5f);  // not floored
    EXPECT_FLOAT_EQ(r1.top, 16);
    EXPECT_FLOAT_EQ(r1.right, 20.5f);
    EXPECT_FLOAT_EQ(r1.bottom, 24);
    font_rect_ex(&r2, f, "AA", &c, 2.0f);
    EXPECT_FLOAT_EQ(r2.right - r2.left, 20);
    EXPECT_FLOAT_EQ(r2.bottom - r2.top, 16);
    EXPECT_FLOAT_EQ((r2.left + r2.right) / 2, 15.5f);

    // Handles that are not live fonts measure nothing.
    font_free(twice);
    EXPECT_FLOAT_EQ(font_width(twice, "AB"), 0);
    EXPECT_FLOAT_EQ(font_width(4, "AB"), 0);
    EXPECT_FLOAT_EQ(font_width(0xFFFFFFFFu, "AB"), 0);
    EXPECT_FLOAT_EQ(font_height(7), 0);
}

TEST_F(FontWindow, SpaceRules) {
    struct Case {
        const char* name;
        std::vector<GlyphEntry> glyphs;
        uint32_t count;
        float space_advance;
    };
    const Case cases[] = {
        {"no glyphs: a font of one space", {}, 1, 0},
        {"space without advance takes the a's", {{'a', 0, 0, 5, 8, 0, 0, 7}, {' ', 0, 0, 0, 0, 0, 0, 0}}, 2, 7},
        {"space added, a present", {{'a', 0, 0, 5, 8, 0, 0, 6}}, 2, 6},
        {"space with its own advance", {{' ', 0, 0, 0, 0, 0, 0, 3}, {'a', 0, 0, 5, 8, 0, 0, 6}}, 2, 3},
        {"neither space nor a", {{'b', 0, 0, 5, 8, 0, 0, 6}}, 2, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = "font_space_" + std::to_string(i++) + ".bft";
        write_all(path, _font_bytes(8, ATLAS, c.glyphs));
        FontHandle f = font_load(path.c_str());
        EXPECT_EQ(fonts[f].glyph_count, c.count) << c.name;
        ASSERT_NE(font_glyph(f, ' '), nullptr) << c.name;
        EXPECT_FLOAT_EQ(font_glyph(f, ' ')->x_advance, c.space_advance) << c.name;
        EXPECT_FLOAT_EQ(font_width(f, "  "), 2 * c.space_advance) << c.name;
        font_free(f);
    }
    EXPECT_EQ(font_count, 0u);
}

TEST_F(FontWindow, PoolReusesSlotsAndSharesTheTexture) {
    ASSERT_TRUE(log_init("font_pool.log", LOG_LEVEL_INFO));
    std::vector<FontHandle> h;
    for (int i = 0; i < 4; ++i)
        h.push_back(load("font_pool.bft"));
    EXPECT_EQ(h, (std::vector<FontHandle>{0, 1, 2, 3}));
    EXPECT_EQ(font_count, 4u);
    for (FontHandle f : h)
        EXPECT_EQ(fonts[f].texture, fonts[h[0]].texture);

    uint32_t serial = font_serial(h[1]);
    EXPECT_NE(serial, 0u);
    EXPECT_NE(font_serial(h[0]), serial);
    font_free(h[1]);
    EXPECT_EQ(font_count, 3u);
    EXPECT_EQ(font_serial(h[1]), 0u);
    EXPECT_EQ(load("font_pool.bft"), 1u);
    EXPECT_NE(font_serial(1), serial);
    EXPECT_NE(font_serial(1), 0u);
    // A second free of the same slot is ignored; the count stays exact.
    font_free(h[2]);
    font_free(h[2]);
    font_free(9);
    EXPECT_EQ(font_count, 3u);
    EXPECT_EQ(load("font_pool.bft"), 2u);

    // The texture lives until its last font is freed.
    TexHandle tex = fonts[0].texture;
    uint32_t w = 0, hh = 0;
    for (FontHandle f : {0u, 1u, 2u}) {
        font_free(f);
        tex_size(tex, &w, &hh);
        EXPECT_EQ(w, 32u);
    }
    font_free(3);
    tex_size(tex, &w, &hh);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(font_count, 0u);
    log_close();
    FILE* f = fopen("font_pool.log", "r");
    ASSERT_NE(f, nullptr);
    char text[4096] = {};
    fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    EXPECT_NE(std::string(text).find("INFO: Loading font from file font_pool.bft"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("WARNING: font_free: 2 is not a live font, ignored"), std::string::npos)
        << text;
}

TEST_F(FontWindow, TexturePathTakesThePrefix) {
    image_write_png("font_prefix_dir_font_test_atlas.png", 16, 16, std::vector<Color>(256, WHITE).data());
    write_all("font_prefix.bft", _font_bytes(8, ATLAS, GLYPHS));
    FontHandle f = font_load_exp("font_prefix.bft", 1.0f, "font_prefix_dir_");
    uint32_t w = 0, h = 0;
    tex_size(fonts[f].texture, &w, &h);
    EXPECT_EQ(w, 16u);  // the prefixed texture, not the 32x8 atlas
}

// ---- Text in real pixels ----

TEST_F(FontWindow, DrawsGlyphsAtTheirPlaces) {
    FontHandle f = load("font_draw.bft");
    // A, B (offset 1, 2), missing z, e acute, a lone byte as U+FFFD.
    Vector2 p = {10, 20};
    font_draw(f, "ABz\xC3\xA9\xFF", 0, &p, WHITE);
    present();
    expect_box(10, 20, 15, 28, Wh);
    expect_box(15, 20, 16, 28, K);
    expect_box(16, 22, 19, 26, G);
    expect_box(16, 20, 19, 22, K);
    expect_box(19, 20, 20, 28, K);
    expect_box(20, 20, 25, 28, R);
    expect_box(25, 20, 30, 28, B);
    expect_box(30, 20, 40, 28, K);
    expect_box(10, 28, 30, 30, K);

    // Centred and floored: 10 units wide at (15.5, 20), line height 8,
    // starts at (10, 16). Tinted red; twice as large at (100, 100).
    Vector2 c = {15.5f, 20};
    font_draw_ex(f, "AA", 0, &c, 1.0f, RED);
    Vector2 c2 = {100, 100};
    font_draw_ex(f, "A A", 0, &c2, 2.0f, WHITE);
    present();
    expect_box(10, 16, 20, 24, R);
    expect_box(9, 16, 10, 24, K);
    expect_box(20, 16, 21, 24, K);
    expect_box(10, 15, 20, 16, K);
    expect_box(10, 24, 20, 25, K);
    // "A A" with a space of no advance is 10 wide: 20 x 16 from (90, 92).
    // Scaled texels blend with their neighbours along the edges.
    expect_box(91, 93, 99, 107, Wh);
    expect_box(101, 93, 109, 107, Wh);
    expect_box(88, 92, 90, 108, K);
    expect_box(110, 92, 112, 108, K);
}

TEST_F(FontWindow, RotatedTextTurnsAboutItsCentre) {
    FontHandle f = load("font_rot.bft");
    // "AB" at a quarter turn: the 10 x 8 box becomes 8 wide and 10 tall
    // about (100.5, 60.5); A above B, B's green part to the left.
    Vector2 c = {100.5f, 60.5f};
    font_draw_rot(f, "AB", 0, &c, 1.0f, static_cast<float>(M_PI / 2), WHITE);
    Vector2 c2 = {40, 110};
    font_draw_rot(f, "AA", 0, &c2, 2.0f, 0.0f, WHITE);
    // A no-break space with an empty source, turned: only the A is queued.
    std::vector<GlyphEntry> with_nbsp = GLYPHS;
    with_nbsp.push_back({0xA0, 0, 0, 0, 0, 0, 0, 5});
    write_all("font_rot_nbsp.bft", _font_bytes(8, ATLAS, with_nbsp));
    FontHandle nb = font_load("font_rot_nbsp.bft");
    Vector2 c3 = {150, 120};
    font_draw_rot(nb, "A\xC2\xA0", 1, &c3, 1.0f, 0.5f, WHITE);
    present();
    EXPECT_EQ(video_stats()->layer_rects[1], 1u);
    expect_box(97, 56, 104, 60, Wh);   // A: x 96.5-104.5, y 55.5-60.5
    expect_box(98, 62, 100, 64, G);    // B: x 98.5-102.5 ... green at y 61.5-64.5
    expect_box(102, 61, 105, 66, K);
    expect_box(94, 50, 95, 70, K);
    expect_box(106, 50, 107, 70, K);
    // Unturned at scale 2: 20 x 16 from (30, 102).
    expect_box(31, 103, 39, 117, Wh);
    expect_box(41, 103, 49, 117, Wh);
    expect_box(29, 102, 30, 118, K);
    expect_box(50, 102, 51, 118, K);
}

TEST_F(FontWindow, BakedDejaVuIsReadable) {
    std::string prefix = _repo_root() + "examples/demo/";
    FontHandle f = font_load_exp((prefix + "fonts/dejavu_sans_16.bft").c_str(), 1.0f, prefix.c_str());
    EXPECT_FLOAT_EQ(font_height(f), 16);
    for (uint32_t ch : {0x20u, 0x41u, 0x7Au, 0x7Eu, 0xE9u, 0xFFu, 0xFFFDu})
        EXPECT_NE(font_glyph(f, ch), nullptr) << ch;
    EXPECT_EQ(font_glyph(f, 0x20AC), nullptr);  // beyond Latin-1
    EXPECT_GT(font_glyph(f, ' ')->x_advance, 0);
    EXPECT_FLOAT_EQ(font_width(f, "caf\xC3\xA9"), font_width(f, "cafe"));
    float w = font_width(f, "Hello, world");
    EXPECT_GT(w, 70);
    EXPECT_LT(w, 120);

    Vector2 p = {20, 30};
    font_draw(f, "Hello, world", 0, &p, WHITE);
    present();
    // Ink inside the text box only, with gaps between the letters.
    uint32_t inside = 0, outside = 0;
    uint32_t right = static_cast<uint32_t>(20 + w);
    for (uint32_t y = 0; y < 60; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            bool ink = at(x, y).r > 128;
            bool in_box = x >= 20 && x < right && y >= 30 && y < 46;
            (in_box ? inside : outside) += ink;
        }
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(inside, 120u);
    EXPECT_LT(inside, static_cast<uint32_t>(w * 16 / 2));
    // The "H" has two full stems: a column of ink at least 8 high.
    uint32_t best = 0;
    for (uint32_t x = 20; x < 26; ++x) {
        uint32_t run = 0;
        for (uint32_t y = 30; y < 46; ++y)
            run += at(x, y).r > 128;
        best = std::max(best, run);
    }
    EXPECT_GE(best, 8u);
}

// ---- Fatal paths, each in its own process ----

TEST(FontFatal, FilesThatCannotBeUsed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string long_name(300, 'n');
    const std::vector<GlyphEntry> two = {{'A', 0, 0, 5, 8, 0, 0, 5}, {'B', 8, 0, 3, 4, 1, 2, 5}};
    std::string full = _font_bytes(8, ATLAS, two);
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"bad magic", "FONX" + full.substr(4), "ERROR: Trying to load invalid font file\n"},
        {"empty file", "", "ERROR: File reading error"},
        {"cut in the header", full.substr(0, 6), "ERROR: File reading error"},
        {"name longer than the file", full.substr(0, 8 + 5), "ERROR: Trying to load invalid font file .*texture name"},
        {"glyph count beyond the file", _font_bytes(8, ATLAS, two, 3), "ERROR: Trying to load invalid font file .*3 glyphs need 48 bytes, 32 are left"},
        {"glyph table cut short", full.substr(0, full.size() - 1), "ERROR: Trying to load invalid font file .*2 glyphs need 32 bytes, 31 are left"},
        {"most glyphs a count can say", _font_bytes(8, ATLAS, two, 65535), "ERROR: Trying to load invalid font file .*65535 glyphs"},
        {"empty texture name", _font_bytes(8, "", two), "ERROR: Trying to load invalid font file .*texture name is empty"},
        {"zero byte in the name", _font_bytes(8, std::string("a\0b.png", 7), two), "ERROR: Trying to load invalid font file .*zero byte"},
        // Read whole, then looked for under its full name.
        {"300-byte texture name", _font_bytes(8, long_name, two), "ERROR: Unable to open file " + long_name + "\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = "font_fatal_" + std::to_string(i++) + ".bft";
        write_all(path, c.bytes);
        EXPECT_EXIT(
            {
                start_xvfb_display();
                video_init(64, 64, "x");
                _write_atlas();
                font_load(path.c_str());
            },
            testing::ExitedWithCode(1), c.message)
            << c.name;
    }
    EXPECT_EXIT(font_load("font_fatal_missing.bft"), testing::ExitedWithCode(1),
                "ERROR: Unable to open file font_fatal_missing.bft");
}

TEST(FontFatal, FifthFontOverflowsThePool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start_xvfb_display();
            video_init(64, 64, "x");
            _write_atlas();
            write_all("font_overflow.bft", _font_bytes(8, ATLAS, GLYPHS));
            for (int i = 0; i < 4; ++i)
                font_load("font_overflow.bft");
            fprintf(stderr, "four fonts loaded\n");
            font_load("font_overflow.bft");
            fprintf(stderr, "fifth font loaded\n");
        },
        testing::ExitedWithCode(1), "four fonts loaded\n(.*\n)?ERROR: Font pool overflow");
}
