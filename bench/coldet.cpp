// The collision world against Box2D 2.4's broad phase on the same scenes.
//
// 1,000, 10,000 and 100,000 circles (radius 4 to 14, below one 32-unit
// cell) at the density of 10,000 in a 2000 x 2000 box; each frame a share of
// them moves (3 %, or all of them) and both engines report every overlapping
// pair:
//   coldet_pairs/N  coldet_process with a pair callback;
//   box2d_pairs/N   b2BroadPhase::MoveProxy for the movers, UpdatePairs for
//                   new candidates, and a persistent candidate list kept the
//                   way Box2D's contact manager keeps it (dropped when the
//                   fat boxes part), each candidate tested exactly.
// Items per second are pairs found per second. Before timing, each scene is
// run on both engines side by side and their pair sets must be equal
// (and equal to a brute-force O(n^2) pass at 1,000 circles, the oracle:
// brute_pairs/1000 times it beside coldet_pairs/1000/100 and box2d_pairs/1000/100).
// coldet_query / box2d_query: 100,000 circle queries of radius 20 on the
// 10,000-circle world, time per query in the counter time_per_query.
// coldet_pairs also counts the engine's allocations while timed: a steady
// world allocates nothing (allocs_per_frame must be 0).
//
// Box2D is optional (bench/peers/box2d_peer.cpp, linked into this benchmark
// only): without it the box2d_ benchmarks skip with a message. The exact
// tests of both sides use the same float arithmetic on the same positions.
#define MEM_FILE "bench\\coldet"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "coldet.h"
#include "memory.h"
#include "peers/box2d_peer.h"

namespace {

constexpr float CELL = 32.0f;
constexpr float AREA = 2000.0f;
constexpr int QUERIES = 100000;
constexpr float QUERY_RADIUS = 20.0f;

// The bodies and their motion, identical for every engine given the same size
// and share of movers.
struct Scene {
    std::vector<BenchBody> bodies;
    std::vector<uint32_t> movers;
    std::mt19937 rng;
    uint32_t moving_pct;
    float side;  // fewer bodies share a smaller box, at the same density

    Scene(uint32_t n, uint32_t pct)
        : rng(2024), moving_pct(pct), side(AREA * std::sqrt(static_cast<float>(n) / 10000.0f)) {
        std::uniform_real_distribution<float> unit(0.01f, 0.99f), rad(4.0f, 14.0f), vel(-2.0f, 2.0f);
        for (uint32_t i = 0; i < n; ++i) {
            BenchBody b;
            b.x = unit(rng) * side;
            b.y = unit(rng) * side;
            b.vx = vel(rng);
            b.vy = vel(rng);
            b.r = rad(rng);
            bodies.push_back(b);
        }
    }

    // Picks this frame's movers and moves them, bouncing off the walls.
    void step() {
        movers.clear();
        uint32_t n = static_cast<uint32_t>(bodies.size());
        if (moving_pct >= 100) {
            for (uint32_t i = 0; i < n; ++i)
                movers.push_back(i);
        } else {
            for (uint32_t j = 0; j < n * moving_pct / 100; ++j)
                movers.push_back(rng() % n);
            std::sort(movers.begin(), movers.end());
            movers.erase(std::unique(movers.begin(), movers.end()), movers.end());
        }
        for (uint32_t i : movers) {
            BenchBody& b = bodies[i];
            if (b.x + b.vx < b.r || b.x + b.vx > side - b.r)
                b.vx = -b.vx;
            if (b.y + b.vy < b.r || b.y + b.vy > side - b.r)
                b.vy = -b.vy;
            b.x += b.vx;
            b.y += b.vy;
        }
    }
};

std::pair<uint32_t, uint32_t> key(uint32_t a, uint32_t b) {
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

/* ---- the collision world ---- */

PairList* g_pairs;
uint32_t g_pair_count;

uint32_t index_of(const CDObj* o) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(o->userdata));
}

void count_pair(CDObj*, CDObj*) {
    ++g_pair_count;
}

void collect_pair(CDObj* a, CDObj* b) {
    ++g_pair_count;
    g_pairs->push_back(key(index_of(a), index_of(b)));
}

struct ColdetSide {
    CDWorld world;
    std::vector<CDObj*> objs;

    explicit ColdetSide(const Scene& s) {
        coldet_init(&world, CELL);
        for (size_t i = 0; i < s.bodies.size(); ++i) {
            const BenchBody& b = s.bodies[i];
            objs.push_back(coldet_new_circle(&world, Vector2{b.x, b.y}, b.r, 1, reinterpret_cast<void*>(i)));
        }
    }
    ~ColdetSide() { coldet_close(&world); }

    // The movers have moved in the scene: hand the world the same displacements.
    uint32_t frame(const Scene& s, PairList* out) {
        for (uint32_t i : s.movers)
            objs[i]->offset = Vector2{s.bodies[i].vx, s.bodies[i].vy};
        g_pair_count = 0;
        g_pairs = out;
        coldet_process(&world, out ? collect_pair : count_pair);
        return g_pair_count;
    }
};

PairList brute_force(const Scene& s) {
    PairList out;
    for (uint32_t i = 0; i < s.bodies.size(); ++i)
        for (uint32_t j = i + 1; j < s.bodies.size(); ++j)
            if (bench_circles_touch(s.bodies[i], s.bodies[j]))
                out.push_back({i, j});
    return out;
}

// Runs a scene on every engine side by side and compares the pair sets of a
// few frames; an empty string when they agree.
std::string check_same_pairs(uint32_t n, uint32_t pct) {
    Scene s(n, pct);
    ColdetSide cd(s);
#ifdef TREVAN_HAVE_BOX2D
    Box2dPeer b2(s.bodies);
#endif
    for (int f = 0; f < 6; ++f) {
        s.step();
        PairList a, b;
        cd.frame(s, &a);
        std::sort(a.begin(), a.end());
        if (a.empty())
            return "no pairs in the scene";
#ifdef TREVAN_HAVE_BOX2D
        b2.frame(s.movers, &b);
        std::sort(b.begin(), b.end());
        if (a != b)
            return "coldet and Box2D found different pair sets";
#endif
        if (n <= 1000 && a != brute_force(s))
            return "coldet and the brute-force pass found different pair sets";
    }
    return "";
}

void coldet_pairs(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const uint32_t pct = static_cast<uint32_t>(state.range(1));
    std::string err = check_same_pairs(n, pct);
    if (!err.empty()) {
        state.SkipWithError(err.c_str());
        return;
    }
    Scene s(n, pct);
    ColdetSide cd(s);
    for (int f = 0; f < 30; ++f) {  // let the table reach its size
        s.step();
        cd.frame(s, nullptr);
    }
    uint32_t table = cd.world.table_size;
    MemStats before, after;
    mem_stats(&before);
    uint64_t pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.step();
        state.ResumeTiming();
        pairs += cd.frame(s, nullptr);
    }
    mem_stats(&after);
    state.SetItemsProcessed(static_cast<int64_t>(pairs));
    state.counters["pairs"] = static_cast<double>(pairs) / state.iterations();
    state.counters["cells"] = cd.world.occupied;
    state.counters["slots"] = cd.world.table_size;
    state.counters["allocs_per_frame"] =
        static_cast<double>(after.n_allocations - before.n_allocations) / state.iterations();
    if (cd.world.table_size == table && after.n_allocations != before.n_allocations)
        state.SkipWithError("a steady coldet_process allocated");
}

void box2d_pairs(benchmark::State& state) {
#ifdef TREVAN_HAVE_BOX2D
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const uint32_t pct = static_cast<uint32_t>(state.range(1));
    std::string err = check_same_pairs(n, pct);
    if (!err.empty()) {
        state.SkipWithError(err.c_str());
        return;
    }
    Scene s(n, pct);
    Box2dPeer b2(s.bodies);
    for (int f = 0; f < 30; ++f) {
        s.step();
        b2.frame(s.movers, nullptr);
    }
    uint64_t pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.step();
        state.ResumeTiming();
        pairs += b2.frame(s.movers, nullptr);
    }
    state.SetItemsProcessed(static_cast<int64_t>(pairs));
    state.counters["pairs"] = static_cast<double>(pairs) / state.iterations();
#else
    state.SkipWithError("Box2D (libbox2d-dev) not found at build time: peer skipped");
#endif
}

void brute_pairs(benchmark::State& state) {
    Scene s(static_cast<uint32_t>(state.range(0)), 100);
    uint64_t pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.step();
        state.ResumeTiming();
        pairs += brute_force(s).size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(pairs));
    state.counters["pairs"] = static_cast<double>(pairs) / state.iterations();
}

std::vector<BenchBody> query_points() {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> pos(0.0f, AREA);
    std::vector<BenchBody> pts(QUERIES);
    for (BenchBody& p : pts)
        p = BenchBody{pos(rng), pos(rng), 0, 0, QUERY_RADIUS};
    return pts;
}

// Seconds per query, shown with an SI prefix (n for nanoseconds).
void set_query_counters(benchmark::State& state, uint64_t found) {
    state.SetItemsProcessed(state.iterations() * QUERIES);
    state.counters["time_per_query"] = benchmark::Counter(
        QUERIES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["found_per_query"] = static_cast<double>(found) / (state.iterations() * QUERIES);
}

void coldet_query(benchmark::State& state) {
    Scene s(10000, 0);
    ColdetSide cd(s);
    std::vector<BenchBody> pts = query_points();
    uint64_t found = 0;
    for (auto _ : state)
        for (const BenchBody& p : pts)
            found += coldet_query_circle(&cd.world, Vector2{p.x, p.y}, p.r, ~0u, nullptr);
    set_query_counters(state, found);
}

void box2d_query(benchmark::State& state) {
#ifdef TREVAN_HAVE_BOX2D
    Scene s(10000, 0);
    Box2dPeer b2(s.bodies);
    std::vector<BenchBody> pts = query_points();
    uint64_t found = 0;
    for (auto _ : state)
        for (const BenchBody& p : pts)
            found += b2.query(p.x, p.y, p.r);
    set_query_counters(state, found);
#else
    state.SkipWithError("Box2D (libbox2d-dev) not found at build time: peer skipped");
#endif
}

}  // namespace

// Each scene (bodies, % moving each frame) runs on both engines one right
// after the other, so that both meet the same load on the machine.
const int scenes_registered = [] {
    for (int64_t n : {1000, 10000, 100000})
        for (int64_t pct : {3, 100}) {
            benchmark::RegisterBenchmark("coldet_pairs", coldet_pairs)->Args({n, pct})->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("box2d_pairs", box2d_pairs)->Args({n, pct})->Unit(benchmark::kMicrosecond);
        }
    return 0;
}();
BENCHMARK(brute_pairs)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(coldet_query)->Unit(benchmark::kMillisecond);
BENCHMARK(box2d_query)->Unit(benchmark::kMillisecond);
