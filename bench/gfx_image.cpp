// Software image operations on a 1024x1024 picture, each timed (thread CPU
// time) side by side with the floor of moving its bytes, interleaved in the
// same loop so that both see the same machine: the blur beside two memcpy passes over the
// image (to a temporary and back, which is what a two-pass blur must at
// least do), downscaling and blitting beside one memcpy of the image.
// Counters: the operation's and the floor's MB/s of image read, the ratio of
// their times over all iterations (mean_ratio) and of their fastest
// iterations (best_ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <functional>
#include <vector>

#include "gfx_image.h"
#include "memory.h"

namespace {

constexpr uint32_t SIDE = 1024;
constexpr size_t BYTES = size_t(SIDE) * SIDE * sizeof(Color);

std::vector<Color> picture() {
    std::vector<Color> px(size_t(SIDE) * SIDE);
    uint32_t s = 12345;
    for (Color& c : px) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        c = s;
    }
    return px;
}

// CPU time of this thread: on a shared machine, time the operation and its
// floor lose to other processes stays out of both.
double _thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double _seconds(const std::function<void()>& work) {
    double start = _thread_seconds();
    work();
    benchmark::ClobberMemory();
    return _thread_seconds() - start;
}

void _side_by_side(benchmark::State& state, const std::function<void()>& op, int memcpy_passes) {
    std::vector<Color> a = picture(), b(a.size());
    auto floor = [&] {
        for (int pass = 0; pass < memcpy_passes; ++pass) {
            memcpy(pass % 2 ? a.data() : b.data(), pass % 2 ? b.data() : a.data(), BYTES);
            benchmark::ClobberMemory();
        }
    };
    double op_total = 0, floor_total = 0, op_best = 1e9, floor_best = 1e9;
    for (auto _ : state) {
        double f = _seconds(floor);
        double o = _seconds(op);
        floor_total += f;
        op_total += o;
        floor_best = std::min(floor_best, f);
        op_best = std::min(op_best, o);
        state.SetIterationTime(o);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["op_MBps"] = BYTES / (op_total / n) / 1e6;
    state.counters["memcpy_MBps"] = BYTES / (floor_total / n) / 1e6;
    state.counters["mean_ratio"] = op_total / floor_total;
    state.counters["best_ratio"] = op_best / floor_best;
}

void BM_gfx_blur_vs_two_memcpy(benchmark::State& state) {
    std::vector<Color> img = picture();
    _side_by_side(state, [&] { gfx_blur(img.data(), SIDE, SIDE); }, 2);
}
BENCHMARK(BM_gfx_blur_vs_two_memcpy)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_gfx_downscale_vs_memcpy(benchmark::State& state) {
    std::vector<Color> img = picture();
    _side_by_side(state, [&] {
        Color* half = gfx_downscale(img.data(), SIDE, SIDE);
        benchmark::DoNotOptimize(half);
        mem_free(half);
    }, 1);
}
BENCHMARK(BM_gfx_downscale_vs_memcpy)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A translucent source (every alpha from 1 to 254, so every pixel blends)
// over an image of the same size, shifted so that the wrap-around runs.
void BM_gfx_blit_vs_memcpy(benchmark::State& state) {
    std::vector<Color> src = picture(), dst = picture();
    for (Color& c : src)
        c = (c & 0x00FFFFFFu) | ((1 + (c >> 24) % 254) << 24);
    _side_by_side(state, [&] { gfx_blit_ex(dst.data(), SIDE, SIDE, src.data(), SIDE, SIDE, 0, 0, 100, 37); }, 1);
}
BENCHMARK(BM_gfx_blit_vs_memcpy)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
