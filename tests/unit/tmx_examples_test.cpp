// Tiled's example maps converted by tmx2btm and drawn by the engine look as
// Tiled's own renderer (tmxrasterizer) draws them: flips baked, animations
// at their first frame, several layers. Skipped when Tiled is not installed.
#define MEM_FILE "tests\\tmx_examples_test"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "image.h"
#include "memory.h"
#include "tilemap.h"
#include "window_test.h"

namespace {

const std::string EXAMPLES = "/usr/share/doc/tiled/examples/";

bool _exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class TmxExamples : public WindowTest {
protected:
    static constexpr uint32_t W = 800, H = 600;

    void SetUp() override {
        if (!_exists(EXAMPLES) || system("command -v tmxrasterizer >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "Tiled's examples or tmxrasterizer are missing (Debian package tiled)";
        if (!start_window(W, H, "tmx examples"))
            return;
        // Nearest-neighbour sampling, as the editor shows tiles at 1:1.
        video_close();
        video_init_exr(W, H, W, H, "tmx examples", false);
        mkdir("tmx_examples", 0777);
    }

    // Converts the map, draws it centred at zoom 1 and compares every
    // pixel the map covers with tmxrasterizer's picture over black.
    // tmxrasterizer reads plain maps only: `plain` names an unpacked copy.
    void compare(const std::string& map, const std::string& name, const std::string& plain = "") {
        std::string btm = "tmx_examples/" + name + ".btm", reference = "tmx_examples/" + name + "_tiled.png";
        ASSERT_EQ(system((std::string(TREVAN_TMX2BTM) + " " + EXAMPLES + map + " " + btm + " >/dev/null").c_str()), 0)
            << map;
        std::string raster = "QT_QPA_PLATFORM=offscreen tmxrasterizer --hide-layer Objects " + (plain.empty() ? EXAMPLES + map : plain) + " " +
                             reference + " >/dev/null 2>&1";
        ASSERT_EQ(system(raster.c_str()), 0) << raster;

        Tilemap* tm = tilemap_load(btm.c_str());
        tilemap_render(tm, RectF{0, 0, float(W), float(H)}, 0.0f);
        present();
        uint32_t rw = 0, rh = 0, format = 0;
        uint8_t* ref = static_cast<uint8_t*>(image_load(reference.c_str(), &rw, &rh, &format));
        ASSERT_NE(ref, nullptr);
        ASSERT_EQ(rw, tm->width * tm->tile_width);
        ASSERT_EQ(rh, tm->height * tm->tile_height);

        int ox = int(tm->camera_pos.x) - int(W / 2), oy = int(tm->camera_pos.y) - int(H / 2);
        uint32_t compared = 0, differing = 0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                int wx = int(x) + ox, wy = int(y) + oy;
                if (wx < 0 || wy < 0 || wx >= int(rw) || wy >= int(rh))
                    continue;
                const uint8_t* r = ref + (size_t(wy) * rw + size_t(wx)) * 4;
                Rgb want = {r[0] * r[3] / 255, r[1] * r[3] / 255, r[2] * r[3] / 255};
                Rgb got = at(x, y);
                ++compared;
                if (std::abs(got.r - want.r) > 3 || std::abs(got.g - want.g) > 3 || std::abs(got.b - want.b) > 3)
                    ++differing;
            }
        mem_free(ref);
        tilemap_free(tm);
        EXPECT_GT(compared, 100000u) << name;
        EXPECT_LE(differing, compared / 1000) << name << ": " << differing << " of " << compared << " pixels differ";
    }
};

TEST_F(TmxExamples, DesertWithSpacedTiles) { compare("desert.tmx", "desert"); }
TEST_F(TmxExamples, IslandWithAnimationsAndFlips) { compare("rpg/island.tmx", "island"); }
TEST_F(TmxExamples, OutsideGzippedWithFlips) {
    ASSERT_EQ(system(("zcat " + EXAMPLES + "orthogonal-outside.tmx.gz > tmx_examples/outside.tmx && cp " + EXAMPLES +
                      "buch-outdoor.png tmx_examples/")
                         .c_str()),
              0);
    compare("orthogonal-outside.tmx.gz", "outside", "tmx_examples/outside.tmx");
}

}  // namespace
