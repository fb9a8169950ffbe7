// The script profiler's overhead on call-heavy scripts: each benchmark runs
// one workload unprofiled, profiled with the hook as shipped (records found
// by function identity) and profiled with a hook that formats the key and
// looks it up on every event, in the same run, and reports the two ratios
// to the unprofiled time (thread CPU time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "sorna/profiler.h"
#include "sorna/sorna.h"

namespace {

const char* const SETUP = R"(
local function add(a, b) return a + b end
local function inc(a) return add(a, 1) end
workloads = {
  small_functions = function()
    local s = 0
    for i = 1, 20000 do s = inc(s) end
    return s
  end,
  recursion = function()
    local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
    return fib(18)
  end,
  closures = function()
    local s = 0
    for i = 1, 2000 do
      local k = i
      local f = function(x) return x + k end
      local g = function(x) return f(x) * 2 end
      for j = 1, 5 do s = s + g(j) end
    end
    return s
  end,
}
)";

// Thread CPU time: the ratios stay meaningful on a machine busy with other work.
double _cpu_us() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double _run(lua_State* l, const char* workload) {
    lua_getglobal(l, "workloads");
    lua_getfield(l, -1, workload);
    double start = _cpu_us();
    lua_call(l, 0, 1);
    double end = _cpu_us();
    lua_pop(l, 2);
    return end - start;
}

// Profiled run; the report printed at close goes nowhere.
double _run_profiled(lua_State* l, const char* workload, bool naive) {
    _profiler_set_naive_lookup(naive);
    profiler_init(l);
    double us = _run(l, workload);
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    profiler_close(l);
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null_fd);
    close(saved);
    return us;
}

void _overhead(benchmark::State& state, const char* workload) {
    sorna_init();
    lua_State* l = sorna_lua_state();
    if (luaL_dostring(l, SETUP) != 0) {
        state.SkipWithError(lua_tostring(l, -1));
        sorna_close();
        return;
    }
    double plain = 0, cached = 0, naive = 0;
    for (auto _ : state) {
        plain += _run(l, workload);
        cached += _run_profiled(l, workload, false);
        naive += _run_profiled(l, workload, true);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["plain_us"] = plain / n;
    state.counters["cached_us"] = cached / n;
    state.counters["naive_us"] = naive / n;
    state.counters["cached/plain"] = cached / plain;
    state.counters["naive/plain"] = naive / plain;
    _profiler_set_naive_lookup(false);
    sorna_close();
}

void BM_small_functions(benchmark::State& state) { _overhead(state, "small_functions"); }
void BM_recursion(benchmark::State& state) { _overhead(state, "recursion"); }
void BM_closures(benchmark::State& state) { _overhead(state, "closures"); }

}  // namespace

BENCHMARK(BM_small_functions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_recursion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_closures)->Unit(benchmark::kMillisecond);
