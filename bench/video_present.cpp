// Cost of one frame of N textured sprites through the renderer (queued with
// video_draw_rect, drawn by video_present with vertex arrays) against the
// same quads drawn in OpenGL immediate mode, one glBegin/glEnd per texture
// run, already sorted by texture. Both swap buffers and run in the same
// 800x600 window on a private Xvfb display. Pairs share a name apart from the
// prefix (engine_/immediate_); read them side by side as a ratio. Times are
// wall-clock: llvmpipe rasterises on its own threads.
//
// Scenes: a = 32x32 sprites of one texture; b = 32x32 sprites cycling over
// four textures; d = 4x4 sprites of one texture, where filling pixels costs
// little and the per-sprite cost shows.
#define MEM_FILE "bench\\video_present"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sys_gfx_sdl.h"
#include "utils.h"
#include "xvfb_env.h"

namespace {

struct Sprite {
    TexHandle tex;
    RectF dest;
};

struct Scene {
    std::vector<Sprite> sprites;  // in submission order
    std::vector<Sprite> sorted;   // grouped by texture, for the baseline
};

TexHandle textures[4];
bool ready;

bool _setup() {
    if (ready)
        return true;
    if (!xvfb_env::start_display())
        return false;
    log_init("bench_video_present.log", LOG_LEVEL_WARNING);
    video_init(800, 600, "video_present bench");
    for (int i = 0; i < 4; ++i) {
        textures[i] = tex_create(32, 32);
        std::vector<Color> px(32 * 32, 0xC0FFFFFFu ^ (static_cast<Color>(i) * 0x00402010u));
        tex_blit(textures[i], px.data(), 0, 0, 32, 32);
    }
    ready = true;
    return true;
}

Scene _scene(char kind, int n) {
    Scene s;
    std::mt19937 rng(1234);
    float size = kind == 'd' ? 4.0f : 32.0f;
    std::uniform_real_distribution<float> x(0.0f, 800.0f - size), y(0.0f, 600.0f - size);
    for (int i = 0; i < n; ++i) {
        float l = x(rng), t = y(rng);
        TexHandle tex = kind == 'b' ? textures[i % 4] : textures[0];
        s.sprites.push_back(Sprite{tex, RectF{l, t, l + size, t + size}});
    }
    s.sorted = s.sprites;
    std::stable_sort(s.sorted.begin(), s.sorted.end(),
                     [](const Sprite& a, const Sprite& b) { return a.tex < b.tex; });
    return s;
}

void _engine(benchmark::State& state, char kind) {
    if (!_setup()) {
        state.SkipWithError("no display");
        return;
    }
    Scene s = _scene(kind, static_cast<int>(state.range(0)));
    const RectF source = {0, 0, 32, 32};
    auto frame = [&] {
        for (const Sprite& sp : s.sprites)
            video_draw_rect(sp.tex, 0, &source, &sp.dest, 0xFFFFFFFFu);
        video_present();
    };
    // The first frames of a new drawing state compile llvmpipe's shaders.
    frame();
    frame();
    for (auto _ : state)
        frame();
    state.counters["binds"] = video_stats()->texture_binds;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The reference way: immediate mode, one colour, four texture coordinates and
// four vertices per rectangle, a glBegin/glEnd per texture run.
void _immediate(benchmark::State& state, char kind) {
    if (!_setup()) {
        state.SkipWithError("no display");
        return;
    }
    Scene s = _scene(kind, static_cast<int>(state.range(0)));
    // The four textures are the first ones of a fresh context: OpenGL names 1-4.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    uint32_t binds = 0;
    auto frame = [&] {
        binds = 0;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        TexHandle bound = 0xFFFFFFFFu;
        bool open = false;
        for (const Sprite& sp : s.sorted) {
            if (sp.tex != bound) {
                if (open)
                    glEnd();
                glBindTexture(GL_TEXTURE_2D, sp.tex + 1);
                binds++;
                bound = sp.tex;
                glBegin(GL_QUADS);
                open = true;
            }
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            glTexCoord2f(0, 0);
            glVertex2f(sp.dest.left, sp.dest.top);
            glTexCoord2f(1, 0);
            glVertex2f(sp.dest.right, sp.dest.top);
            glTexCoord2f(1, 1);
            glVertex2f(sp.dest.right, sp.dest.bottom);
            glTexCoord2f(0, 1);
            glVertex2f(sp.dest.left, sp.dest.bottom);
        }
        if (open)
            glEnd();
        SDL_GL_SwapBuffers();
    };
    frame();
    frame();
    for (auto _ : state)
        frame();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    state.counters["binds"] = binds;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void engine_a(benchmark::State& s) { _engine(s, 'a'); }
void immediate_a(benchmark::State& s) { _immediate(s, 'a'); }
void engine_b(benchmark::State& s) { _engine(s, 'b'); }
void immediate_b(benchmark::State& s) { _immediate(s, 'b'); }
void engine_d(benchmark::State& s) { _engine(s, 'd'); }
void immediate_d(benchmark::State& s) { _immediate(s, 'd'); }

}  // namespace

BENCHMARK(engine_a)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(immediate_a)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(engine_b)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(immediate_b)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(engine_d)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(immediate_d)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
