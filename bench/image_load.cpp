// Loading one 1024x1024 RGBA picture stored four ways (PNG, JPEG, dig with
// LZ4, dig with zlib), and the engine's PNG and JPEG decoders (libpng,
// libjpeg-turbo) against stb_image, the baseline, on the same bytes in
// memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "image.h"
#include "image_codecs.h"
#include "memory.h"

// The baseline: the whole of stb_image, as games commonly use it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// Every picture is SIDE x SIDE RGBA, 1024 * 1024 * 4 = 4,194,304 bytes decoded; decode_memory also
// rejects any other size.
constexpr uint32_t SIDE = 1024;

// Smooth gradients, a few discs and a little grain: compresses like a drawn
// game picture rather than like flat colour or pure noise.
std::vector<uint8_t> make_picture() {
    std::vector<uint8_t> px(size_t(SIDE) * SIDE * 4);
    // The fixed seed gives the same grain on each run, so file sizes and times stay comparable
    // between runs.
    std::mt19937 rng(1);
    for (uint32_t y = 0; y < SIDE; ++y) {
        for (uint32_t x = 0; x < SIDE; ++x) {
            float fx = x / float(SIDE), fy = y / float(SIDE);
            float r = 200 * fx + 30 * std::sin(fy * 12);
            float g = 180 * fy + 40 * std::cos(fx * 9);
            float b = 120 + 100 * std::sin((fx + fy) * 5);
            for (int d = 0; d < 6; ++d) {
                // Centres lie 0.14 apart in x and the radius is sqrt(0.004), about 0.063 or 65
                // pixels, so neighbouring discs never overlap.
                float cx = 0.15f + 0.14f * d, cy = 0.5f + 0.3f * std::sin(d * 1.7f);
                if ((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) < 0.004f) {
                    r = 40.0f * d;
                    g = 255 - 30.0f * d;
                    b = 90;
                }
            }
            // Grain runs from -2 to 2. The cast comes before the subtraction because an unsigned 0
            // - 2 would wrap.
            int grain = static_cast<int>(rng() % 5) - 2;
            uint8_t* p = &px[(size_t(y) * SIDE + x) * 4];
            // Clamping is needed before the cast, since converting an out-of-range float to
            // uint8_t is undefined: the first disc's green is 255, which grain can raise to 257,
            // and red falls below 0 near the left edge where the sine is negative.
            p[0] = static_cast<uint8_t>(std::fmin(255.f, std::fmax(0.f, r + grain)));
            p[1] = static_cast<uint8_t>(std::fmin(255.f, std::fmax(0.f, g + grain)));
            p[2] = static_cast<uint8_t>(std::fmin(255.f, std::fmax(0.f, b + grain)));
            p[3] = 255;
        }
    }
    return px;
}

const char* const PNG_PATH = "bench_picture.png";
const char* const JPEG_PATH = "bench_picture.jpg";
const char* const LZ4_PATH = "bench_picture_lz4.dig";
const char* const ZLIB_PATH = "bench_picture_zlib.dig";

// Google Benchmark may call one benchmark function several times while it settles the iteration
// count, and a filter may select any single one. So each benchmark calls this first, and the
// static flag keeps the encoding to once per process.
void write_files_once() {
    static bool written = false;
    if (written)
        return;
    std::vector<uint8_t> px = make_picture();
    image_write_png(PNG_PATH, SIDE, SIDE, px.data());
    stbi_write_jpg(JPEG_PATH, SIDE, SIDE, 4, px.data(), 90);
    image_write_dig(LZ4_PATH, SIDE, SIDE, 3, px.data());
    image_write_dig_hc(ZLIB_PATH, SIDE, SIDE, 3, px.data());
    written = true;
}

// Takes the size from the offset of the file's end; a file that can't be opened counts as 0.
long file_bytes(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return 0;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

// Times the whole image_load call from path to pixels, plus the release of the buffer.
void load_file(benchmark::State& state, const char* path) {
    write_files_once();
    for (auto _ : state) {
        uint32_t w, h, format;
        void* pixels = image_load(path, &w, &h, &format);
        benchmark::DoNotOptimize(pixels);
        mem_free(pixels);
    }
    state.counters["file_bytes"] = static_cast<double>(file_bytes(path));
    // Throughput counts decoded pixels rather than file bytes, so formats that compress
    // differently can be compared directly.
    state.SetBytesProcessed(state.iterations() * int64_t(SIDE) * SIDE * 4);
}

// Stream buffer iterators copy the raw bytes without skipping whitespace; a file that can't be
// opened gives an empty vector.
std::vector<uint8_t> file_contents(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using Decoder = void* (*)(const uint8_t*, size_t, uint32_t*, uint32_t*);

// Fits stb_image to the Decoder signature. The final 4 asks for RGBA whatever the file stores, so
// a JPEG without alpha also fills four bytes per pixel. The buffer comes from stb's own allocator,
// malloc by default, and must go back through free.
void* decode_with_stb(const uint8_t* data, size_t size, uint32_t* w, uint32_t* h) {
    int iw, ih, channels;
    void* px = stbi_load_from_memory(data, static_cast<int>(size), &iw, &ih, &channels, 4);
    *w = static_cast<uint32_t>(iw);
    *h = static_cast<uint32_t>(ih);
    return px;
}

// The file is read before the loop, so only decoding and release are timed. release has to match
// the allocator behind decode: free for stb_image, mem_free for the engine's decoders.
void decode_memory(benchmark::State& state, const char* path, Decoder decode, void (*release)(void*)) {
    write_files_once();
    std::vector<uint8_t> file = file_contents(path);
    for (auto _ : state) {
        uint32_t w = 0, h = 0;
        void* pixels = decode(file.data(), file.size(), &w, &h);
        if (!pixels || w != SIDE || h != SIDE) {
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        release(pixels);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(SIDE) * SIDE * 4);
}

void BM_DecodePngStb(benchmark::State& state) { decode_memory(state, PNG_PATH, decode_with_stb, free); }
void BM_DecodePngLibpng(benchmark::State& state) { decode_memory(state, PNG_PATH, image_decode_png, mem_free); }
void BM_DecodeJpegStb(benchmark::State& state) { decode_memory(state, JPEG_PATH, decode_with_stb, free); }
void BM_DecodeJpegLibjpegTurbo(benchmark::State& state) {
    decode_memory(state, JPEG_PATH, image_decode_jpeg, mem_free);
}

// Each stb_image baseline is registered just before the engine decoder for the same file, so the
// two results print next to each other.
BENCHMARK(BM_DecodePngStb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegStb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpegLibjpegTurbo)->Unit(benchmark::kMillisecond);

void BM_LoadPng(benchmark::State& state) { load_file(state, PNG_PATH); }
void BM_LoadJpeg(benchmark::State& state) { load_file(state, JPEG_PATH); }
void BM_LoadDigLz4(benchmark::State& state) { load_file(state, LZ4_PATH); }
void BM_LoadDigZlib(benchmark::State& state) { load_file(state, ZLIB_PATH); }

BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDigLz4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDigZlib)->Unit(benchmark::kMillisecond);

}  // namespace
