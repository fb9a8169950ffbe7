// Tilemap rendering: the work of one frame (tilemap_render of an 800x600
// viewport, then video_present, swap included) for a 4096 x 4096-tile map
// and a 64 x 64-tile map showing the same tiles, on a private Xvfb display.
// The cost must follow what the viewport shows, not the map's size.
//
// love_spritebatch runs LOVE 11.4 (bench/tilemap/love) on the same display
// drawing the same visible tiles from a SpriteBatch, refilled every frame
// (its time per frame is reported as this benchmark's time) and, as the
// counter static_ms, filled once. Skipped when love is not installed.
#define MEM_FILE "bench\\tilemap"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "memory.h"
#include "tilemap.h"
#include "sys_gfx_sdl.h"
#include "utils.h"
#include "xvfb_env.h"

namespace {

constexpr uint32_t TILE = 16;
const RectF VIEW = {0, 0, 800, 600};

// Tile values as bench/tilemap/love/main.lua makes them (1-based tiles of a
// 16 x 16-tile set; the engine's values count from 0, hence the - 1).
uint16_t _ground(uint32_t x, uint32_t y) { return uint16_t(((x * 7 + y * 13) ^ (x * y)) % 200); }
uint16_t _decor(uint32_t x, uint32_t y) { return (x * 31 + y * 17) % 11 == 0 ? uint16_t(200 + (x + y) % 40) : 0; }

bool ready;
TexHandle tileset;

bool _setup() {
    if (ready)
        return true;
    if (!xvfb_env::start_display())
        return false;
    log_init("bench_tilemap.log", LOG_LEVEL_WARNING);
    video_init(800, 600, "tilemap bench");
    tileset = tex_create(256, 256);
    std::vector<Color> px(256 * 256);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            uint32_t t = (y / TILE) * 16 + x / TILE;
            px[y * 256 + x] = 0xFF800000u | (t / 16 * 17) << 8 | (t % 16 * 17);
        }
    tex_blit(tileset, px.data(), 0, 0, 256, 256);
    ready = true;
    return true;
}

// A map built in memory; value 0 is no tile, so stored values are tile + 1.
struct BenchMap {
    Tilemap tm = {};
    Tileset set = {};
    TilemapLayer layers[2] = {};
    std::vector<uint16_t> tiles[2];
    std::vector<uint8_t> collision;

    explicit BenchMap(uint32_t side) {
        set.texture = tileset;
        set.cols = set.rows = 16;
        for (int l = 0; l < 2; ++l) {
            tiles[l].resize(size_t(side) * side);
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x) {
                    uint16_t v = l == 0 ? uint16_t(_ground(x, y) + 1) : _decor(x, y) ? uint16_t(_decor(x, y) + 1) : 0;
                    tiles[l][size_t(y) * side + x] = v;
                }
            layers[l].tiles = tiles[l].data();
            layers[l].index = uint32_t(l);
        }
        collision.assign((size_t(side) * side + 7) / 8, 0);
        tm.tile_width = tm.tile_height = TILE;
        tm.width = tm.height = side;
        tm.tileset_count = 1;
        tm.tilesets = &set;
        tm.layer_count = 2;
        tm.layers = layers;
        tm.collision = collision.data();
        tm.camera_pos = Vector2{512, 512};
        tm.camera_zoom = 1.0f;
        tm.texture_generation = video_generation();
    }
};

void _render(benchmark::State& state, uint32_t side) {
    if (!_setup()) {
        state.SkipWithError("no display");
        return;
    }
    BenchMap map(side);
    for (int i = 0; i < 3; ++i) {
        tilemap_render(&map.tm, VIEW, 0.0f);
        video_present();
    }
    for (auto _ : state) {
        tilemap_render(&map.tm, VIEW, 0.0f);
        video_present();
    }
    state.counters["tiles_drawn"] = video_stats()->rects;
}

void map_64x64(benchmark::State& state) { _render(state, 64); }
void map_4096x4096(benchmark::State& state) { _render(state, 4096); }

void love_spritebatch(benchmark::State& state) {
    if (system("command -v love >/dev/null 2>&1") != 0) {
        state.SkipWithError("LOVE not installed (Debian package love): no comparison");
        return;
    }
    if (!_setup()) {
        state.SkipWithError("no display");
        return;
    }
    std::string out = "bench_tilemap_love.txt";
    std::string cmd = std::string("env -u SDL_VIDEODRIVER love ") + TREVAN_SOURCE_DIR + "/bench/tilemap/love " + out +
                      " >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) {
        state.SkipWithError("LOVE did not run");
        return;
    }
    double rebuilt = 0, fixed = 0;
    std::ifstream in(out);
    std::string what;
    double ms;
    while (in >> what >> ms)
        (what == "rebuilt" ? rebuilt : fixed) = ms;
    for (auto _ : state)
        state.SetIterationTime(rebuilt / 1000.0);
    state.counters["static_ms"] = fixed;
}

}  // namespace

BENCHMARK(map_64x64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(map_4096x4096)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(love_spritebatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
