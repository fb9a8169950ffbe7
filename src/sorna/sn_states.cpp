// Keeps the registered state names and the stack of running states, and calls the hooks of
// whichever states are involved. A hook call looks the state up by name: a C record runs its
// function pointers, otherwise the hook comes from that name's table in `states.storage`. Script
// functions and C calls check the lock and the stack size themselves, then share the same push,
// pop and replace steps. A failed check raises a Lua error for a script and is fatal for a C
// caller. sn_states_init has to run before any state is registered, since it empties the registry.
#define MEM_FILE "src\\sorna\\sn_states"

// The state registry and stack, the `states` script table and the C calls
// on the stack.

#include <cstring>

#include "memory.h"
#include "sorna/sn_states_stack.h"
#include "sorna/sn_traceback.h"
#include "sorna/sorna.h"
#include "sys_misc_sdl.h"
#include "utils.h"

// The stack holds indices into `names`, and `enter_t` and `acc_t` use the same indices. Time
// therefore belongs to the registered state, not to its place on the stack: a state stacked twice
// has one total. The save file code reads and extends this stack directly.
StateStack states;
const char* const states_stack_full_msg = "States stack is full!";
const char* const states_locked_msg = "States stack cannot change inside a leave, preenter or save hook";

namespace {

// Indexed by StateHook, so the order must match the enum; a hook added in one place only would
// make scripts run the wrong function.
const char* const hook_names[] = {"init",      "close", "preenter", "enter",  "leave",
                                  "postleave", "save",  "load",     "update", "render"};

struct CState {
    const char* name;
    StateDesc desc;
};

// Cannot overflow while each record is added together with a name: the name table has the same
// limit and is checked first.
CState c_states[STATES_MAX_NAMES];
uint32_t n_c_states;
// The single slot for the call before presenting, shared by C and script: whichever sets it last
// replaces the other.
void (*pre_render_cb)(void);
SornaCallback prerender_script;
// The `states` table made by the opener, held in the registry so that a
// script reassigning the global cannot pull it away from the loop.
int states_table_ref = LUA_NOREF;
// Lets a caller tell a script hook that returned nothing from one that returned false, as
// states_call gives false for both.
bool last_result_nil;

const char* too_many_msg = "Too many states registered!";
const char* name_too_long_msg = "State name is too long!";

bool _hook(int32_t index, StateHook hook) { return states_call(index, hook, 0.0f, nullptr, nullptr); }

int32_t _find(const char* name) { return states_find(name, strlen(name)); }

// Pushes the table and returns true, or leaves the Lua stack as it was and returns false. Before
// the opener and after sn_states_close the reference is LUA_NOREF, which reads as nil and so gives
// false.
bool _push_states_table(lua_State* l) {
    lua_rawgeti(l, LUA_REGISTRYINDEX, states_table_ref);
    if (lua_istable(l, -1))
        return true;
    lua_pop(l, 1);
    return false;
}

const CState* _c_state(const char* name) {
    for (uint32_t i = 0; i < n_c_states; ++i)
        if (strcmp(c_states[i].name, name) == 0)
            return &c_states[i];
    return nullptr;
}

// Runs one hook of a C record; a null pointer counts as a hook that succeeded. STATE_SAVE needs a
// non-null `result` and STATE_LOAD a non-null `data`.
bool _call_c_state(const StateDesc& d, StateHook hook, float t, const StateBlob* data, StateBlob* result) {
    switch (hook) {
    case STATE_UPDATE:
        return d.update ? d.update() : true;
    case STATE_RENDER:
        return d.render ? d.render(t) : true;
    case STATE_SAVE:
        result->data = d.save ? d.save() : nullptr;
        // The length stops at the first zero byte, so a C state's saved data has to be text; a
        // script's string keeps its full length.
        result->len = result->data ? strlen(result->data) : 0;
        return true;
    case STATE_LOAD:
        if (d.load)
            d.load(data->data);
        return true;
    default: {
        // Indexed by the hook value, so these six must be the first enum values, in this order.
        void (*const fns[])(void) = {d.init, d.close, d.preenter, d.enter, d.leave, d.postleave};
        if (fns[hook])
            fns[hook]();
        return true;
    }
    }
}

// Banks the time since the state came on top. Entered at 10.0 with 4.0 banked and left at 12.5, it
// holds 6.5.
void _leave_top(int32_t f) {
    states.acc_t[f] += states_now() - states.enter_t[f];
}

void _begin_transition(int32_t from, int32_t to) {
    states.from = from;
    states.to = to;
    states.transition_t = states_now();
}

// The stack checks come first, in the callers: these never overflow.
void _states_push(int32_t i) {
    // The first state has nothing to leave, so it only gets its preenter hook and no transition is
    // recorded.
    if (states.size == 0) {
        states.stack[states.size++] = i;
        _hook(i, STATE_PREENTER);
        return;
    }
    // The old top leaves and banks its time while it is still the top. The new state is already on
    // top when its preenter runs, and the transition clock starts only after that hook returns.
    int32_t f = states_top();
    _hook(f, STATE_LEAVE);
    _leave_top(f);
    states.stack[states.size++] = i;
    _hook(i, STATE_PREENTER);
    _begin_transition(f, i);
}

void _state_pop() {
    int32_t f = states_top();
    _hook(f, STATE_LEAVE);
    _leave_top(f);
    states.size--;
    // With no state left below there is nothing to go to: `from`, `to` and the clock keep their
    // earlier values.
    if (states.size == 0) {
        LOG_WARNING("Stack was just emptied");
        return;
    }
    // Unlike a push, the transition is recorded before the preenter hook, so time spent in that
    // hook counts towards it.
    _begin_transition(f, states_top());
    _hook(states_top(), STATE_PREENTER);
}

// Both hooks run while the old state is still on top, so a states.top() inside the new state's
// preenter names the old one. The stack depth does not change.
void _states_replace(int32_t i) {
    int32_t f = states_top();
    _hook(f, STATE_LEAVE);
    _hook(i, STATE_PREENTER);
    _leave_top(f);
    states.stack[states.size - 1] = i;
    _begin_transition(f, i);
}

void _set_transition_len(float seconds) {
    lua_State* l = sorna_lua_state();
    if (!_push_states_table(l))
        return;
    lua_pushnumber(l, seconds);
    lua_setfield(l, -2, "transition_len");
    lua_pop(l, 1);
}

// Adds a name to the registry; returns null or the reason it cannot.
const char* _register_name(const char* name, size_t len) {
    // A 15 character name is the longest accepted; its terminating zero goes to index 15.
    // Duplicates are not refused: a second entry takes another slot, while lookups keep finding
    // the first.
    if (len > STATES_NAME_MAX)
        return name_too_long_msg;
    if (states.n_names >= STATES_MAX_NAMES)
        return too_many_msg;
    memcpy(states.names[states.n_names], name, len);
    states.names[states.n_names][len] = '\0';
    states.n_names++;
    return nullptr;
}

int32_t _c_find(const char* name) {
    int32_t i = _find(name);
    if (i < 0)
        LOG_ERROR("No such state! (%s)", name);
    return i;
}

void _prerender_script() {
    if (sorna_callback_push(&prerender_script))
        lua_call(prerender_script.l, 0, 0);
}

// ---- Script functions ----

int sn_states_time(lua_State* l) {
    int n = lua_gettop(l);
    if (n > 1)
        return sorna_error(l, SORNA_BADARGS_SHORT, "states.time");
    if (n == 0) {
        lua_pushnumber(l, states.size ? states_time_on_top(states_top()) : 0.0);
        return 1;
    }
    size_t len;
    const char* name = luaL_checklstring(l, 1, &len);
    int32_t i = states_find(name, len);
    lua_pushnumber(l, i < 0 ? 0.0 : states_time_on_top(i));
    return 1;
}

// states.register(name, state) stores the state's table under its name in `states.storage` and
// returns the name. A number as name is converted to a string in place by luaL_checklstring, so
// the storage key matches the registered text.
int sn_states_register(lua_State* l) {
    size_t len;
    const char* name = luaL_checklstring(l, 1, &len);
    // Refuses a name with a zero byte inside: the registry measures names with strlen and would
    // see a shorter one than the storage key.
    if (strlen(name) != len)
        return luaL_error(l, "%s", name_too_long_msg);
    if (len > STATES_NAME_MAX)
        return luaL_error(l, "%s", name_too_long_msg);
    // Repeats the checks of _register_name so that a refused name raises its error before
    // `storage` is touched.
    if (states.n_names >= STATES_MAX_NAMES)
        return luaL_error(l, "%s", too_many_msg);
    // Fixes the layout for the relative indices below; a missing second argument becomes nil.
    lua_settop(l, 2);
    if (!_push_states_table(l))
        return luaL_error(l, "states table is missing");
    lua_getfield(l, -1, "storage");
    if (!lua_istable(l, -1)) {
        lua_pop(l, 1);
        lua_newtable(l);
        lua_pushvalue(l, -1);
        lua_setfield(l, -3, "storage");
    }
    lua_pushvalue(l, 1);
    lua_pushvalue(l, 2);
    lua_settable(l, -3);
    _register_name(name, len);
    lua_pushvalue(l, 1);
    return 1;
}

int32_t _check_name(lua_State* l) {
    size_t len;
    const char* name = luaL_checklstring(l, 1, &len);
    int32_t i = states_find(name, len);
    if (i < 0)
        luaL_error(l, "No such state!");
    return i;
}

int sn_states_push(lua_State* l) {
    int32_t i = _check_name(l);
    if (states.locked_hooks)
        return luaL_error(l, "%s", states_locked_msg);
    if (states.size >= STATES_MAX_STACK)
        return luaL_error(l, "%s", states_stack_full_msg);
    _states_push(i);
    return 0;
}

int sn_states_pop(lua_State* l) {
    if (states.locked_hooks)
        return luaL_error(l, "%s", states_locked_msg);
    if (states.size == 0)
        return luaL_error(l, "States stack is already empty!");
    _state_pop();
    return 0;
}

int sn_states_replace(lua_State* l) {
    int32_t i = _check_name(l);
    if (states.locked_hooks)
        return luaL_error(l, "%s", states_locked_msg);
    if (states.size == 0)
        return luaL_error(l, "Trying to replace the top of empty stack!");
    _states_replace(i);
    return 0;
}

// When the callback ends up unset the slot becomes null, which also drops a callback installed
// from C.
int sn_states_prerender_callback(lua_State* l) {
    sorna_callback_set(l, 1, &prerender_script);
    pre_render_cb = sorna_callback_is_set(&prerender_script) ? _prerender_script : nullptr;
    return 0;
}

int sn_states_size(lua_State* l) {
    lua_pushinteger(l, states.size);
    return 1;
}

int sn_states_top(lua_State* l) {
    if (states.size == 0)
        return 0;
    lua_pushstring(l, states.names[states_top()]);
    return 1;
}

// states.at(i) counts down from the top: with three states, 0 is stack[2] and 2 is stack[0]. An
// index out of range returns no value.
int sn_states_at(lua_State* l) {
    lua_Integer i = luaL_checkinteger(l, 1);
    if (i < 0 || i >= static_cast<lua_Integer>(states.size))
        return 0;
    lua_pushstring(l, states.names[states.stack[states.size - 1 - i]]);
    return 1;
}

int sn_states_save(lua_State* l) {
    sorna_states_save(luaL_checkstring(l, 1));
    return 0;
}

int sn_states_load(lua_State* l) {
    lua_pushboolean(l, sorna_states_load(luaL_checkstring(l, 1)));
    return 1;
}

const luaL_Reg states_fns[] = {
    {"time", sn_states_time},
    {"register", sn_states_register},
    {"push", sn_states_push},
    {"pop", sn_states_pop},
    {"replace", sn_states_replace},
    {"prerender_callback", sn_states_prerender_callback},
    {"size", sn_states_size},
    {"top", sn_states_top},
    {"at", sn_states_at},
    {"save", sn_states_save},
    {"load", sn_states_load},
    {nullptr, nullptr},
};

}  // namespace

// Compares length and bytes, so `name` needs no terminating zero; the save file reader passes a
// bare buffer. Returns the first match or -1.
extern "C" int32_t states_find(const char* name, size_t len) {
    if (len > STATES_NAME_MAX)
        return -1;
    for (uint32_t i = 0; i < states.n_names; ++i)
        if (strlen(states.names[i]) == len && memcmp(states.names[i], name, len) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

// Requires a non-empty stack; callers check the size first.
extern "C" int32_t states_top(void) { return states.stack[states.size - 1]; }

// Pushes the hook function of a script state and returns true. When it returns false, values may
// still lie on the Lua stack, so the caller has to restore the top in either case. A state without
// a table in `storage` is fatal; a table without this hook is normal.
extern "C" bool states_push_script_hook(int32_t index, const char* hook_name) {
    lua_State* l = sorna_lua_state();
    const char* name = states.names[index];
    // A C record wins over a script table of the same name.
    if (_c_state(name))
        return false;
    bool found = _push_states_table(l);
    if (found) {
        lua_getfield(l, -1, "storage");
        found = lua_istable(l, -1);
        if (found) {
            lua_getfield(l, -1, name);
            found = lua_istable(l, -1);
        }
    }
    if (!found)
        LOG_ERROR("Unable to call state func %s.%s! No such state.", name, hook_name);
    lua_getfield(l, -1, hook_name);
    return lua_isfunction(l, -1);
}

// Hooks that run while the stack is being changed or saved hold the stack
// locked: a push, pop or replace from inside them is refused, since the
// operation under way has already read the stack.
extern "C" bool states_call(int32_t index, StateHook hook, float t, const StateBlob* data, StateBlob* result) {
    const char* name = states.names[index];
    const bool locking = hook == STATE_LEAVE || hook == STATE_PREENTER || hook == STATE_SAVE;
    // The old count is put back afterwards, so a hook called from inside a locking one stays
    // locked when it returns.
    const uint32_t locked = states.locked_hooks;
    last_result_nil = false;
    if (const CState* c = _c_state(name)) {
        states.locked_hooks = locked + locking;
        bool r = _call_c_state(c->desc, hook, t, data, result);
        states.locked_hooks = locked;
        return r;
    }

    lua_State* l = sorna_lua_state();
    int top = lua_gettop(l);
    if (!states_push_script_hook(index, hook_names[hook])) {
        lua_settop(l, top);
        // A script state without this hook counts as having succeeded, like a null pointer in a C
        // record.
        return true;
    }
    int nargs = 0;
    if (hook == STATE_RENDER) {
        lua_pushnumber(l, t);
        nargs = 1;
    } else if (hook == STATE_LOAD) {
        lua_pushlstring(l, data->data, data->len);
        nargs = 1;
    }
    if (locking) {
        // Protected only to unlock on the way out: the error goes on as
        // from an unprotected call, its call stack kept by the handler.
        states.locked_hooks = locked + 1;
        // The handler has to sit below the function and its arguments. From an empty Lua stack
        // with no arguments, the function is at 4 and this gives 3; after the insert the function
        // is at 5, and removing the handler leaves the result or error on top.
        int handler = lua_gettop(l) - nargs - 1;
        lua_pushcfunction(l, sorna_traceback_handler);
        lua_insert(l, handler);
        int status = lua_pcall(l, nargs, 1, handler);
        lua_remove(l, handler);
        states.locked_hooks = locked;
        if (status != 0)
            lua_error(l);
    } else {
        lua_call(l, nargs, 1);
    }
    // The string is copied before the Lua stack is cut back, as it may be collected after that.
    // The copy includes the terminating zero and belongs to the caller. Any other type leaves
    // `result` as the caller set it.
    if (hook == STATE_SAVE && result) {
        int type = lua_type(l, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            size_t len;
            const char* s = lua_tolstring(l, -1, &len);
            result->data = static_cast<char*>(MEM_ALLOC(len + 1));
            memcpy(result->data, s, len + 1);
            result->len = len;
        }
    }
    bool r = lua_toboolean(l, -1) != 0;
    last_result_nil = lua_isnil(l, -1);
    lua_settop(l, top);
    return r;
}

extern "C" bool states_last_result_nil(void) { return last_result_nil; }

extern "C" void states_prerender(void) {
    if (pre_render_cb)
        pre_render_cb();
}

// luaL_register leaves the new table on the stack and luaL_ref takes it off, so the stack ends
// level.
extern "C" int sorna_open_states(lua_State* l) {
    luaL_register(l, "states", states_fns);
    lua_pushnumber(l, 0.0);
    lua_setfield(l, -2, "transition_len");
    states_table_ref = luaL_ref(l, LUA_REGISTRYINDEX);
    return 0;
}

extern "C" void sn_states_init(void) {
    n_c_states = 0;
    states.n_names = 0;
    states.size = 0;
    memset(states.enter_t, 0, sizeof(states.enter_t));
    memset(states.acc_t, 0, sizeof(states.acc_t));
    states.from = states.to = 0;
    states.breakout = false;
    states.locked_hooks = 0;
}

extern "C" void sn_states_close(lua_State* l) {
    (void)l;
    if (states.size)
        LOG_WARNING("Closing states subsystem with non-empty stack.");
    // The script state goes away next: nothing may call into it.
    pre_render_cb = nullptr;
    prerender_script = SornaCallback{};
    states_table_ref = LUA_NOREF;
}

extern "C" void sorna_states_register(const char* name, const StateDesc* desc) {
    if (const char* why = _register_name(name, strlen(name)))
        LOG_ERROR("%s (%s)", why, name);
    // Only the pointer to the name is stored, so the string has to outlive the registration; the
    // record is copied.
    c_states[n_c_states].name = name;
    c_states[n_c_states].desc = *desc;
    n_c_states++;
}

extern "C" void sorna_states_push(const char* name) {
    int32_t i = _c_find(name);
    if (states.locked_hooks)
        LOG_ERROR("%s", states_locked_msg);
    if (states.size >= STATES_MAX_STACK)
        LOG_ERROR("%s", states_stack_full_msg);
    _states_push(i);
}

extern "C" void sorna_states_replace(const char* name) {
    int32_t i = _c_find(name);
    if (states.locked_hooks)
        LOG_ERROR("%s", states_locked_msg);
    if (states.size == 0)
        LOG_ERROR("Trying to replace the top of empty stack!");
    _states_replace(i);
}

extern "C" void sorna_states_pop(void) {
    if (states.locked_hooks)
        LOG_ERROR("%s", states_locked_msg);
    if (states.size == 0)
        LOG_ERROR("States stack is already empty!");
    _state_pop();
}

extern "C" void sorna_states_set_transition_len(float seconds) { _set_transition_len(seconds); }

extern "C" float sorna_states_transition_len(void) { return static_cast<float>(states_transition_len()); }

extern "C" double states_now(void) { return time_stamp_ms() / 1000.0; }

// Read afresh on each call, so a script can change the length by assigning states.transition_len.
// Anything but a real number counts as 0, even a string such as "0.5".
extern "C" double states_transition_len(void) {
    lua_State* l = sorna_lua_state();
    if (!_push_states_table(l))
        return 0.0;
    lua_getfield(l, -1, "transition_len");
    double len = lua_type(l, -1) == LUA_TNUMBER ? lua_tonumber(l, -1) : 0.0;
    lua_pop(l, 2);
    return len;
}

// For the top state, adds the running stretch to the banked time: entered at 10.0 with 4.0 banked,
// it gives 6.5 at 12.5. Any other state has only its banked time.
extern "C" double states_time_on_top(int32_t i) {
    if (states.size && i == states_top())
        return states_now() - states.enter_t[i] + states.acc_t[i];
    return states.acc_t[i];
}

extern "C" float sorna_state_time(const char* name) {
    if (name)
        return static_cast<float>(states_time_on_top(_c_find(name)));
    return states.size ? static_cast<float>(states_time_on_top(states_top())) : 0.0f;
}

extern "C" void sorna_states_prerender_cb(void (*fn)(void)) {
    // Releases the script's callback first, since the slot is about to stop pointing at it.
    sorna_callback_clear(&prerender_script);
    pre_render_cb = fn;
}

// With an empty stack nothing is written, so an earlier states.db stays as it was. Otherwise this
// runs the save hook of each state on the stack.
extern "C" void sorna_states_app_suspend(void) {
    if (states.size)
        sorna_states_save("states.db");
}
