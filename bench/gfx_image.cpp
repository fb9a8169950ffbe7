// Software image operations on a 1024x1024 picture against the floor of
// moving its bytes: the blur beside two memcpy passes over the same bytes
// (the blur reads and writes the image once per pass at best), downscaling
// and blitting beside one memcpy, all as bytes per second of the image they
// read.
#include <benchmark/benchmark.h>

#include <cstring>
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

void processed(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(BYTES));
}

// The floor for the blur: the image to a temporary and back.
void BM_memcpy_twice(benchmark::State& state) {
    std::vector<Color> img = picture(), tmp(img.size());
    for (auto _ : state) {
        memcpy(tmp.data(), img.data(), BYTES);
        benchmark::ClobberMemory();
        memcpy(img.data(), tmp.data(), BYTES);
        benchmark::ClobberMemory();
    }
    processed(state);
}
BENCHMARK(BM_memcpy_twice)->Unit(benchmark::kMicrosecond);

void BM_gfx_blur(benchmark::State& state) {
    std::vector<Color> img = picture();
    for (auto _ : state) {
        gfx_blur(img.data(), SIDE, SIDE);
        benchmark::ClobberMemory();
    }
    processed(state);
}
BENCHMARK(BM_gfx_blur)->Unit(benchmark::kMicrosecond);

// The floor for downscale and blit: one pass over the image.
void BM_memcpy(benchmark::State& state) {
    std::vector<Color> img = picture(), tmp(img.size());
    for (auto _ : state) {
        memcpy(tmp.data(), img.data(), BYTES);
        benchmark::ClobberMemory();
    }
    processed(state);
}
BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond);

void BM_gfx_downscale(benchmark::State& state) {
    std::vector<Color> img = picture();
    for (auto _ : state) {
        Color* half = gfx_downscale(img.data(), SIDE, SIDE);
        benchmark::DoNotOptimize(half);
        mem_free(half);
    }
    processed(state);
}
BENCHMARK(BM_gfx_downscale)->Unit(benchmark::kMicrosecond);

// A translucent source (every alpha between 1 and 254 blends) over an image
// of the same size, shifted so that the wrap-around is exercised.
void BM_gfx_blit(benchmark::State& state) {
    std::vector<Color> src = picture(), dst = picture();
    for (Color& c : src)
        c = (c & 0x00FFFFFFu) | ((1 + (c >> 24) % 254) << 24);
    for (auto _ : state) {
        gfx_blit_ex(dst.data(), SIDE, SIDE, src.data(), SIDE, SIDE, 0, 0, 100, 37);
        benchmark::ClobberMemory();
    }
    processed(state);
}
BENCHMARK(BM_gfx_blit)->Unit(benchmark::kMicrosecond);

}  // namespace
