// Sprite sheets on a real window: frame rectangles, pivots, lazy and
// preloaded textures, drawn pixels, and the fatal paths as processes.
#define MEM_FILE "tests\\sprsheet_test"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image.h"
#include "sorna/sorna.h"
#include "sprsheet.h"
#include "sys_gfx_sdl.h"
#include "test_files.h"
#include "window_test.h"

namespace {

// 128x128, one colour per 32x32 cell, told apart by red (column) and green
// (row).
Color _cell_color(uint32_t column, uint32_t row) {
    // Red is the lowest byte, then green, blue and alpha. Cell (1, 0) has red 60 + 15 = 75 and
    // green 15 over a constant blue of 0x64, which makes 0xFF640F4B. The largest index, 3, gives
    // 195, so no channel spills into the next.
    return 0xFF640000u | (60u * row + 15u) << 8 | (60u * column + 15u);
}

// Pixels go row by row: (40, 10) is element 10 * 128 + 40 = 1320 and takes the colour of column 40
// / 32 = 1, row 0.
void _write_cells(const std::string& path) {
    std::vector<Color> px(128 * 128);
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            px[y * 128 + x] = _cell_color(x / 32, y / 32);
    image_write_png(path.c_str(), 128, 128, px.data());
}

// The prefix is longer than any fixed path buffer would allow for.
const std::string DIR = "sprsheet_" + std::string(150, 'd');
const std::string SHEET = "sprsheet_test.mml";

// Order matters: the scale follows corner, whose pivot offset is expected unscaled, and precedes
// scaled, whose offset is expected doubled. The preload list has to stay the last entry with its
// four spaces of indentation, because a fatal test cuts the text off at that string.
const std::string SHEET_TEXT = "( sprsheet _\n"
                               "    ( prefix \"" + DIR + "/\" )\n"
                               "    ( img mid ( tex cells.png ) ( src 0,0,32,32 ) ( cntr 16,16 ) )\n"
                               "    ( img odd ( tex cells.png ) ( src 0,0,33,33 ) ( cntr 16,16 ) )\n"
                               "    ( img corner ( tex cells.png ) ( src 0,0,32,32 ) ( cntr 0,0 ) )\n"
                               "    ( img half ( tex cells.png ) ( src 0,0,32,32 ) ( cntr -1,5 ) )\n"
                               "    ( img plain ( tex cells.png ) ( src 32,0,64,32 ) )\n"
                               "    ( img twice ( tex cells.png ) ( src 0,0,1,1 ) )\n"
                               "    ( img twice ( tex cells.png ) ( src 0,0,2,2 ) )\n"
                               "    ( scale 2 )\n"
                               "    ( img scaled ( tex cells.png ) ( src 0,0,32,32 ) ( cntr 0,0 ) )\n"
                               "    ( anim cols ( tex cells.png ) ( src 0,0,32,32 ) ( frames 10 ) ( offset 32,32 ) )\n"
                               "    ( anim grid ( tex cells.png ) ( src 0,0,32,32 ) ( frames 10 ) ( offset 32,32 )\n"
                               "        ( grid 2,5 ) )\n"
                               "    ( anim shifted ( tex cells.png ) ( src 16,0,48,32 ) ( frames 4 ) ( offset 32,1 ) )\n"
                               "    ( anim half_grid ( tex cells.png ) ( src 0,0,32,32 ) ( frames 6 ) ( offset 32,32 )\n"
                               "        ( grid 3,0 ) )\n"
                               "    ( anim rounded ( tex cells.png ) ( src 0,0,32,32 ) ( frames 6 ) ( offset 32,32 )\n"
                               "        ( grid 1.6,1 ) )\n"
                               "    ( ignored 1 )\n"
                               "    ( preload \"plain,cols,\" )\n"
                               ")\n";

class SprsheetWindow : public WindowTest {
protected:
    static constexpr uint32_t W = 256;
    static constexpr uint32_t H = 192;

    void SetUp() override {
        // TearDown runs even after this early return, so it checks opened before closing the
        // sheet.
        if (!start_window(W, H, "sprsheet test"))
            return;
        mkdir(DIR.c_str(), 0777);
        // The picture has to be on disk before sprsheet_init, which loads the textures of plain
        // and cols from the preload list.
        _write_cells(DIR + "/cells.png");
        write_all(SHEET, SHEET_TEXT);
        sprsheet_init(SHEET.c_str());
    }

    void TearDown() override {
        if (opened)
            sprsheet_close();
        WindowTest::TearDown();
    }

    // Reads four bytes, red first, and packs them like a Color with red lowest. Alpha is forced to
    // 255, so the result can equal an opaque colour whatever alpha the capture holds. x has to
    // stay below W and y below H.
    uint32_t pixel(uint32_t x, uint32_t y) const {
        const uint8_t* p = frame.data() + (static_cast<size_t>(y) * W + x) * 4;
        return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
    }
};

// %g drops trailing zeros, so 32.0f prints as 32 and the expected rectangles can be short strings.
std::string _rect_text(const RectF& r) {
    char s[96];
    snprintf(s, sizeof(s), "(%g, %g, %g, %g)", r.left, r.top, r.right, r.bottom);
    return s;
}

}  // namespace

// Frames run left to right, then down: the column is frame % columns and the row is frame /
// columns, each times the frame's size and added to the corner of src. A texture is needed because
// its width gives the column count when there is no usable grid.
TEST_F(SprsheetWindow, FrameRectanglesFromColumnsOrGrid) {
    struct Case {
        const char* anim;
        uint32_t frame;
        const char* rect;
    };
    // With 4 columns, frame 9 of cols is column 1, row 2, hence (32, 64). For half_grid, the 3 in
    // its grid would put frame 4 at (32, 32) instead of the start of row 1. Frame 2 of rounded
    // would be at (0, 64) if 1.6 were cut down to 1.
    const Case cases[] = {
        // 128 / 32 = 4 columns.
        {"cols", 0, "(0, 0, 32, 32)"},
        {"cols", 3, "(96, 0, 128, 32)"},
        {"cols", 5, "(32, 32, 64, 64)"},
        {"cols", 9, "(32, 64, 64, 96)"},
        {"grid", 1, "(32, 0, 64, 32)"},
        {"grid", 5, "(32, 64, 64, 96)"},
        // (128 - 16) / 32 = 3.5: 3 columns, stepping by the frame's size.
        {"shifted", 2, "(80, 0, 112, 32)"},
        {"shifted", 3, "(16, 32, 48, 64)"},
        // A grid with no rows is no grid.
        {"half_grid", 4, "(0, 32, 32, 64)"},
        // 1.6 columns round to 2.
        {"rounded", 2, "(0, 32, 32, 64)"},
    };
    for (const Case& c : cases) {
        TexHandle tex;
        RectF r;
        sprsheet_get_anim(c.anim, c.frame, &tex, &r);
        EXPECT_EQ(_rect_text(r), c.rect) << c.anim << " frame " << c.frame;
    }
    EXPECT_EQ(sprsheet_get_anim_frames("cols"), 10u);
    EXPECT_EQ(sprsheet_get_anim_frames_h(sprsheet_get_handle("shifted")), 4u);
}

TEST_F(SprsheetWindow, PivotOffsetsAndSources) {
    struct Case {
        const char* name;
        float x, y;
    };
    // The offset runs from the pivot to the middle of the frame: half the size, rounded down,
    // minus cntr, times the scale in force at that entry. For half it is 16 - (-1) = 17 and 16 - 5
    // = 11; for scaled it is (16 - 0) * 2 = 32. Without cntr it is zero.
    const Case cases[] = {
        {"mid", 0, 0},
        {"odd", 0, 0},       // floor(16.5) is 16
        {"corner", 16, 16},  // the later scale 2 does not apply
        {"half", 17, 11},    // only both coordinates negative mean none
        {"plain", 0, 0},
        {"scaled", 32, 32},
    };
    for (const Case& c : cases) {
        TexHandle tex;
        RectF src;
        Vector2 pivot;
        sprsheet_get_ex(c.name, &tex, &src, &pivot);
        EXPECT_EQ(pivot.x, c.x) << c.name;
        EXPECT_EQ(pivot.y, c.y) << c.name;
    }
    // A repeated name keeps the first image.
    TexHandle tex;
    RectF src;
    sprsheet_get("twice", &tex, &src);
    EXPECT_EQ(_rect_text(src), "(0, 0, 1, 1)");
    // Every image of the sheet shares one texture.
    TexHandle other;
    sprsheet_get_anim("grid", 0, &other, &src);
    EXPECT_EQ(tex, other);
}

TEST_F(SprsheetWindow, DrawsAtNaturalSizeInRectsAndAboutPivots) {
    // A white tint multiplies by one, so the texture's colours reach the screen unchanged and can
    // be compared exactly.
    const Color white = 0xFFFFFFFFu;
    // The sheet scale (2) doubles the natural size: (10, 20)-(74, 84).
    spr_draw("plain", 0, RectF{10, 20, 0, 0}, white);
    // Frame 5 is cell (1, 1), stretched to the rectangle given.
    spr_draw_anim_h(sprsheet_get_handle("cols"), 5, 0, RectF{100, 100, 140, 140}, white);
    // corner: pivot offset (16, 16) from pos, drawn 64x64 about the middle:
    // (200 + 16 - 32, 40 + 16 - 32) to (248, 88).
    spr_draw_cntr("corner", 0, Vector2{200, 40}, 0, 1, white);
    // A frame centred on pos, half size: (100 - 16, 170 - 16) to (116, 186).
    spr_draw_anim_cntr("grid", 1, 0, Vector2{100, 170}, 0, 0.5f, white);
    present();

    // Textures are filtered: probes keep off the blended edge pixels.
    struct Probe {
        uint32_t x, y;
        Color c;
    };
    const Color black = 0xFF000000u;
    // One row for each draw above, in the same order. Coloured points near opposite corners show
    // the extent, and black points just outside show that it goes no further: plain ends at x =
    // 74, so 72 is coloured and 75 is black.
    const Probe probes[] = {
        {12, 22, _cell_color(1, 0)}, {72, 82, _cell_color(1, 0)}, {75, 50, black}, {40, 85, black},
        {102, 102, _cell_color(1, 1)}, {138, 138, _cell_color(1, 1)}, {141, 120, black},
        {186, 26, _cell_color(0, 0)}, {246, 86, _cell_color(0, 0)}, {182, 50, black}, {220, 22, black},
        {85, 155, _cell_color(1, 0)}, {115, 185, _cell_color(1, 0)}, {82, 170, black}, {100, 188, black},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(pixel(p.x, p.y), p.c) << "at (" << p.x << ", " << p.y << ")";

    // Rotated a quarter turn, the pivot offset turns with it: the middle is
    // at (60 - 16, 100 + 16).
    spr_draw_cntr("corner", 0, Vector2{60, 100}, 1.5707964f, 1, white);
    present();
    // Turning (16, 16) a quarter gives (-16, 16), so the 64x64 square covers (12, 84) to (76,
    // 148). With the offset left unturned the middle would be (76, 116) and the point (14, 86)
    // would be black.
    EXPECT_EQ(pixel(44 - 30, 116 - 30), _cell_color(0, 0));
    EXPECT_EQ(pixel(44 + 30, 116 + 30), _cell_color(0, 0));
    EXPECT_EQ(pixel(44 + 34, 116), black);
    // The first picture had plain at (44, 82), so black here also shows that the new frame started
    // out cleared.
    EXPECT_EQ(pixel(44, 116 - 34), black);
}

TEST_F(SprsheetWindow, ScriptFormsDrawAsTheirCFunctions) {
    sorna_init();
    lua_State* l = sorna_lua_state();
    // ASSERT_EQ returns from the lambda alone: after a script error present() is skipped, but the
    // test goes on to its probes. The message is the error string Lua leaves on top of the stack.
    auto run = [&](const char* code) {
        ASSERT_EQ(luaL_dostring(l, code), 0) << lua_tostring(l, -1);
        present();
    };
    const Color black = 0xFF000000u;
    // The tint rgba(1, 0, 0, 1) multiplies green and blue by zero, so the lowest byte is all that
    // is left besides alpha: 0xFF640F4B becomes 0xFF00004B.
    auto red = [](Color c) { return 0xFF000000u | (c & 0xFFu); };
    struct Probe {
        uint32_t x, y;
        Color c;
    };

    run("local red = rgba(1, 0, 0, 1)\n"
        "sprsheet.draw('plain', 0, vec2(10, 20))\n"
        "sprsheet.draw(sprsheet.get_handle('plain'), 0, rect(100, 10, 120, 30), red)\n"
        "sprsheet.draw_anim('cols', 5, 0, vec2(130, 10))\n"
        "sprsheet.draw_centered('mid', 0, vec2(120, 150), 0, 0.5)\n"
        "sprsheet.draw_anim_centered(sprsheet.get_handle('grid'), 1, 0, vec2(200, 150), 0, 0.25, red)\n");
    const Probe first[] = {
        // A point: natural size times the sheet scale, (10, 20)-(74, 84).
        {40, 50, _cell_color(1, 0)}, {76, 50, black},
        // A rectangle and a tint.
        {110, 20, red(_cell_color(1, 0))}, {122, 20, black},
        // Frame 5 at natural size, (130, 10)-(194, 74).
        {160, 40, _cell_color(1, 1)}, {192, 72, _cell_color(1, 1)}, {196, 40, black},
        // Rotation and scale: 32 * 0.5 * 2 across, (104, 134)-(136, 166).
        {120, 150, _cell_color(0, 0)}, {102, 150, black}, {138, 150, black},
        // Rotation, scale and colour: 16 across, (192, 142)-(208, 158).
        {200, 150, red(_cell_color(1, 0))}, {189, 150, black}, {211, 150, black},
    };
    for (const Probe& p : first)
        EXPECT_EQ(pixel(p.x, p.y), p.c) << "at (" << p.x << ", " << p.y << ")";

    // One optional argument: a colour, or else the rotation (which turns
    // the pivot offset too: the middle lands at (184, 76)).
    run("sprsheet.draw_centered('mid', 0, vec2(40, 150), rgba(1, 0, 0, 1))\n"
        "sprsheet.draw_centered('corner', 0, vec2(200, 60), 1.5707964)\n");
    const Probe second[] = {
        {40, 150, red(_cell_color(0, 0))}, {74, 150, black},
        {184, 76, _cell_color(0, 0)}, {155, 47, _cell_color(0, 0)}, {148, 76, black}, {220, 76, black},
    };
    for (const Probe& p : second)
        EXPECT_EQ(pixel(p.x, p.y), p.c) << "at (" << p.x << ", " << p.y << ")";

    // get and get_anim hand back the texture and rectangles.
    ASSERT_EQ(luaL_dostring(l, "local t1, r1 = sprsheet.get('plain')\n"
                               "local t2, r2 = sprsheet.get_anim('grid', 5)\n"
                               "return tostring(r1) .. ' ' .. tostring(r2)"),
              0)
        << lua_tostring(l, -1);
    // luaL_dostring leaves the returned string on the stack. It belongs to the Lua state, so it
    // has to be read before sorna_close.
    EXPECT_STREQ(lua_tostring(l, -1), "rect(32, 0, 64, 32) rect(32, 64, 64, 96)");
    sorna_close();
}

TEST(SprsheetLazy, TexturesLoadOnFirstUseOrAtInit) {
    // In this style the child process starts the test program afresh and replays this test up to
    // the EXPECT_EXIT it is to run, so the files, the display and the first open and close below
    // are repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start_xvfb_display();
    write_all("sprsheet_lazy.mml",
                "( sprsheet _ ( img gone ( tex sprsheet_absent.png ) ( src 0,0,8,8 ) ) )\n");
    write_all("sprsheet_lazy_preload.mml",
                "( sprsheet _ ( img gone ( tex sprsheet_absent.png ) ( src 0,0,8,8 ) )\n"
                "  ( preload gone ) )\n");
    video_init(64, 64, "lazy");
    // Nothing is loaded yet: the missing file does not matter.
    sprsheet_init("sprsheet_lazy.mml");
    // The first entry of a sheet gets handle 0, so 0 is a valid handle and cannot stand for a
    // missing sprite.
    EXPECT_EQ(sprsheet_get_handle("gone"), 0u);
    sprsheet_close();
    video_close();

    // Opening this sheet succeeded above; asking for the texture is what ends the process. A
    // statement that ran to its end would count as a failure.
    EXPECT_EXIT(
        {
            video_init(64, 64, "lazy");
            sprsheet_init("sprsheet_lazy.mml");
            TexHandle tex;
            RectF src;
            sprsheet_get("gone", &tex, &src);
        },
        testing::ExitedWithCode(1), "sprsheet_absent.png");
    EXPECT_EXIT(
        {
            video_init(64, 64, "lazy");
            sprsheet_init("sprsheet_lazy_preload.mml");
        },
        testing::ExitedWithCode(1), "sprsheet_absent.png");
}

TEST(SprsheetFatal, DescriptionsAndRequestsThatCannotBeServed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mkdir(DIR.c_str(), 0777);
    _write_cells(DIR + "/cells.png");
    // The test sheet without its preload list: nothing needs a window until
    // a texture is used.
    const std::string lazy_sheet = "sprsheet_fatal_lazy.mml";
    // Cutting before the preload list also removes the closing parenthesis of the sheet, which is
    // put back here.
    write_all(lazy_sheet, SHEET_TEXT.substr(0, SHEET_TEXT.find("    ( preload")) + ")\n");
    struct Case {
        const char* name;
        const char* text;  // a sheet to open, or null for the test sheet
        void (*request)();
        const char* message;
        bool window = false;
    };
    // Messages are matched as regular expressions anywhere in the error output. Valid frames of
    // cols run from 0 to 9, so 10 is the first one past the end.
    const Case cases[] = {
        {"unparsable", "( sprsheet _ ( img a )", nullptr, "ERROR: Unable to parse sprsheet desc sprsheet_fatal.mml"},
        {"wrong root", "( sprsheets _ )", nullptr, "ERROR: Invalid sprsheet desc sprsheet_fatal.mml"},
        {"img without children", "( sprsheet _ ( img a ) )", nullptr, "ERROR: No 'tex' field in sprsheet img a"},
        {"img without tex", "( sprsheet _ ( img a ( src 0,0,1,1 ) ) )", nullptr,
         "ERROR: No 'tex' field in sprsheet img a"},
        {"anim without tex", "( sprsheet _ ( anim b ( frames 2 ) ( offset 1,1 ) ) )", nullptr,
         "ERROR: No 'tex' field in sprsheet img b"},
        {"anim without offset", "( sprsheet _ ( anim b ( tex t.png ) ( frames 2 ) ) )", nullptr,
         "ERROR: No 'offset' field in sprsheet anim b"},
        {"anim of one frame", "( sprsheet _ ( anim b ( tex t.png ) ( frames 1 ) ( offset 1,1 ) ) )", nullptr,
         "ERROR: No/wrong 'frames' field in sprsheet anim b"},
        {"anim with bad frames", "( sprsheet _ ( anim b ( tex t.png ) ( frames many ) ( offset 1,1 ) ) )", nullptr,
         "ERROR: No/wrong 'frames' field in sprsheet anim b"},
        {"undefined preload", "( sprsheet _ ( preload nothing ) )", nullptr,
         "ERROR: Item nothing in preload list is undefined!"},
        {"unknown name", nullptr, [] { sprsheet_get_handle("nothing"); }, "ERROR: Sprite nothing does not exist"},
        {"stale handle", nullptr, [] { sprsheet_get_anim_frames_h(1000); }, "ERROR: Sprite handle 1000 is not valid"},
        {"sprite as animation", nullptr, [] { sprsheet_get_anim_frames("mid"); }, "ERROR: Anim is a sprite"},
        {"animation as sprite", nullptr,
         [] {
             TexHandle t;
             RectF s;
             sprsheet_get("cols", &t, &s);
         },
         "ERROR: Sprite is an animation"},
        {"frame past the end", nullptr,
         [] {
             TexHandle t;
             RectF s;
             sprsheet_get_anim("cols", 10, &t, &s);
         },
         "ERROR: Trying to get 10 frame out of 10", true},
    };
    for (const Case& c : cases) {
        // A request that wrongly succeeds reaches exit(0), which ExitedWithCode(1) rejects; c.name
        // then tells which case it was.
        EXPECT_EXIT(
            {
                if (c.window) {
                    start_xvfb_display();
                    video_init(64, 64, "fatal");
                }
                if (c.text) {
                    // Written in the child, just before it is opened. The parent waits for each
                    // child to end, so the cases can share one file name.
                    write_all("sprsheet_fatal.mml", c.text);
                    sprsheet_init("sprsheet_fatal.mml");
                } else {
                    sprsheet_init(lazy_sheet.c_str());
                    c.request();
                }
                exit(0);
            },
            testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

TEST(SprsheetFatal, AnimationsThatFitNoColumn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mkdir(DIR.c_str(), 0777);
    _write_cells(DIR + "/cells.png");
    struct Case {
        const char* anim;
    };
    // The column count is the room to the right of src's left edge divided by the horizontal
    // offset. outside has 128 - 128 = 0 pixels of room, upright would divide by 0, and backwards
    // gives 128 / -32 = -4, so none of them has a single column.
    const std::string sheet = "( sprsheet _ ( prefix \"" + DIR + "/\" )\n"
                              "  ( anim outside ( tex cells.png ) ( src 128,0,160,32 ) ( frames 2 ) ( offset 32,32 ) )\n"
                              "  ( anim upright ( tex cells.png ) ( src 0,0,32,32 ) ( frames 2 ) ( offset 0,32 ) )\n"
                              "  ( anim backwards ( tex cells.png ) ( src 0,0,32,32 ) ( frames 2 ) ( offset -32,32 ) )\n"
                              ")\n";
    write_all("sprsheet_weird.mml", sheet);
    for (const char* anim : {"outside", "upright", "backwards"}) {
        EXPECT_EXIT(
            {
                start_xvfb_display();
                video_init(64, 64, "fatal");
                sprsheet_init("sprsheet_weird.mml");
                TexHandle t;
                RectF s;
                sprsheet_get_anim(anim, 1, &t, &s);
                exit(0);
            },
            testing::ExitedWithCode(1), "ERROR: Anim in texture cells.png has a really weird size/place")
            << anim;
    }
}
