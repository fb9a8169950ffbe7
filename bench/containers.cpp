// Engine containers against their standard-library peers on the same data.
// Pairs share a name apart from the prefix (dict_/umap_, darray_/vector_,
// mempool_/malloc_) so their times can be read side by side as a ratio.
#define MEM_FILE "bench\\containers"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "darray.h"
#include "datastruct.h"
#include "memory.h"
#include "mempool.h"

namespace {

// Asset-like names of 14 to 27 characters (sprite names, localization keys),
// in a shuffled lookup order so that neither side gets a sequential scan.
// Lookups use copies of the stored keys, as a script's strings would be.
struct KeySet {
    // Both lookup sides insert from this list; every key ends in a digit.
    std::vector<std::string> present;
    // Each string here owns its characters at another address, so a hit has to be found by content
    // and not by comparing the pointers that were inserted.
    std::vector<std::string> present_copy;
    // Every key here ends in '!', which no present key does, so a lookup from this list is certain
    // to miss.
    std::vector<std::string> absent;
    // A permutation of 0 to n-1. The three lists above have n entries each, so the same index is
    // valid in all of them.
    std::vector<uint32_t> order;
};

// Builds the set for n on the first call and returns the cached one afterwards, so paired
// benchmarks read the very same strings. The returned reference stays valid when other sizes are
// added, because unordered_map does not move its elements on a rehash.
const KeySet& keys(size_t n) {
    static std::unordered_map<size_t, KeySet> cache;
    auto it = cache.find(n);
    if (it != cache.end())
        return it->second;
    KeySet& k = cache[n];
    // Seeding with n makes the keys of one size independent of which sizes were built before.
    std::mt19937 rng(static_cast<uint32_t>(n));
    static const char* const folders[] = {"sprites/", "loc/menu.", "sfx/", "gui/skin_"};
    char buf[64];
    for (size_t i = 0; i < n; ++i) {
        // The index makes each key unique even when folder and random part repeat. The underscore
        // is needed for that: without it, hex 1 with index 23 and hex 12 with index 3 would both
        // end in 123.
        snprintf(buf, sizeof(buf), "%s%x_%zu", folders[rng() % 4], static_cast<unsigned>(rng() & 0xFFFFF), i);
        k.present.push_back(buf);
        snprintf(buf, sizeof(buf), "%s%x_%zu!", folders[rng() % 4], static_cast<unsigned>(rng() & 0xFFFFF), i);
        k.absent.push_back(buf);
    }
    k.present_copy = k.present;
    k.order.resize(n);
    for (size_t i = 0; i < n; ++i)
        k.order[i] = static_cast<uint32_t>(i);
    std::shuffle(k.order.begin(), k.order.end(), rng);
    return k;
}

// Turns an index into a distinct non-null token that is never dereferenced here. The added 1
// matters for index 0, which would otherwise be stored as a null pointer and look like a miss.
void* value_of(size_t i) {
    return reinterpret_cast<void*>(i + 1);
}

void key_counts(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 100000, 1000000})
        b->Arg(n);
}

/* ---- lookups ---- */

template <bool hit>
void dict_get(benchmark::State& state) {
    // The table is filled before the timed loop, so only lookups are measured.
    const KeySet& k = keys(state.range(0));
    const std::vector<std::string>& probe = hit ? k.present_copy : k.absent;
    Dict d;
    dict_init(&d);
    for (size_t i = 0; i < k.present.size(); ++i)
        dict_insert(&d, k.present[i].c_str(), value_of(i));
    size_t i = 0;
    for (auto _ : state) {
        // This is not a recursive call: the template's bool cannot be deduced from the arguments,
        // so only the Dict function of the same name fits. DoNotOptimize keeps the otherwise
        // unused result, and with it the lookup, alive.
        benchmark::DoNotOptimize(dict_get(&d, probe[k.order[i]].c_str()));
        // The library picks the iteration count, which may exceed n, so the index wraps. A compare
        // does it without adding a division to each timed lookup.
        if (++i == k.order.size())
            i = 0;
    }
    dict_free(&d);
}

template <bool hit>
void umap_get(benchmark::State& state) {
    const KeySet& k = keys(state.range(0));
    const std::vector<std::string>& probe = hit ? k.present_copy : k.absent;
    std::unordered_map<std::string, void*> m;
    for (size_t i = 0; i < k.present.size(); ++i)
        m.emplace(k.present[i], value_of(i));
    size_t i = 0;
    for (auto _ : state) {
        // The probe is already a std::string, so find builds no temporary key.
        auto it = m.find(probe[k.order[i]]);
        benchmark::DoNotOptimize(it == m.end() ? nullptr : it->second);
        if (++i == k.order.size())
            i = 0;
    }
}

// These plain functions give the template instances row names that differ only in their prefix.
void dict_get_hit(benchmark::State& s) { dict_get<true>(s); }
void umap_get_hit(benchmark::State& s) { umap_get<true>(s); }
void dict_get_miss(benchmark::State& s) { dict_get<false>(s); }
void umap_get_miss(benchmark::State& s) { umap_get<false>(s); }

/* ---- dict_set: filling an empty table, and replacing values ---- */

void dict_set_new(benchmark::State& state) {
    // One iteration covers the table's whole life: init, n insertions in shuffled order with
    // whatever growth they cause, and the release.
    const KeySet& k = keys(state.range(0));
    for (auto _ : state) {
        Dict d;
        dict_init(&d);
        for (uint32_t i : k.order)
            dict_set(&d, k.present[i].c_str(), value_of(i));
        benchmark::DoNotOptimize(d.entries);
        dict_free(&d);
    }
    state.SetItemsProcessed(state.iterations() * k.order.size());
}

void umap_set_new(benchmark::State& state) {
    const KeySet& k = keys(state.range(0));
    for (auto _ : state) {
        // The map is destroyed at the end of each iteration, inside the timing, which matches
        // dict_free on the other side.
        std::unordered_map<std::string, void*> m;
        for (uint32_t i : k.order)
            m[k.present[i]] = value_of(i);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * k.order.size());
}

void dict_set_existing(benchmark::State& state) {
    const KeySet& k = keys(state.range(0));
    Dict d;
    dict_init(&d);
    for (size_t i = 0; i < k.present.size(); ++i)
        dict_insert(&d, k.present[i].c_str(), value_of(i));
    // v is not reset when i wraps, so each pass writes new values: with n = 1000, the second pass
    // replaces token 1 with token 1001.
    size_t i = 0, v = 0;
    for (auto _ : state) {
        dict_set(&d, k.present_copy[k.order[i]].c_str(), value_of(v++));
        if (++i == k.order.size())
            i = 0;
    }
    dict_free(&d);
}

void umap_set_existing(benchmark::State& state) {
    const KeySet& k = keys(state.range(0));
    std::unordered_map<std::string, void*> m;
    for (size_t i = 0; i < k.present.size(); ++i)
        m.emplace(k.present[i], value_of(i));
    size_t i = 0, v = 0;
    for (auto _ : state) {
        // Every key is already in the map, so operator[] only finds and overwrites and the size
        // stays n.
        m[k.present_copy[k.order[i]]] = value_of(v++);
        if (++i == k.order.size())
            i = 0;
    }
}

BENCHMARK(dict_get_hit)->Apply(key_counts);
BENCHMARK(umap_get_hit)->Apply(key_counts);
BENCHMARK(dict_get_miss)->Apply(key_counts);
BENCHMARK(umap_get_miss)->Apply(key_counts);
BENCHMARK(dict_set_existing)->Apply(key_counts);
BENCHMARK(umap_set_existing)->Apply(key_counts);
// An iteration here is a whole fill, while the rows above time a single operation;
// items_per_second gives the rate per insertion.
BENCHMARK(dict_set_new)->Apply(key_counts)->Unit(benchmark::kMillisecond);
BENCHMARK(umap_set_new)->Apply(key_counts)->Unit(benchmark::kMillisecond);

/* ---- appending ---- */

struct Record16 {
    uint32_t a, b, c, d;
};

void darray_append_u32(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        DArray a = darray_create(sizeof(uint32_t), 0);
        // The address of the counter is passed as the element, so its type must keep the size
        // given to darray_create.
        for (uint32_t i = 0; i < n; ++i)
            darray_append(&a, &i);
        benchmark::DoNotOptimize(a.data);
        darray_free(&a);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void vector_append_u32(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void darray_append_rec16(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        DArray a = darray_create(sizeof(Record16), 0);
        for (uint32_t i = 0; i < n; ++i) {
            Record16 r = {i, i, i, i};
            darray_append(&a, &r);
        }
        benchmark::DoNotOptimize(a.data);
        darray_free(&a);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void vector_append_rec16(benchmark::State& state) {
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<Record16> v;
        for (uint32_t i = 0; i < n; ++i)
            v.push_back(Record16{i, i, i, i});
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(darray_append_u32)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(vector_append_u32)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(darray_append_rec16)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(vector_append_rec16)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

/* ---- fixed-size blocks: allocate n, then free them in a shuffled order ---- */

const std::vector<uint32_t>& free_order(size_t n) {
    // Cached per n like the key sets, so the pool and malloc free their blocks in the same order.
    static std::unordered_map<size_t, std::vector<uint32_t>> cache;
    auto it = cache.find(n);
    if (it != cache.end())
        return it->second;
    std::vector<uint32_t>& o = cache[n];
    for (uint32_t i = 0; i < n; ++i)
        o.push_back(i);
    std::shuffle(o.begin(), o.end(), std::mt19937(7));
    return o;
}

void mempool_alloc_free(benchmark::State& state) {
    const size_t n = state.range(0);
    const std::vector<uint32_t>& order = free_order(n);
    std::vector<void*> items(n);
    MemPool pool;
    // The pool outlives the iterations. Each one frees all n items it took, so the next starts
    // with none in use.
    mempool_init(&pool, 32);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i)
            items[i] = mempool_alloc(&pool);
        for (uint32_t i : order)
            mempool_free(&pool, items[i]);
    }
    mempool_drain(&pool);
    state.SetItemsProcessed(state.iterations() * n);
}

void malloc_alloc_free(benchmark::State& state) {
    const size_t n = state.range(0);
    const std::vector<uint32_t>& order = free_order(n);
    std::vector<void*> items(n);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            items[i] = malloc(32);
            // Without this the compiler may remove a malloc and free pair whose memory is never
            // used.
            benchmark::DoNotOptimize(items[i]);
        }
        for (uint32_t i : order)
            free(items[i]);
    }
    // One item is an allocation together with its free, as in the pool's count.
    state.SetItemsProcessed(state.iterations() * n);
}

// One chunk of 32 KiB holds 1024 items of 32 bytes: 100 and 1000 stay in one
// chunk, 10000 spreads over ten.
BENCHMARK(mempool_alloc_free)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(malloc_alloc_free)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
