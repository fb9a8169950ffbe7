// Text drawing: a screenful of text (37 lines of 96 characters in the 16 px
// DejaVu font of the demo) queued with font_draw, against the same glyph
// rectangles, already computed, queued straight with video_draw_rect.
// items_per_second counts glyphs: divide by 1000 for glyphs per millisecond;
// the ratio of the two is the cost of decoding, looking up and placing.
// video_present runs between iterations, outside the timing, to empty the
// batches. A window on a private Xvfb display provides the GL context.
#define MEM_FILE "bench\\font_draw"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "font.h"
#include "sys_gfx_sdl.h"
#include "xvfb_env.h"

namespace {

constexpr int LINES = 37;
constexpr Color BLACK = 0xFF000000u;

struct Scene {
    bool ready = false;
    FontHandle font = 0;
    std::vector<std::string> lines;
    std::vector<RectF> sources, dests;  // what font_draw queues, for the baseline
    size_t glyphs = 0;                  // visible glyphs per screen
};

Scene& _scene() {
    static Scene s;
    if (s.ready)
        return s;
    s.ready = true;
    if (!xvfb_env::start_display()) {
        fprintf(stderr, "font_draw: Xvfb did not start\n");
        exit(1);
    }
    video_init_ex(800, 600, 800, 600, "font bench", false);
    std::string here = __FILE__;
    std::string prefix = here.substr(0, here.rfind("bench/")) + "examples/demo/";
    s.font = font_load_exp((prefix + "fonts/dejavu_sans_16.bft").c_str(), 1.0f, prefix.c_str());
    const std::string words = "The quick brown fox jumps over the lazy dog; caf\xC3\xA9, na\xC3\xAFve, 1234567890! ";
    for (int i = 0; i < LINES; ++i) {
        std::string line;
        for (size_t k = i; line.size() < 96; ++k)
            line += words[k % words.size()];
        line.resize(96);
        // Never end on half of a two-byte character.
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0xC0)
            line.pop_back();
        s.lines.push_back(line);
    }
    const Font& f = fonts[s.font];
    for (int i = 0; i < LINES; ++i) {
        float pen = 0;
        const char* p = s.lines[i].c_str();
        for (uint32_t ch; (ch = font_utf8_next(&p));) {
            const FontGlyph* g = font_glyph(s.font, ch);
            if (!g)
                continue;
            if (ch != ' ') {
                float left = pen + g->x_offset, top = 16.0f * i + g->y_offset;
                s.sources.push_back(g->source);
                s.dests.push_back(RectF{left, top, left + g->source.right - g->source.left,
                                        top + g->source.bottom - g->source.top});
            }
            pen += g->x_advance * f.scale;
        }
    }
    s.glyphs = s.sources.size();
    return s;
}

void BM_font_draw_screen(benchmark::State& state) {
    Scene& s = _scene();
    for (auto _ : state) {
        for (int i = 0; i < LINES; ++i) {
            Vector2 at = {0, 16.0f * i};
            font_draw(s.font, s.lines[i].c_str(), 0, &at, BLACK);
        }
        state.PauseTiming();
        video_present();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.glyphs));
    state.counters["glyphs"] = static_cast<double>(s.glyphs);
}

void BM_baseline_draw_rect_screen(benchmark::State& state) {
    Scene& s = _scene();
    TexHandle tex = fonts[s.font].texture;
    for (auto _ : state) {
        for (size_t i = 0; i < s.glyphs; ++i)
            video_draw_rect(tex, 0, &s.sources[i], &s.dests[i], BLACK);
        state.PauseTiming();
        video_present();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.glyphs));
    state.counters["glyphs"] = static_cast<double>(s.glyphs);
}

}  // namespace

BENCHMARK(BM_baseline_draw_rect_screen);
BENCHMARK(BM_font_draw_screen);
