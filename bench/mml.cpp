// MML reading and writing throughput on a ~10 MB description, against one
// memchr pass over the same text (the least any reader must pay).
// Counters: MB/s (bytes_per_second), allocs/doc (mem_stats n_allocations per
// document), x_memchr (time per document / time of the memchr pass).
#define MEM_FILE "bench\\mml"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>

#include "memory.h"
#include "mml.h"

namespace {

// Sprite-sheet-like content: sections of sprites with rectangles, pivots,
// numbers and the odd quoted, escaped text.
void _build(MmlDocument* doc, size_t target_bytes) {
    mml_empty(doc);
    char name[64], value[128];
    uint32_t sprite = 0;
    for (uint32_t section = 0;; ++section) {
        snprintf(name, sizeof(name), "section_%u", section);
        NodeIdx sec = mml_node(doc, name, "_");
        mml_append(doc, 0, sec);
        for (int i = 0; i < 100; ++i, ++sprite) {
            snprintf(name, sizeof(name), "sprite_%05u", sprite);
            snprintf(value, sizeof(value), "frame %u of \"hero\" (walk)", sprite);
            NodeIdx s = mml_node(doc, name, value);
            mml_append(doc, sec, s);
            NodeIdx r = mml_node(doc, "rect", "");
            mml_setval_rectf(doc, r, RectF{float(i * 32), float(section), float(i * 32 + 32), 32.5f});
            mml_append(doc, s, r);
            NodeIdx p = mml_node(doc, "pivot", "16,16");
            mml_append(doc, s, p);
            NodeIdx t = mml_node(doc, "tags", "walk\tleft\nhero");
            mml_append(doc, s, t);
            NodeIdx f = mml_node(doc, "frames", "");
            mml_setval_uint(doc, f, sprite * 7u);
            mml_append(doc, s, f);
        }
        if (doc->strings.size * 2 > target_bytes)
            return;
    }
}

struct Corpus {
    std::string indented;
    std::string compact;
    MmlDocument doc;
    Corpus() {
        _build(&doc, 10u << 20);
        char* t = mml_serialize(&doc);
        indented = t;
        mem_free(t);
        t = mml_serialize_compact(&doc);
        compact = t;
        mem_free(t);
    }
};

Corpus& corpus() {
    static Corpus c;
    return c;
}

// CPU time of this thread: the machine is shared, wall time is noisy.
double _seconds_now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Best of several memchr passes over a text, looking for a byte it lacks.
double _floor_seconds(const std::string& text) {
    double best = 1e9;
    for (int i = 0; i < 10; ++i) {
        double t0 = _seconds_now();
        const void* p = memchr(text.data(), '\x01', text.size());
        benchmark::DoNotOptimize(p);
        best = std::min(best, _seconds_now() - t0);
    }
    return best;
}

// Runs body once per iteration and reports the counters above.
template <class Body>
void _measure(benchmark::State& state, const std::string& text, Body body) {
    double floor = _floor_seconds(text);
    MemStats before, after;
    mem_stats(&before);
    double t0 = _seconds_now();
    for (auto _ : state)
        body();
    double elapsed = _seconds_now() - t0;
    mem_stats(&after);
    double n = double(state.iterations());
    state.SetBytesProcessed(int64_t(n * double(text.size())));
    state.counters["allocs/doc"] = double(after.n_allocations - before.n_allocations) / n;
    state.counters["x_memchr"] = elapsed / n / floor;
    state.counters["MB"] = double(text.size()) / 1e6;
}

void BM_MemchrFloor(benchmark::State& state) {
    const std::string& text = corpus().indented;
    _measure(state, text, [&] {
        const void* p = memchr(text.data(), '\x01', text.size());
        benchmark::DoNotOptimize(p);
    });
}

void _parse(benchmark::State& state, const std::string& text) {
    _measure(state, text, [&] {
        MmlDocument doc;
        if (!mml_deserialize(&doc, text.c_str()))
            state.SkipWithError(mml_last_error(&doc));
        benchmark::DoNotOptimize(doc.nodes.data);
        mml_free(&doc);
    });
}

void BM_ParseIndented(benchmark::State& state) {
    _parse(state, corpus().indented);
}

void BM_ParseCompact(benchmark::State& state) {
    _parse(state, corpus().compact);
}

// The two steps with the token array in between, for comparison.
void BM_TokenizeThenParse(benchmark::State& state) {
    const std::string& text = corpus().indented;
    _measure(state, text, [&] {
        MmlDocument doc;
        DArray tokens;
        if (!mml_tokenize(&doc, text.c_str(), &tokens) || !mml_parse(&doc, &tokens))
            state.SkipWithError(mml_last_error(&doc));
        darray_free(&tokens);
        mml_free(&doc);
    });
}

// Throughput counted in bytes written.
void BM_SerializeIndented(benchmark::State& state) {
    Corpus& c = corpus();
    _measure(state, c.indented, [&] { mem_free(mml_serialize(&c.doc)); });
}

void BM_SerializeCompact(benchmark::State& state) {
    Corpus& c = corpus();
    _measure(state, c.compact, [&] { mem_free(mml_serialize_compact(&c.doc)); });
}

}  // namespace

BENCHMARK(BM_MemchrFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeThenParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializeCompact)->Unit(benchmark::kMillisecond);
