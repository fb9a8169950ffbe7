// The cost of one call from Lua into an engine function, side by side with a
// plain Lua function doing the same work. Each benchmark times both loops in
// the same run and reports ns per call for each and their ratio
// (engine / plain; below 1 means the engine call is cheaper).
#include <benchmark/benchmark.h>

#include <chrono>

#include "sorna/sorna.h"

namespace {

const char* const SETUP = R"(
local vec2_mt = {}
function plain_vec2(x, y) return setmetatable({x, y}, vec2_mt) end

function plain_rect_rect_collision(a, b)
  local function overlap(p, q, u, w)
    if p > q then p, q = q, p end
    if u > w then u, w = w, u end
    return (p <= u and q >= u) or (p >= u and p <= w)
  end
  return overlap(a[1], a[3], b[1], b[3]) and overlap(a[2], a[4], b[2], b[4])
end

function plain_length(v) return math.sqrt(v[1] * v[1] + v[2] * v[2]) end

local a, b = rect(0, 0, 10, 10), rect(5, 5, 15, 15)
local v = vec2(3, 4)
loops = {
  vec2 = {
    engine = function(n) for i = 1, n do local r = vec2(i, 2) end end,
    plain = function(n) for i = 1, n do local r = plain_vec2(i, 2) end end,
  },
  rect_rect_collision = {
    engine = function(n) for i = 1, n do local r = rect_rect_collision(a, b) end end,
    plain = function(n) for i = 1, n do local r = plain_rect_rect_collision(a, b) end end,
  },
  length = {
    engine = function(n) for i = 1, n do local r = length(v) end end,
    plain = function(n) for i = 1, n do local r = plain_length(v) end end,
  },
}
)";

constexpr int CALLS = 10000;

double _time_loop(lua_State* l, const char* pair, const char* side) {
    lua_getglobal(l, "loops");
    lua_getfield(l, -1, pair);
    lua_getfield(l, -1, side);
    lua_pushinteger(l, CALLS);
    auto start = std::chrono::steady_clock::now();
    lua_call(l, 1, 0);
    auto end = std::chrono::steady_clock::now();
    lua_pop(l, 2);
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void _side_by_side(benchmark::State& state, const char* pair) {
    sorna_init();
    lua_State* l = sorna_lua_state();
    if (luaL_dostring(l, SETUP) != 0) {
        state.SkipWithError(lua_tostring(l, -1));
        sorna_close();
        return;
    }
    double engine_ns = 0, plain_ns = 0;
    for (auto _ : state) {
        engine_ns += _time_loop(l, pair, "engine");
        plain_ns += _time_loop(l, pair, "plain");
    }
    double calls = static_cast<double>(state.iterations()) * CALLS;
    state.counters["engine_ns"] = engine_ns / calls;
    state.counters["plain_ns"] = plain_ns / calls;
    state.counters["engine/plain"] = engine_ns / plain_ns;
    sorna_close();
}

void BM_vec2(benchmark::State& state) { _side_by_side(state, "vec2"); }
void BM_rect_rect_collision(benchmark::State& state) { _side_by_side(state, "rect_rect_collision"); }
void BM_length(benchmark::State& state) { _side_by_side(state, "length"); }

}  // namespace

BENCHMARK(BM_vec2);
BENCHMARK(BM_rect_rect_collision);
BENCHMARK(BM_length);
