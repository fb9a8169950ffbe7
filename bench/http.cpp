// Frame time on the main thread while 20 requests to a slow local server are
// in flight, against the same frames with no request (the baseline). A frame
// is a fixed piece of work plus the scheduler pass that delivers HTTP
// answers. Counters: max_frame_ms, the slowest frame of the run, and
// p50_frame_ms / p99_frame_ms; compare the two rows (the requests may add at
// most 1 ms to the slowest frame). On a busy machine the slowest frame shows
// the operating system's scheduling more than the engine: read p99 too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "async.h"
#include "http.h"
#include "http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int N_SLOW_REQUESTS = 20;

// About a millisecond of arithmetic, standing in for a game's frame.
uint64_t frame_work() {
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 300000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

void ignore_answer(int32_t, const char*, size_t, const char*, size_t, void*) {}

void run_frames(benchmark::State& state, int n_requests) {
    LocalHttpServer server;
    if (!server.port()) {
        state.SkipWithError("the local Python server did not start");
        return;
    }
    _async_init();
    for (int i = 0; i < n_requests; ++i)
        http_get_ex(server.url("http", "/slow?s=1").c_str(), false, ignore_answer, nullptr);
    std::vector<double> frames_ms;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(frame_work());
        async_process_schedule();
        frames_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(frames_ms.begin(), frames_ms.end());
    state.counters["max_frame_ms"] = frames_ms.back();
    state.counters["p50_frame_ms"] = frames_ms[frames_ms.size() / 2];
    state.counters["p99_frame_ms"] = frames_ms[frames_ms.size() * 99 / 100];
    _http_check_close();
    _async_close();
}

void BM_FrameWithoutRequests(benchmark::State& state) { run_frames(state, 0); }
BENCHMARK(BM_FrameWithoutRequests)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_FrameWith20SlowRequests(benchmark::State& state) { run_frames(state, N_SLOW_REQUESTS); }
BENCHMARK(BM_FrameWith20SlowRequests)->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace
