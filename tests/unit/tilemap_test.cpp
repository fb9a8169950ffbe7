// Tilemaps: BTM0 files good and damaged, drawn pixels through a camera with
// zoom and rotation, tile animations, and the collision queries' edges.
#define MEM_FILE "tests\\tilemap_test"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "lz.h"
#include "memory.h"
#include "test_files.h"
#include "tilemap.h"
#include "window_test.h"

namespace {

// ---- Writing BTM0 files ----

struct Anim {
    // Written to the file in this order, as three 32-bit values. The range includes last, so {1,
    // 4, 7} is a cycle of four frames.
    uint32_t duration, first, last;
};
struct Set {
    std::string texture;
    std::vector<Anim> anims;
};
struct Layer {
    std::string name;
    std::vector<uint16_t> tiles;
};
// What btm() turns into a file. No field is checked against another: tiles and solid may disagree
// with w * h, and the damaged-file cases depend on that freedom.
struct Map {
    uint16_t tile_w = 16, tile_h = 16;
    uint32_t w = 0, h = 0;
    std::vector<Set> sets;
    // Flat triples with positions in tiles, not pixels. btm() writes size / 3 as the count, so the
    // length has to stay a multiple of three.
    std::vector<uint32_t> objects;  // id, x, y, ...
    std::vector<Layer> layers;
    std::vector<uint8_t> solid;     // one byte per tile
};

// Low byte first, whatever the byte order of the machine. The cast to char drops the higher bits,
// so 1024 becomes the bytes 00 04.
void put16(std::string* s, uint32_t v) { s->append({char(v), char(v >> 8)}); }
void put32(std::string* s, uint32_t v) { s->append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); }

// Appends raw as a compressed block: the compressed length, then the data. The uncompressed size
// is not stored, so a reader has to know it from the map's dimensions.
void put_block(std::string* s, const std::string& raw) {
    uint32_t len = 0;
    uint8_t* c = lz_compress(raw.data(), uint32_t(raw.size()), &len);
    put32(s, len);
    s->append(reinterpret_cast<char*>(c), len);
    // lz_compress hands over a buffer the caller has to release. Its bytes are already copied into
    // s here.
    mem_free(c);
}

std::string tiles_bytes(const std::vector<uint16_t>& tiles) {
    std::string raw;
    for (uint16_t v : tiles)
        put16(&raw, v);
    return raw;
}

// Packs the solid flags eight to a byte, with the first tile in the highest bit. Tile 10 goes to
// byte 1 as 0x80 >> 2 = 0x20.
std::string collision_bytes(const Map& m) {
    // Rounds up so that a last, partly used byte is kept; its spare bits stay 0. 48 tiles need 6
    // bytes and 41 would need 6 as well.
    std::string bits((m.solid.size() + 7) / 8, '\0');
    for (size_t i = 0; i < m.solid.size(); ++i)
        if (m.solid[i])
            bits[i / 8] = char(uint8_t(bits[i / 8]) | 0x80 >> (i % 8));
    return bits;
}

// Writes the fields in file order. Counts and lengths come from the containers, so they match the
// data that follows, whatever the map holds. The byte offsets in DamagedFilesAreInvalid are
// counted from this layout and have to change with it.
std::string btm(const Map& m) {
    std::string s = "BTM0";
    put16(&s, m.tile_w);
    put16(&s, m.tile_h);
    put32(&s, m.w);
    put32(&s, m.h);
    put32(&s, uint32_t(m.sets.size()));
    for (const Set& set : m.sets) {
        put32(&s, uint32_t(set.texture.size()));
        s += set.texture;
        put32(&s, uint32_t(set.anims.size()));
        for (const Anim& a : set.anims) {
            put32(&s, a.duration);
            put32(&s, a.first);
            put32(&s, a.last);
        }
    }
    put32(&s, uint32_t(m.objects.size() / 3));
    for (uint32_t v : m.objects)
        put32(&s, v);
    put32(&s, uint32_t(m.layers.size()));
    for (const Layer& l : m.layers) {
        put32(&s, uint32_t(l.name.size()));
        s += l.name;
        put_block(&s, tiles_bytes(l.tiles));
    }
    put_block(&s, collision_bytes(m));
    return s;
}

// Tile i of a 4 x 4 tileset of 16-pixel tiles is one flat colour; tileset 1
// is blue-tinted to tell it apart.
Color tile_color(uint32_t set, uint32_t i) {
    // Red is in the lowest byte, then green, blue and alpha. Tile 15 gives green 220 and red 230;
    // from tile 17 on red passes 255 and spills into green, so exact colours can be compared only
    // for lower tiles. Green starts at 40, so no such tile is mistaken for the black of an empty
    // cell.
    return 0xFF000000u | (set ? 0xC00000u : 0u) | uint32_t(40 + 12 * i) << 8 | uint32_t(20 + 14 * i);
}

// Numbers the tiles row by row. In a 64-pixel-wide image with 16-pixel tiles, pixel (20, 33)
// belongs to tile 2 * 4 + 1 = 9.
void write_tileset(const std::string& path, uint32_t set, uint32_t w, uint32_t h, uint32_t tile) {
    std::vector<Color> px(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            px[y * w + x] = tile_color(set, (y / tile) * (w / tile) + x / tile);
    image_write_png(path.c_str(), w, h, px.data());
}

// An 8 x 6 map of 16-pixel tiles: layer 0 counts through tileset 0's tiles
// 0-13 row by row, one cell is empty, one shows tileset 1's tile 0; layer 1
// covers cell (7, 5) with tile 15. Tiles 4-7 animate, one frame per unit.
Map sample_map() {
    Map m;
    m.w = 8;
    m.h = 6;
    m.sets = {{"tilemap_set0.png", {{1, 4, 7}}}, {"tilemap_set1.png", {}}};
    // Object 7 stands on tile (2, 3) and object 9 on tile (0, 5), which load as pixels (32, 48)
    // and (0, 80).
    m.objects = {7, 2, 3, 9, 0, 5};
    // A cell value holds the tileset in the bits above the lowest ten and the tile in those ten. 0
    // means an empty cell, which is why layer 1 starts as all zeros and hides nothing.
    std::vector<uint16_t> ground(48), top(48, 0);
    for (uint32_t i = 0; i < 48; ++i)
        ground[i] = uint16_t(1 + i % 13);  // tiles 1-13: value t is tile t
    ground[9] = 0;
    // 1024 is 1 << 10: tileset 1, tile 0.
    ground[10] = 1024;
    // The ground below holds tile 9 here, so a drawn tile 15 shows that the later layer lies on
    // top.
    top[47] = 15;
    m.layers = {{"ground", ground}, {"top", top}};
    m.solid.assign(48, 0);
    return m;
}

// ---- Damaged files, each in its own process ----

TEST(TilemapFatal, DamagedFilesAreInvalid) {
    Map good = sample_map();
    std::string bytes = btm(good);
    // Changes a fresh sample map and writes it whole. The counts and lengths still fit the changed
    // data, so the change itself is the one thing wrong.
    auto with = [&](auto change) {
        Map m = sample_map();
        change(m);
        return btm(m);
    };
    // Overwrites four bytes of the good file in place. This makes counts and lengths that
    // contradict the data, which btm() cannot write by itself.
    auto patched = [&](size_t at, uint32_t v) {
        std::string s = bytes;
        std::string p;
        put32(&p, v);
        s.replace(at, 4, p);
        return s;
    };
    // Offset of the first tileset's name length.
    const size_t sets_at = 4 + 2 + 2 + 4 + 4 + 4;
    Map bare;
    bare.w = 2;
    bare.h = 2;
    bare.solid.assign(4, 0);
    std::string seventeen_layers = with([](Map& m) { m.layers.assign(17, m.layers[0]); });
    // 47 tiles for a map of 48, in a block that still decompresses properly.
    std::string wrong_layer_size = with([](Map& m) { m.layers[1].tiles.pop_back(); });
    // 40 tiles pack into 5 bytes where the map needs 6. Dropping fewer than eight tiles would
    // still give 6 bytes and leave the size right.
    std::string wrong_collision = with([](Map& m) { m.solid.resize(40); });
    // A tileset record is 4 + 16 + 4 bytes for these names, plus 12 per animation: 36 for the
    // first and 24 for the second. So the object count is at sets_at + 60 and the second animation
    // count at sets_at + 56. Some values are picked to wrap in 32 bits: 65536 x 65536 tiles is
    // 2^32, which becomes 0, and a name length of 0xFFFFFFF0 added to its start at byte 24 becomes
    // 8.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another magic", "BTM1" + bytes.substr(4)},
        {"empty file", ""},
        {"cut in the header", bytes.substr(0, 10)},
        {"cut in the collision grid", bytes.substr(0, bytes.size() - 1)},
        {"tile width 0", with([](Map& m) { m.tile_w = 0; })},
        {"tile height 0", with([](Map& m) { m.tile_h = 0; })},
        {"map width 0", with([](Map& m) { m.w = 0; })},
        {"map too large for a layer", with([](Map& m) { m.w = 0x10000; m.h = 0x10000; })},
        {"tileset count beyond the file", patched(sets_at - 4, 1000000)},
        {"tileset name longer than the file", patched(sets_at, 0xFFFFFFF0u)},
        {"empty tileset name", with([](Map& m) { m.sets[1].texture = ""; })},
        {"animation count beyond the file", with([](Map& m) { m.sets[1].anims.assign(1, {1, 0, 1}); })
                                                .replace(sets_at + 4 + 16 + 4 + 12 + 4 + 16, 4, "\xFF\xFF\xFF\x0F")},
        {"animation frame duration 0", with([](Map& m) { m.sets[0].anims = {{0, 4, 7}}; })},
        {"object count beyond the file", patched(sets_at + 60, 1000000)},
        {"17 layers", seventeen_layers},
        {"layer name longer than the file", with([](Map& m) { m.layers[0].name = std::string(3, 'n'); })
                                                .replace(sets_at + 4 + 16 + 4 + 12 + 4 + 16 + 4 + 4 + 24 + 4, 4,
                                                         "\xFF\xFF\xFF\x00")},
        {"layer of the wrong size", wrong_layer_size},
        {"collision grid of the wrong size", wrong_collision},
        {"tile of a tileset the map lacks", with([](Map& m) { m.layers[0].tiles[0] = 2 << 10; })},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = "tilemap_damaged_" + std::to_string(i++) + ".btm";
        write_all(path, c.bytes);
        // The load ends the process, so each one runs in a child, and the parent checks the exit
        // code and the text on stderr. The message is the same for every case; c.what tells which
        // one failed.
        EXPECT_EXIT(tilemap_load(path.c_str()), testing::ExitedWithCode(1), "ERROR: Invalid btm file\n") << c.what;
    }
}

TEST(TilemapFatal, TilesetTexturesThatDoNotFit) {
    // In this style the child starts the test program afresh and runs this test up to the death
    // statement, instead of going on from a fork. Everything before the statement therefore runs
    // again in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Map m = sample_map();
    m.sets.resize(1);
    m.sets[0].texture = "tilemap_odd.png";
    // 64 is not a multiple of 24, which leaves 16 pixels over. The other two pictures divide
    // evenly but put 1024 / 16 = 64 tiles in a single row or a single column.
    struct Case {
        uint16_t tile;
        uint32_t w, h;
        const char* message;
    } cases[] = {
        {24, 64, 64, "ERROR: Tileset texture size should be divisable by tile size\n"},
        {16, 1024, 16, "ERROR: Too many tiles in tileset 0\n"},
        {16, 16, 1024, "ERROR: Too many tiles in tileset 0\n"},
    };
    for (const Case& c : cases) {
        m.tile_w = m.tile_h = c.tile;
        // With one tileset left, the value 1024 in the ground layer would name a tileset the map
        // lacks, and the file could be refused for that instead. Every used cell becomes tile 1 of
        // tileset 0.
        for (auto& l : m.layers)
            for (auto& v : l.tiles)
                v = v ? 1 : 0;
        write_all("tilemap_odd.btm", btm(m));
        // Loading a tileset texture needs a running window, so the child starts its own display
        // and video first. The picture has to be on disk before the load that reads it.
        EXPECT_EXIT(
            {
                start_xvfb_display();
                video_init(64, 64, "x");
                write_tileset("tilemap_odd.png", 0, c.w, c.h, c.tile);
                tilemap_load("tilemap_odd.btm");
            },
            testing::ExitedWithCode(1), c.message)
            << c.w << "x" << c.h;
    }
}

// ---- Loading without textures ----

// A map without tilesets loads whole without a window. Pixel positions are
// found in 64 bits: a map 70000 tiles of 65535 pixels wide is 4.6e9 pixels
// across, and an object at its far end lies beyond 2^32 pixels.
TEST(TilemapLoad, PixelPositionsBeyond32Bits) {
    // No tilesets and no layers: the checks rest on the dimensions, one object and the collision
    // grid.
    Map m;
    m.tile_w = 65535;
    m.tile_h = 2;
    m.w = 70000;
    m.h = 1;
    m.objects = {4, 69999, 0};
    m.solid.assign(70000, 0);
    m.solid[5] = 1;
    write_all("tilemap_wide.btm", btm(m));
    Tilemap* tm = tilemap_load("tilemap_wide.btm");
    EXPECT_EQ(tm->tileset_count, 0u);
    // The camera starts at the middle of the map. In y that is 2 * 1 / 2 = 1.
    EXPECT_FLOAT_EQ(tm->camera_pos.x, 65535.0f * 70000.0f / 2);
    EXPECT_EQ(tm->camera_pos.y, 1.0f);
    ASSERT_EQ(tm->object_count, 1u);
    // The product is 4587384465, above 2^32 = 4294967296; 32-bit arithmetic would put the object
    // near the left end.
    EXPECT_FLOAT_EQ(tm->objects[0].pos.x, 65535.0f * 69999.0f);
    // One pixel into tile 5. The value 327676 is small enough for a float to hold exactly.
    EXPECT_TRUE(tilemap_collide_point(tm, Vector2{5 * 65535.0f + 1, 0}));
    tilemap_free(tm);
}

// ---- Loading and drawing on a real window ----

class TilemapWindow : public WindowTest {
protected:
    // Twice the sample map's 128 x 96 pixels, so at zoom 2 the map fills the window exactly.
    static constexpr uint32_t W = 256, H = 192;

    // The textures and the map are written before the load, which opens the pictures by the names
    // in the map. If the window does not start, tm stays null and each test stops at its first
    // assertion.
    void SetUp() override {
        if (!start_window(W, H, "tilemap test"))
            return;
        write_tileset("tilemap_set0.png", 0, 64, 64, 16);
        write_tileset("tilemap_set1.png", 1, 32, 16, 16);
        write_all("tilemap_sample.btm", btm(sample_map()));
        tm = tilemap_load("tilemap_sample.btm");
    }

    void TearDown() override {
        // Also reached when SetUp returned early, hence the check. The tilemap is freed before the
        // base class tears down what it was loaded on.
        if (tm)
            tilemap_free(tm);
        WindowTest::TearDown();
    }

    Rgb colour(uint32_t set, uint32_t tile) const {
        Color c = tile_color(set, tile);
        return Rgb{int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)};
    }

    // The tile drawn at map cell (x, y) by sample_map at rest.
    Rgb cell_colour(uint32_t x, uint32_t y) const {
        // The three special cells of sample_map come first; the others follow its 1 + i % 13
        // pattern.
        uint32_t i = y * 8 + x;
        if (i == 9)
            return Rgb{0, 0, 0};
        if (i == 10)
            return colour(1, 0);
        if (i == 47)
            return colour(0, 15);
        return colour(0, 1 + i % 13);
    }

    Tilemap* tm = nullptr;
    const RectF view = {0, 0, float(W), float(H)};
};

TEST_F(TilemapWindow, LoadsTheFileAsWritten) {
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->tile_width, 16u);
    EXPECT_EQ(tm->width, 8u);
    EXPECT_EQ(tm->height, 6u);
    ASSERT_EQ(tm->tileset_count, 2u);
    EXPECT_EQ(tm->tilesets[0].cols, 4u);
    EXPECT_EQ(tm->tilesets[0].rows, 4u);
    EXPECT_EQ(tm->tilesets[1].cols, 2u);
    ASSERT_EQ(tm->tilesets[0].anim_count, 1u);
    EXPECT_EQ(tm->tilesets[0].anims[0].first, 4u);
    EXPECT_EQ(tm->tilesets[0].anims[0].last, 7u);
    EXPECT_EQ(tm->tilesets[0].anims[0].frame_duration, 1.0f);
    // A tileset without animations has a null pointer here, so anim_count has to be looked at
    // before the array is used.
    EXPECT_EQ(tm->tilesets[1].anims, nullptr);
    ASSERT_EQ(tm->object_count, 2u);
    EXPECT_EQ(tm->objects[0].id, 7u);
    EXPECT_EQ(tm->objects[0].pos.x, 32.0f);
    EXPECT_EQ(tm->objects[0].pos.y, 48.0f);
    EXPECT_EQ(tm->objects[1].id, 9u);
    EXPECT_EQ(tm->objects[1].pos.y, 80.0f);
    ASSERT_EQ(tm->layer_count, 2u);
    EXPECT_STREQ(tm->layers[1].name, "top");
    EXPECT_EQ(tm->layers[1].index, 1u);
    EXPECT_EQ(tm->layers[0].tiles[10], 1024);
    EXPECT_EQ(tm->layers[1].tiles[47], 15);
    EXPECT_EQ(tm->camera_pos.x, 64.0f);
    EXPECT_EQ(tm->camera_pos.y, 48.0f);
    EXPECT_EQ(tm->camera_zoom, 1.0f);
}

TEST_F(TilemapWindow, ZoomedCameraFillsTheViewport) {
    ASSERT_NE(tm, nullptr);
    tm->camera_zoom = 2.0f;  // the 128 x 96 map covers the 256 x 192 view
    tilemap_render(tm, view, 0.5f);
    present();
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            Rgb want = cell_colour(x, y);
            uint32_t i = y * 8 + x;
            if (i != 9 && i != 10 && i != 47 && (1 + i % 13) >= 4 && (1 + i % 13) <= 7)
                want = colour(0, 1 + i % 13);  // time 0.5: every animated tile shows itself
            // Samples the middle of each cell, which is 16 * 2 = 32 pixels wide on screen, so
            // filtering or rounding at tile edges does not matter.
            EXPECT_EQ(at(x * 32 + 16, y * 32 + 16), want) << "cell " << x << "," << y;
        }
}

TEST_F(TilemapWindow, AnimationsFollowTheTime) {
    ASSERT_NE(tm, nullptr);
    tm->camera_zoom = 2.0f;
    // Cells (3, 0) and (5, 0) hold tiles 4 and 6; (6, 0) holds 7.
    struct Case {
        float time;
        uint32_t tile4, tile6, tile7;
    } cases[] = {{4.2f, 4, 6, 7}, {5.5f, 5, 7, 4}, {-1.5f, 7, 5, 6}};
    for (const Case& c : cases) {
        tilemap_render(tm, view, c.time);
        present();
        EXPECT_EQ(at(3 * 32 + 16, 16), colour(0, c.tile4)) << c.time;
        EXPECT_EQ(at(5 * 32 + 16, 16), colour(0, c.tile6)) << c.time;
        EXPECT_EQ(at(6 * 32 + 16, 16), colour(0, c.tile7)) << c.time;
    }
}

// More than 64 tilesets load (tile values reach the first 64); animations
// whose range is empty or lies past tile 1023 load and change nothing, and
// one over every tile number (2^32 frames) runs without wrapping to 0.
TEST_F(TilemapWindow, UnreachableTilesetsAndAnimationsLoad) {
    ASSERT_NE(tm, nullptr);
    Map m = sample_map();
    // The working range 4-7 comes last, so the ranges before it must neither stop the search nor
    // claim tiles 4 and 6.
    m.sets[0].anims = {{1, 7, 4}, {1, 1000, 1024}, {1, 1024, 0xFFFFFFFFu}, {1, 4, 7}};
    // last - first + 1 is 2^32 here. In 32 bits that is 0, and taking the frame modulo it would
    // divide by zero.
    m.sets[1].anims = {{1, 0, 0xFFFFFFFFu}};
    // A 16-bit cell value has six bits left for the tileset, so tilesets 64-69 can be loaded but
    // no cell can name them.
    while (m.sets.size() < 70)
        m.sets.push_back({"tilemap_set1.png", {}});
    write_all("tilemap_unreachable.btm", btm(m));
    Tilemap* other = tilemap_load("tilemap_unreachable.btm");
    EXPECT_EQ(other->tileset_count, 70u);
    EXPECT_EQ(other->tilesets[0].anim_count, 4u);
    other->camera_zoom = 2.0f;
    // At time 5.5 the cell of tileset 1 moves from tile 0 to tile 5. That picture has only two
    // tiles in one row, and the expected colour is that of tile 5 % 2 = 1.
    struct Case {
        float time;
        uint32_t tile4, tile6, set1;
    } cases[] = {{0.5f, 4, 6, 0}, {5.5f, 5, 7, 5}};
    for (const Case& c : cases) {
        tilemap_render(other, view, c.time);
        present();
        EXPECT_EQ(at(3 * 32 + 16, 16), colour(0, c.tile4)) << c.time;
        EXPECT_EQ(at(5 * 32 + 16, 16), colour(0, c.tile6)) << c.time;
        EXPECT_EQ(at(2 * 32 + 16, 32 + 16), colour(1, c.set1 % 2)) << c.time;  // cell 10: tileset 1's tile 0
    }
    tilemap_free(other);
}

TEST_F(TilemapWindow, RotatedAndMovedCamera) {
    ASSERT_NE(tm, nullptr);
    // A quarter turn clockwise on screen, centred on cell (2, 1): a world
    // step right goes down the screen, a step down goes left.
    tm->camera_pos = Vector2{40.0f, 24.0f};
    // Zoom stays 1, so 16 screen pixels are one cell. The pixel 40 to the right of the centre is
    // world y = 24 - 40 = -16, above the map.
    tm->camera_rotation = float(M_PI / 2);
    tilemap_render(tm, view, 0.0f);
    present();
    const uint32_t cx = W / 2, cy = H / 2;
    EXPECT_EQ(at(cx, cy), cell_colour(2, 1));
    EXPECT_EQ(at(cx, cy + 16), cell_colour(3, 1));
    EXPECT_EQ(at(cx - 16, cy), cell_colour(2, 2));
    EXPECT_EQ(at(cx + 16, cy), cell_colour(2, 0));
    // Beyond the map's top edge (world y < 0) nothing is drawn.
    EXPECT_EQ(at(cx + 40, cy), (Rgb{0, 0, 0}));
    // Only the viewport's size counts: its position moves nothing.
    tilemap_render(tm, RectF{100, 50, 100 + float(W), 50 + float(H)}, 0.0f);
    present();
    EXPECT_EQ(at(cx, cy + 16), cell_colour(3, 1));
}

TEST_F(TilemapWindow, OnlyTheVisibleTilesAreDrawn) {
    ASSERT_NE(tm, nullptr);
    // A 32 x 32 view around cell (2, 2) at zoom 1 covers cells 1-3 x 1-3.
    tm->camera_pos = Vector2{40.0f, 40.0f};
    tilemap_render(tm, RectF{0, 0, 32, 32}, 0.0f);
    // The count is still 0 after the render call: drawn tiles are counted once the frame is
    // presented.
    EXPECT_EQ(video_stats()->rects, 0u);
    present();
    // The view spans 24 to 56 in both directions, so the outer cells count although they are only
    // partly in sight. Layer 1 adds nothing, since its one tile is at (7, 5).
    EXPECT_EQ(video_stats()->rects, 9u - 1u);  // (1, 1) is the empty cell
}

TEST_F(TilemapWindow, ScreenAndWorldPointsRoundTrip) {
    ASSERT_NE(tm, nullptr);
    // Each row is camera x, camera y, zoom and rotation. The points include some outside the map,
    // because the conversion is not limited to it.
    const float cams[][4] = {{64, 48, 1, 0}, {10, -20, 2.5f, 0.7f}, {300, 5, 0.3f, -2.2f}};
    const Vector2 points[] = {{0, 0}, {17.5f, -3}, {128, 96}, {-50, 400}};
    for (const auto& c : cams) {
        tm->camera_pos = Vector2{c[0], c[1]};
        tm->camera_zoom = c[2];
        tm->camera_rotation = c[3];
        for (const Vector2& p : points) {
            Vector2 back = tilemap_screen2world_point(tm, view, tilemap_world2screen_point(tm, view, p));
            EXPECT_NEAR(back.x, p.x, 1e-3f);
            EXPECT_NEAR(back.y, p.y, 1e-3f);
        }
    }
    tm->camera_pos = Vector2{64, 48};
    tm->camera_zoom = 2.0f;
    tm->camera_rotation = 1.0f;
    // The rectangle is centred on the camera: left is (54 - 64) * 2 + 128 = 108 and top is (38 -
    // 48) * 2 + 96 = 76. The rotation of 1 neither shifts nor tilts it.
    RectF s = tilemap_world2screen(tm, view, RectF{54, 38, 74, 58});
    EXPECT_FLOAT_EQ(s.left, 108.0f);
    EXPECT_FLOAT_EQ(s.right, 148.0f);
    EXPECT_FLOAT_EQ(s.top, 76.0f);
    RectF w = tilemap_screen2world(tm, view, s);
    EXPECT_NEAR(w.left, 54.0f, 1e-4f);
    EXPECT_NEAR(w.bottom, 58.0f, 1e-4f);
}

// ---- Collision queries on a map built in memory ----

// 10 x 8 tiles of 16 pixels; solid: the column x = 6 for y 0-5, and (2, 6).
class TilemapCollision : public testing::Test {
protected:
    void SetUp() override {
        // 80 tiles at one bit each.
        grid.assign(10, 0);
        tm.tile_width = tm.tile_height = 16;
        tm.width = 10;
        tm.height = 8;
        // The map borrows the vector's memory, so grid must not be resized afterwards, and this
        // map is not one for tilemap_free.
        tm.collision = grid.data();
        for (int y = 0; y < 6; ++y)
            set_solid(6, y);
        set_solid(2, 6);
    }
    // Uses the same bit order as the file. The width has to be set first: tile (2, 6) is number
    // 62, which is bit 0x02 of byte 7.
    void set_solid(uint32_t x, uint32_t y) {
        uint32_t i = y * tm.width + x;
        grid[i / 8] = uint8_t(grid[i / 8] | 0x80 >> (i % 8));
    }
    static void expect_vec(Vector2 got, Vector2 want, const char* what) {
        EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
        EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    }
    std::vector<uint8_t> grid;
    Tilemap tm = {};
};

TEST_F(TilemapCollision, PointsTruncateTowardZero) {
    // -5 / 16 is about -0.3 and truncates to 0, so a strip almost one tile wide left of the map
    // counts as column 0. Column -1 begins at -16, and everything outside is solid.
    EXPECT_FALSE(tilemap_collide_point(&tm, Vector2{-5, 8}));   // column 0
    EXPECT_TRUE(tilemap_collide_point(&tm, Vector2{-16, 8}));   // column -1: outside
    EXPECT_TRUE(tilemap_collide_point(&tm, Vector2{8, -16}));
    EXPECT_TRUE(tilemap_collide_point(&tm, Vector2{160, 8}));   // x = width
    EXPECT_TRUE(tilemap_collide_point(&tm, Vector2{96, 0}));    // the solid column
    EXPECT_FALSE(tilemap_collide_point(&tm, Vector2{95.9f, 0}));
    // NaN compares false with any number, so the bounds check has to treat a failed comparison as
    // outside.
    EXPECT_TRUE(tilemap_collide_point(&tm, Vector2{NAN, 8}));
}

// The right and bottom sides are exclusive: the last sample lies one pixel inside, so a rectangle
// may touch a wall without colliding. For the rectangle from 1 to 51, the end samples at 1 and 50
// fall in columns 0 and 3; only a sample between them finds the block in column 2.
TEST_F(TilemapCollision, RectsSampleEveryTileTheyCover) {
    // A 32-wide rect samples x = left, left + 15.5, left + 31.
    EXPECT_FALSE(tilemap_collide(&tm, RectF{64, 0, 96, 32}));   // up to x = 95
    EXPECT_TRUE(tilemap_collide(&tm, RectF{65, 0, 97, 32}));    // x = 96 is sampled
    EXPECT_FALSE(tilemap_collide(&tm, RectF{0, 0, 32, 96}));
    // 50 wide: samples no farther apart than one tile still find (2, 6).
    EXPECT_TRUE(tilemap_collide(&tm, RectF{1, 90, 51, 110}));
    EXPECT_TRUE(tilemap_collide(&tm, RectF{-20, 0, 1000, 10}));  // wider than the map
    // Sides whose step count passes 2^32 (or is infinite), starting in a free cell.
    EXPECT_TRUE(tilemap_collide(&tm, RectF{0, 0, 1e20f, 10}));
    EXPECT_TRUE(tilemap_collide(&tm, RectF{0, 0, 10, 1e20f}));
    EXPECT_TRUE(tilemap_collide(&tm, RectF{0, 0, 1e20f, 1e20f}));
    // Both sides are valid floats, but their difference of 6e38 is beyond the float range and
    // becomes infinity.
    EXPECT_TRUE(tilemap_collide(&tm, RectF{-3e38f, 0, 3e38f, 10}));
    EXPECT_FALSE(tilemap_collide(&tm, RectF{10, 10, 10.5f, 10.5f}));  // thinner than a pixel
}

// The hit lies on the border where the ray enters the tile: x = 96 for the wall seen from the
// left, y = 112 for the block seen from below. The map's edge stops a ray the same way. A ray that
// starts in a solid tile or outside returns its start, and one that meets nothing returns its end.
TEST_F(TilemapCollision, RaysStopWhereTheyEnterASolidTile) {
    struct Case {
        const char* what;
        Vector2 start, end, hit;
    } cases[] = {
        {"start inside a solid tile", {100, 10}, {10, 10}, {100, 10}},
        {"start outside the map", {-20, 10}, {10, 10}, {-20, 10}},
        {"meets nothing", {10, 10}, {50.25f, 70.5f}, {50.25f, 70.5f}},
        {"horizontal into the wall", {10, 10}, {150, 10}, {96, 10}},
        {"horizontal on a grid line", {10, 16}, {150, 16}, {96, 16}},
        {"vertical on a grid line", {32, 120}, {32, 0}, {32, 112}},
        {"vertical down to the map's end", {8, 8}, {8, 500}, {8, 128}},
        {"diagonal into the wall", {80, 0}, {112, 32}, {96, 16}},
        {"leftwards out of the map", {40, 40}, {-100, 40}, {0, 40}},
        {"zero length", {10, 10}, {10, 10}, {10, 10}},
    };
    for (const Case& c : cases)
        expect_vec(tilemap_raycast(&tm, c.start, c.end), c.hit, c.what);
}

// The whole offset is shortened by one factor, with no sliding along the wall. In the down-right
// case the bottom goes from 95 to 96, a tenth of the 10 asked for, so x also keeps a tenth: (0.1,
// 1). A leading side that reaches outside the map allows no movement at all, which gives (0, 0)
// for the wide and tall cases; moving right into the wall, only the right side counts, and 96 - 70
// leaves 26.
TEST_F(TilemapCollision, SweptRectsStopAtTheFirstSolidTile) {
    struct Case {
        const char* what;
        RectF r;
        Vector2 offset, allowed;
    } cases[] = {
        {"no offset", {10, 10, 20, 20}, {0, 0}, {0, 0}},
        {"free move", {10, 10, 20, 20}, {5, 7}, {5, 7}},
        {"wall begins at the right edge", {64, 0, 96, 16}, {5, 0}, {0, 0}},
        {"into the wall", {60, 20, 80, 40}, {30, 0}, {16, 0}},
        {"down onto a block", {24, 60, 40, 90}, {0, 20}, {0, 6}},
        {"up out of the map", {10, 10, 20, 20}, {0, -30}, {0, -10}},
        // Moving down-right, the trailing bottom-left corner is what meets
        // the block at (2, 6).
        {"trailing corner, down-right", {40, 80, 72, 95}, {1, 10}, {0.1f, 1}},
        {"trailing corner, down-left", {8, 80, 40, 95}, {-1, 10}, {-0.1f, 1}},
        // Far wider than the map: only the leading side's rays count.
        {"wide, moving right", {-1000, 16, 70, 32}, {5, 0}, {5, 0}},
        {"wide, moving right into the wall", {-1000, 16, 70, 32}, {40, 0}, {26, 0}},
        {"wide, moving down", {-1000, 16, 70, 32}, {0, 5}, {0, 0}},
        {"tall, moving left", {50, -1e20f, 60, 40}, {-5, 0}, {0, 0}},
        {"tall from inside, moving left", {50, 20, 60, 1e20f}, {-5, 0}, {0, 0}},
        {"tall from inside, moving right", {20, 100, 30, 1e20f}, {5, 0}, {0, 0}},
        {"tall, moving up", {50, -1e20f, 60, 40}, {0, -5}, {0, 0}},
        {"wide from inside, moving down", {1, 16, 1e20f, 32}, {0, 5}, {0, 0}},
        {"infinitely wide, moving up", {-3e38f, 16, 3e38f, 32}, {0, -5}, {0, 0}},
    };
    for (const Case& c : cases) {
        expect_vec(tilemap_collide_swept_rectf(&tm, c.r, c.offset), c.allowed, c.what);
    }
}

}  // namespace
