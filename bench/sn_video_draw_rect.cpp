// The cost of each argument form of video.draw_rect (and two of
// video.draw_rect_centered) called from Lua, side by side with
// video.draw_rect of a point destination, the simplest form. Each benchmark
// times a loop of the form and a loop of the point form in the same run and
// reports ns per call for each and their ratio (form / point). The batches
// are presented between loops, outside the timing. A window on a private
// Xvfb display provides the GL context.
#define MEM_FILE "bench\\sn_video_draw_rect"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sorna/sorna.h"
#include "sys_gfx_sdl.h"

namespace {

pid_t xvfb_pid;

void _stop_xvfb() {
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
    }
}

bool _start_display() {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        char fd_text[16];
        snprintf(fd_text, sizeof(fd_text), "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    xvfb_pid = pid;
    atexit(_stop_xvfb);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}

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
    if (!_start_display()) {
        fprintf(stderr, "sn_video_draw_rect: Xvfb did not start\n");
        exit(1);
    }
    sorna_init();
    l = sorna_lua_state();
    std::string here = __FILE__;
    std::string path = here.substr(0, here.rfind("bench/")) + "examples/demo/sprites/ship.png";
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
