// The engine's LZ codec on tile-layer data: decoding against LZ4's decoder
// (liblz4) on the same bytes, and the indexed compressor against the plain
// window scan the stream format describes (their streams must be identical).
// Counters give each codec's compressed size.
//
// The data: a 256 x 256 ground layer (four grass tiles at random with
// patches of path and water) followed by a decor layer of the same size,
// mostly empty, 16-bit little-endian values as in BTM0 files.
#define MEM_FILE "bench\\lz"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstdint>
#include <vector>

#include "lz.h"
#include "lz_plain_scan.h"
#include "memory.h"

namespace {

std::vector<uint8_t> _layers() {
    const uint32_t side = 256;
    std::vector<uint8_t> out;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    auto put = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            bool water = (x / 32 + y / 24) % 5 == 0;
            bool path = y % 40 == 7 || x % 56 == 11;
            put(water ? 40 : path ? 20 : uint16_t(1 + next() % 4));
        }
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            put(next() % 23 == 0 ? uint16_t(1024 + next() % 8) : 0);
    return out;
}

const std::vector<uint8_t>& _data() {
    static const std::vector<uint8_t> data = _layers();
    return data;
}

std::vector<uint8_t> _lz_stream() {
    uint32_t len = 0;
    uint8_t* s = lz_compress(_data().data(), uint32_t(_data().size()), &len);
    std::vector<uint8_t> v(s, s + len);
    mem_free(s);
    return v;
}

void lz_decode(benchmark::State& state) {
    const std::vector<uint8_t>& data = _data();
    std::vector<uint8_t> stream = _lz_stream();
    for (auto _ : state) {
        uint32_t n = 0;
        uint8_t* out = lz_decompress_ex(stream.data(), uint32_t(stream.size()), uint32_t(data.size()), &n);
        benchmark::DoNotOptimize(out);
        mem_free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["compressed_bytes"] = double(stream.size());
    state.counters["input_bytes"] = double(data.size());
}

void lz4_decode(benchmark::State& state) {
    const std::vector<uint8_t>& data = _data();
    std::vector<char> stream(size_t(LZ4_compressBound(int(data.size()))));
    int len = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), stream.data(), int(data.size()),
                                   int(stream.size()));
    for (auto _ : state) {
        // A fresh output buffer each time, as lz_decompress allocates its own.
        char* out = static_cast<char*>(mem_alloc(data.size(), MEM_FILE, __LINE__));
        int n = LZ4_decompress_safe(stream.data(), out, len, int(data.size()));
        benchmark::DoNotOptimize(n);
        mem_free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["compressed_bytes"] = double(len);
    state.counters["input_bytes"] = double(data.size());
}

void lz_encode_indexed(benchmark::State& state) {
    const std::vector<uint8_t>& data = _data();
    if (_lz_stream() != lz_compress_plain_scan(data.data(), uint32_t(data.size()))) {
        state.SkipWithError("the indexed and the plain-scan streams differ");
        return;
    }
    for (auto _ : state) {
        uint32_t len = 0;
        uint8_t* s = lz_compress(data.data(), uint32_t(data.size()), &len);
        benchmark::DoNotOptimize(s);
        mem_free(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void lz_encode_plain_scan(benchmark::State& state) {
    const std::vector<uint8_t>& data = _data();
    for (auto _ : state) {
        std::vector<uint8_t> s = lz_compress_plain_scan(data.data(), uint32_t(data.size()));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

}  // namespace

BENCHMARK(lz_decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(lz4_decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(lz_encode_indexed)->Unit(benchmark::kMillisecond);
BENCHMARK(lz_encode_plain_scan)->Unit(benchmark::kMillisecond)->MinTime(1.0);
