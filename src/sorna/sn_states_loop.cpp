// Drives a game from loading its script to shutdown: the script and `game_init` run first, then
// start, repeated steps and end, then `game_close`. The parts share the global `states`, and hooks
// may change its stack, so a step checks the size again after input and after update. A stop
// request travels through `states.breakout`, which a step turns into a false result.
#define MEM_FILE "src\\sorna\\sn_states_loop"

// The main loop: a game's script runs, then frames (update and render of the
// top state, or both states of a transition) until one says stop.

#include "geometry.h"
#include "screenshot.h"
#include "sorna/sn_devmode.h"
#include "sorna/sn_states_stack.h"
#include "sorna/sorna.h"
#include "sys_gfx_sdl.h"
#include "sys_misc_sdl.h"
#include "utils.h"

namespace {

// An index into `states.names`, not a stack position. A step takes it once, so render goes to the
// state that was updated even when update changed the stack.
int32_t top_index;

bool _hook(int32_t index, StateHook hook, float t = 0.0f) { return states_call(index, hook, t, nullptr, nullptr); }

// update and render keep the game going by returning true; one that
// returned nothing most likely forgot to, which is said once.
bool _hook_to_go_on(int32_t index, StateHook hook, float t = 0.0f) {
    static bool warned;
    bool r = _hook(index, hook, t);
    // Must be asked right after the hook, since the next script hook replaces the answer. An
    // explicit false ends the game without the warning.
    if (!r && !warned && states_last_result_nil()) {
        warned = true;
        LOG_WARNING("state '%s': %s returned nil; the game ends", states.names[index],
                    hook == STATE_UPDATE ? "update" : "render");
    }
    return r;
}

void _present() {
    states_prerender();
    video_present();
    if (screenshot_after_present())
        states.breakout = true;
}

void _call_global_if_function(const char* name) {
    lua_State* l = sorna_lua_state();
    lua_getglobal(l, name);
    if (lua_isfunction(l, -1))
        lua_call(l, 0, 0);
    else
        lua_pop(l, 1);
}

}  // namespace

extern "C" int sn_states_run(lua_State* l) {
    (void)l;
    sorna_states_start();
    while (sorna_states_step() && !devmode_frame()) {
    }
    sorna_states_end();
    return 0;
}

extern "C" void sorna_states_start(void) {
    screenshot_requests_init();
    if (states.size == 0) {
        LOG_WARNING("Entering main loop with empty state stack");
        return;
    }
    states.from = states.to = states_top();
    for (uint32_t i = 0; i < states.n_names; ++i)
        _hook(static_cast<int32_t>(i), STATE_INIT);
    // Init hooks run without the stack lock, so the top may differ from the one read above.
    top_index = states_top();
    states.enter_t[top_index] = states_now();
    _hook(top_index, STATE_PREENTER);
    _hook(top_index, STATE_ENTER);
    states.breakout = false;
}

extern "C" bool sorna_states_step(void) {
    if (states.from == states.to) {
        states_dispatch_input();
        if (states.size) {
            top_index = states_top();
            if (!_hook_to_go_on(top_index, STATE_UPDATE)) {
                states.breakout = true;
            } else if (states.size) {
                states.breakout = !_hook_to_go_on(top_index, STATE_RENDER, 0.0f);
                // Comes after the render result is stored: a screenshot may set `breakout` here,
                // and that assignment would wipe it.
                _present();
            }
        }
    } else {
        double now = states_now();
        double len = states_transition_len();
        int32_t f = states.from, g = states.to;
        // A transition also ends at once when more than a second of it remains.
        if (states.transition_t + len > now + 1.0 || states.transition_t > now || len <= 0.0 ||
            now >= states.transition_t + len) {
            // The new state's time on top counts from the end of the transition. This step draws
            // nothing.
            states.enter_t[g] = now;
            _hook(f, STATE_POSTLEAVE);
            _hook(g, STATE_ENTER);
            states.from = g;
        } else {
            // For a transition begun at 10.0 and 0.5 long, a time of 10.2 gives c = 0.4: the
            // leaving state renders with 0.4, the coming one with -0.6. The clamp keeps both off
            // 0, the value of a plain render.
            float c = clamp(0.00001f, 0.9999f, static_cast<float>((now - states.transition_t) / len));
            _hook(f, STATE_RENDER, c);
            _hook(g, STATE_RENDER, c - 1.0f);
            _present();
        }
    }

    if (!system_update()) {
        states.breakout = true;
        return false;
    }
    if (states.breakout)
        return false;
    // An empty stack ends the loop, unless a transition still has to finish.
    return states.size != 0 || states.from != states.to;
}

extern "C" void sorna_states_end(void) {
    if (states.size) {
        top_index = states_top();
        _hook(top_index, STATE_LEAVE);
        _hook(top_index, STATE_POSTLEAVE);
    }
    // Close goes to every registered state, whether or not it was ever on the stack.
    for (uint32_t i = 0; i < states.n_names; ++i)
        _hook(static_cast<int32_t>(i), STATE_CLOSE);
}

extern "C" void sorna_states_postinit(void) { _call_global_if_function("game_init"); }

extern "C" void sorna_states_init(const char* path) {
    sorna_run_ex(path);
    sorna_states_postinit();
}

extern "C" void sorna_states_close(void) { _call_global_if_function("game_close"); }

extern "C" int sorna_states_run(const char* path) {
    sorna_states_init(path);
    sn_states_run(sorna_lua_state());
    sorna_states_close();
    return 0;
}
