// The key-value store against SQLite on the same disk.
//   sets: 10,000 writes of new keys, the store saving itself every 32nd write,
//         then close; SQLite in WAL mode commits every 32 writes, with
//         synchronous=NORMAL (its commits do not wait for the disk) and with
//         synchronous=FULL (they do, as the store's saves).
//   durable sets at 1k, 10k, 100k and 1M keys: a store of that many keys
//         (made before timing) gets max(keys, 10,000) rewrites of keys drawn
//         at random, saving every 32nd write (each save reaches the disk:
//         a journal record, or a snapshot when the journal is full, whose
//         cost is spread over the writes); SQLite (WAL, synchronous=FULL)
//         rewrites the same keys in the same order, committing every 32.
//         Opening and closing are not timed for either.
//   load: opening a 10,000-key store and having every pair readable; SQLite
//         opens the database and reads every row.
// Compare the times of each pair side by side (lower is better); the
// engine / SQLite figure per durable set is SQLite's time over the store's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "keyval.h"

#ifdef TREVAN_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int N_KEYS = 10000;
constexpr int WRITES_PER_COMMIT = 32;

std::string key_of(int i) { return "player.progress.level" + std::to_string(i); }
std::string value_of(int i) { return "score " + std::to_string(i * 37) + " stars 3"; }

// The keys the durable sets rewrite, the same sequence for both stores.
struct KeyDraw {
    uint64_t state = 88172645463325252ull;
    int next(int n_keys) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return int(state % uint64_t(n_keys));
    }
};

int64_t rewrites_for(int n_keys) { return n_keys > 10000 ? n_keys : 10000; }

const char* store_with(int n_keys) {
    static char path[64];
    snprintf(path, sizeof(path), "bench_keyval_%d.kvs", n_keys);
    remove(path);
    keyval_init(path);
    for (int i = 0; i < n_keys; ++i)
        keyval_set(key_of(i).c_str(), value_of(i).c_str());
    keyval_close();
    return path;
}

void BM_KeyvalDurableSets(benchmark::State& state) {
    const int n_keys = int(state.range(0));
    const int64_t rewrites = rewrites_for(n_keys);
    const char* path = store_with(n_keys);
    KeyDraw draw;
    for (auto _ : state) {
        state.PauseTiming();
        keyval_init(path);
        state.ResumeTiming();
        for (int64_t w = 0; w < rewrites; ++w) {
            int i = draw.next(n_keys);
            keyval_set(key_of(i).c_str(), value_of(i + int(w)).c_str());
        }
        state.PauseTiming();
        keyval_close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rewrites);
    remove(path);
}

void BM_KeyvalSets(benchmark::State& state) {
    for (auto _ : state) {
        remove("bench_keyval.kvs");
        keyval_init("bench_keyval.kvs");
        for (int i = 0; i < N_KEYS; ++i)
            keyval_set(key_of(i).c_str(), value_of(i).c_str());
        keyval_close();
    }
    state.SetItemsProcessed(state.iterations() * N_KEYS);
}
BENCHMARK(BM_KeyvalSets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeyvalLoad(benchmark::State& state) {
    remove("bench_keyval_load.kvs");
    keyval_init("bench_keyval_load.kvs");
    for (int i = 0; i < N_KEYS; ++i)
        keyval_set(key_of(i).c_str(), value_of(i).c_str());
    keyval_close();
    for (auto _ : state) {
        keyval_init("bench_keyval_load.kvs");
        benchmark::DoNotOptimize(keyval_get("player.progress.level9999", nullptr));
        keyval_close();
    }
}
BENCHMARK(BM_KeyvalLoad)->Unit(benchmark::kMillisecond);

#ifdef TREVAN_HAVE_SQLITE

void _exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
}

void _sqlite_fill(const char* path, const char* synchronous) {
    remove(path);
    remove((std::string(path) + "-wal").c_str());
    remove((std::string(path) + "-shm").c_str());
    sqlite3* db;
    sqlite3_open(path, &db);
    _exec(db, "PRAGMA journal_mode=WAL");
    _exec(db, synchronous);
    _exec(db, "CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT)");
    sqlite3_stmt* set;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv VALUES (?, ?)", -1, &set, nullptr);
    _exec(db, "BEGIN");
    for (int i = 0; i < N_KEYS; ++i) {
        std::string k = key_of(i), v = value_of(i);
        sqlite3_bind_text(set, 1, k.c_str(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(set, 2, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
        sqlite3_step(set);
        sqlite3_reset(set);
        if ((i + 1) % WRITES_PER_COMMIT == 0) {
            _exec(db, "COMMIT");
            _exec(db, "BEGIN");
        }
    }
    _exec(db, "COMMIT");
    sqlite3_finalize(set);
    sqlite3_close(db);
}

void BM_SqliteSetsNormal(benchmark::State& state) {
    for (auto _ : state)
        _sqlite_fill("bench_keyval.sqlite", "PRAGMA synchronous=NORMAL");
    state.SetItemsProcessed(state.iterations() * N_KEYS);
}
BENCHMARK(BM_SqliteSetsNormal)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteSetsFull(benchmark::State& state) {
    for (auto _ : state)
        _sqlite_fill("bench_keyval.sqlite", "PRAGMA synchronous=FULL");
    state.SetItemsProcessed(state.iterations() * N_KEYS);
}
BENCHMARK(BM_SqliteSetsFull)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteDurableSets(benchmark::State& state) {
    const int n_keys = int(state.range(0));
    const int64_t rewrites = rewrites_for(n_keys);
    const char* path = "bench_keyval_durable.sqlite";
    remove(path);
    remove("bench_keyval_durable.sqlite-wal");
    remove("bench_keyval_durable.sqlite-shm");
    sqlite3* db;
    sqlite3_open(path, &db);
    _exec(db, "PRAGMA journal_mode=WAL");
    _exec(db, "CREATE TABLE kv (key TEXT PRIMARY KEY, value TEXT)");
    sqlite3_stmt* set;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv VALUES (?, ?)", -1, &set, nullptr);
    auto put = [&](const std::string& k, const std::string& v) {
        sqlite3_bind_text(set, 1, k.c_str(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(set, 2, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
        sqlite3_step(set);
        sqlite3_reset(set);
    };
    _exec(db, "BEGIN");
    for (int i = 0; i < n_keys; ++i)
        put(key_of(i), value_of(i));
    _exec(db, "COMMIT");
    _exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    _exec(db, "PRAGMA synchronous=FULL");
    KeyDraw draw;
    for (auto _ : state) {
        _exec(db, "BEGIN");
        for (int64_t w = 0; w < rewrites; ++w) {
            int i = draw.next(n_keys);
            put(key_of(i), value_of(i + int(w)));
            if ((w + 1) % WRITES_PER_COMMIT == 0) {
                _exec(db, "COMMIT");
                _exec(db, "BEGIN");
            }
        }
        _exec(db, "COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * rewrites);
    sqlite3_finalize(set);
    sqlite3_close(db);
    remove(path);
}

void BM_SqliteLoad(benchmark::State& state) {
    _sqlite_fill("bench_keyval_load.sqlite", "PRAGMA synchronous=NORMAL");
    for (auto _ : state) {
        sqlite3* db;
        sqlite3_open("bench_keyval_load.sqlite", &db);
        sqlite3_stmt* all;
        sqlite3_prepare_v2(db, "SELECT key, value FROM kv", -1, &all, nullptr);
        size_t bytes = 0;
        while (sqlite3_step(all) == SQLITE_ROW)
            bytes += size_t(sqlite3_column_bytes(all, 0)) + size_t(sqlite3_column_bytes(all, 1)) +
                     (sqlite3_column_text(all, 0) != nullptr) + (sqlite3_column_text(all, 1) != nullptr);
        benchmark::DoNotOptimize(bytes);
        sqlite3_finalize(all);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_SqliteLoad)->Unit(benchmark::kMillisecond);

#endif

// Each size's two stores run one after the other, so that both meet the
// same load on the disk.
#define DURABLE_SETS(store, keys) BENCHMARK(store)->Arg(keys)->Unit(benchmark::kMillisecond)->Iterations(1)
#ifdef TREVAN_HAVE_SQLITE
#define DURABLE_SETS_SIDE_BY_SIDE(keys) \
    DURABLE_SETS(BM_KeyvalDurableSets, keys); \
    DURABLE_SETS(BM_SqliteDurableSets, keys)
#else
#define DURABLE_SETS_SIDE_BY_SIDE(keys) DURABLE_SETS(BM_KeyvalDurableSets, keys)
#endif
DURABLE_SETS_SIDE_BY_SIDE(1000);
DURABLE_SETS_SIDE_BY_SIDE(10000);
DURABLE_SETS_SIDE_BY_SIDE(100000);
DURABLE_SETS_SIDE_BY_SIDE(1000000);

#ifndef TREVAN_HAVE_SQLITE

void BM_SqliteSkipped(benchmark::State& state) {
    state.SkipWithError("SQLite (libsqlite3-dev) not found at build time: no comparison");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_SqliteSkipped);

#endif

}  // namespace
