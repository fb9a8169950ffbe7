// The cost of each argument form of video.draw_rect (and two of
// video.draw_rect_centered) called from Lua, side by side with
// video.draw_rect of a point destination, the simplest form. Each benchmark
// times a loop of the form and a loop of the point form in the same run and
// reports ns per call for each and their ratio (form / point). The batches
// are presented between loops, outside the timing. A window on a private
// Xvfb display provides the GL context.
#define MEM_FILE "bench\\sn_video_draw_rect"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sorna/sorna.h"
#include "sys_gfx_sdl.h"
#include "xvfb_env.h"

namespace {

const char* const SETUP = R"(
video.init_ex(800, 600, 800, 600, "draw_rect bench", false)
t = tex.load(texture_path)
local P, D, S = vec2(10, 20), rect(10, 20, 74, 84), rect(0, 0, 16, 16)
local C, T = vec2(300, 200), rgba(1, 0.5, 0.5, 1)
local draw, centered = video.draw_rect, video.draw_rect_centered
loops = {
  point = function(n) for i = 1, n do draw(t, 0, P) end end,
  rect = function(n) for i = 1, n do draw(t, 0, D) end end,
  rotation = function(n) for i = 1, n do draw(t, 0, P, 0.5) end end,
  source = function(n) for i = 1, n do draw(t, 0, S, D) end end,
  colour = function(n) for i = 1, n do draw(t, 0, P, T) end end,
  rotation_colour = function(n) for i = 1, n do draw(t, 0, P, 0.5, T) end end,
  source_rotation = function(n) for i = 1, n do draw(t, 0, S, D, 0.5) end end,
  source_colour = function(n) for i = 1, n do draw(t, 0, S, D, T) end end,
  source_rotation_colour = function(n) for i = 1, n do draw(t, 0, S, D, 0.5, T) end end,
  centered = function(n) for i = 1, n do centered(t, 0, C) end end,
  centered_all = function(n) for i = 1, n do centered(t, 0, S, C, 0.5, 2, T) end end,
}
)";

constexpr int CALLS = 2000;

lua_State* _state() {
    static lua_State* l = nullptr;
    if (l)
        return l;
    if (!xvfb_env::start_display()) {
        fprintf(stderr, "sn_video_draw_rect: Xvfb did not start\n");
        exit(1);
    }
    sorna_init();
    l = sorna_lua_state();
    std::string here = __FILE__;
    std::string path = here.substr(0, here.rfind("bench/")) + "examples/demo/sprites/atlas.png";
    lua_pushstring(l, path.c_str());
    lua_setglobal(l, "texture_path");
    if (luaL_dostring(l, SETUP) != 0) {
        fprintf(stderr, "sn_video_draw_rect: %s\n", lua_tostring(l, -1));
        exit(1);
    }
    return l;
}

double _time_loop(lua_State* l, const char* form) {
    lua_getglobal(l, "loops");
    lua_getfield(l, -1, form);
    lua_pushinteger(l, CALLS);
    auto start = std::chrono::steady_clock::now();
    lua_call(l, 1, 0);
    auto end = std::chrono::steady_clock::now();
    lua_pop(l, 1);
    video_present();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void _side_by_side(benchmark::State& state, const char* form) {
    lua_State* l = _state();
    double form_ns = 0, point_ns = 0;
    for (auto _ : state) {
        form_ns += _time_loop(l, form);
        point_ns += _time_loop(l, "point");
    }
    double calls = static_cast<double>(state.iterations()) * CALLS;
    state.counters["form_ns"] = form_ns / calls;
    state.counters["point_ns"] = point_ns / calls;
    state.counters["form/point"] = form_ns / point_ns;
}

#define FORM(name) \
    void BM_##name(benchmark::State& state) { _side_by_side(state, #name); } \
    BENCHMARK(BM_##name)

FORM(rect);
FORM(rotation);
FORM(source);
FORM(colour);
FORM(rotation_colour);
FORM(source_rotation);
FORM(source_colour);
FORM(source_rotation_colour);
FORM(centered);
FORM(centered_all);

}  // namespace
