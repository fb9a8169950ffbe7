// Spritemark, engine side: the work of one frame of N textured sprites at
// fixed pseudo-random places in an 800x600 window on a private Xvfb display,
// swap included, frame pacing excluded. bench/spritemark/run.py runs this and
// the same scenes in LOVE 11.4 (bench/spritemark/love) and reports both side
// by side, with the largest N that fits in 16.7 ms.
//
// Scenes: a = 32x32 sprites of one texture; b = 32x32 sprites cycling over
// four textures in interleaved order; c = scene a with every sprite moved in
// Lua each frame (the positions are read back from the script's tables);
// d = 4x4 sprites of one texture. Places come from the Park-Miller generator
// seeded with 1, as in the LOVE version. The counter allocs_per_frame counts
// engine allocations in a steady frame.
#define MEM_FILE "bench\\spritemark"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory.h"
#include "sorna/sorna.h"
#include "sys_gfx_sdl.h"
#include "utils.h"
#include "xvfb_env.h"

namespace {

// Uses $SPRITEMARK_DISPLAY when the caller gives one (run.py shares its
// display with LOVE), else starts a private server.
bool _display() {
    if (getenv("SPRITEMARK_DISPLAY")) {
        setenv("DISPLAY", getenv("SPRITEMARK_DISPLAY"), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        return true;
    }
    return xvfb_env::start_display();
}

TexHandle textures[4];
TexHandle tiny;
bool ready;

// Four tints of white at three-quarter opacity, so every sprite blends.
const Color tints[4] = {0xC0FFFFFFu, 0xC0FFC0C0u, 0xC0C0FFC0u, 0xC0C0C0FFu};

TexHandle _solid(uint32_t size, Color c) {
    TexHandle t = tex_create(size, size);
    std::vector<Color> px(size * size, c);
    tex_blit(t, px.data(), 0, 0, size, size);
    return t;
}

// The script half of scene c: positions and velocities in Lua tables, moved
// by one Lua function per frame, bouncing off the window's edges.
const char* mover_lua = R"(
xs, ys, dxs, dys = {}, {}, {}, {}
function place(i, x, y)
  xs[i], ys[i] = x, y
  dxs[i], dys[i] = (i % 7) - 3, (i % 5) - 2
end
function move(n)
  for i = 1, n do
    local x, y = xs[i] + dxs[i], ys[i] + dys[i]
    if x < 0 or x > 768 then dxs[i] = -dxs[i] end
    if y < 0 or y > 568 then dys[i] = -dys[i] end
    xs[i], ys[i] = x, y
  end
end
)";

bool _setup() {
    if (ready)
        return true;
    if (!_display())
        return false;
    log_init("bench_spritemark.log", LOG_LEVEL_WARNING);
    video_init(800, 600, "spritemark");
    for (int i = 0; i < 4; ++i)
        textures[i] = _solid(32, tints[i]);
    tiny = _solid(4, tints[0]);
    sorna_init();
    if (luaL_dostring(sorna_lua_state(), mover_lua) != 0)
        return false;
    ready = true;
    return true;
}

// Park-Miller "minimal standard": exact in the doubles of Lua as well.
struct Places {
    uint64_t state = 1;
    float next(float range) {
        state = state * 16807 % 2147483647;
        return static_cast<float>(static_cast<double>(state) / 2147483647.0 * range);
    }
};

struct Sprite {
    TexHandle tex;
    RectF dest;
};

std::vector<Sprite> _scene(char kind, int n) {
    std::vector<Sprite> s;
    Places rng;
    float size = kind == 'd' ? 4.0f : 32.0f;
    for (int i = 0; i < n; ++i) {
        float x = rng.next(800.0f - size), y = rng.next(600.0f - size);
        TexHandle tex = kind == 'd' ? tiny : kind == 'b' ? textures[i % 4] : textures[0];
        s.push_back(Sprite{tex, RectF{x, y, x + size, y + size}});
    }
    return s;
}

void _spritemark(benchmark::State& state, char kind) {
    if (!_setup()) {
        state.SkipWithError("no display");
        return;
    }
    int n = static_cast<int>(state.range(0));
    std::vector<Sprite> sprites = _scene(kind, n);
    lua_State* l = sorna_lua_state();
    int xs = 0, ys = 0;
    if (kind == 'c') {
        for (int i = 0; i < n; ++i) {
            lua_getglobal(l, "place");
            lua_pushinteger(l, i + 1);
            lua_pushnumber(l, sprites[i].dest.left);
            lua_pushnumber(l, sprites[i].dest.top);
            lua_call(l, 3, 0);
        }
        lua_getglobal(l, "xs");
        xs = lua_gettop(l);
        lua_getglobal(l, "ys");
        ys = lua_gettop(l);
    }
    auto frame = [&] {
        if (kind == 'c') {
            lua_getglobal(l, "move");
            lua_pushinteger(l, n);
            lua_call(l, 1, 0);
            for (int i = 0; i < n; ++i) {
                lua_rawgeti(l, xs, i + 1);
                lua_rawgeti(l, ys, i + 1);
                float x = static_cast<float>(lua_tonumber(l, -2)), y = static_cast<float>(lua_tonumber(l, -1));
                lua_pop(l, 2);
                sprites[i].dest = RectF{x, y, x + 32.0f, y + 32.0f};
            }
        }
        for (const Sprite& sp : sprites)
            video_draw_rect(sp.tex, 0, nullptr, &sp.dest, 0xFFFFFFFFu);
        video_present();
    };
    // The first frames of a new drawing state compile llvmpipe's shaders and
    // grow the batches.
    frame();
    frame();
    MemStats before, after;
    mem_stats(&before);
    frame();
    mem_stats(&after);
    for (auto _ : state)
        frame();
    if (kind == 'c')
        lua_settop(l, 0);
    state.counters["allocs_per_frame"] = after.n_allocations - before.n_allocations;
    state.counters["binds"] = video_stats()->texture_binds;
    state.SetItemsProcessed(state.iterations() * n);
}

void scene_a(benchmark::State& s) { _spritemark(s, 'a'); }
void scene_b(benchmark::State& s) { _spritemark(s, 'b'); }
void scene_c(benchmark::State& s) { _spritemark(s, 'c'); }
void scene_d(benchmark::State& s) { _spritemark(s, 'd'); }

void _sizes(benchmark::internal::Benchmark* b) {
    for (int n : {100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3);
}

}  // namespace

BENCHMARK(scene_a)->Apply(_sizes);
BENCHMARK(scene_b)->Apply(_sizes);
BENCHMARK(scene_c)->Apply(_sizes);
BENCHMARK(scene_d)->Apply(_sizes);
