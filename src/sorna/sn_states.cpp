#define MEM_FILE "src\\sorna\\sn_states"

#include "sorna/sn_states.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geometry.h"
#include "image.h"
#include "memory.h"
#include "sorna/sorna.h"
#include "sys_gfx_sdl.h"
#include "sys_misc_sdl.h"
#include "utils.h"

#include <SDL.h>

namespace {

constexpr uint32_t MSV0_MAGIC = 0x3056534D;

enum Hook { H_INIT, H_CLOSE, H_PREENTER, H_ENTER, H_LEAVE, H_POSTLEAVE, H_SAVE, H_LOAD, H_UPDATE, H_RENDER };

const char* const hook_names[] = {"init",      "close", "preenter", "enter",  "leave",
                                  "postleave", "save",  "load",     "update", "render"};

struct CState {
    const char* name;
    StateDesc desc;
};

// A string handed to or returned by a state: the bytes may hold zeros.
struct Blob {
    char* data;
    size_t len;
};

char state_names[STATES_MAX_NAMES][STATES_NAME_MAX + 1];
uint32_t n_state_names;
CState c_states[STATES_MAX_NAMES];
uint32_t n_c_states;
int32_t state_stack[STATES_MAX_STACK];
uint32_t state_stack_size;
float states_enter_t[STATES_MAX_NAMES];
float states_acc_t[STATES_MAX_NAMES];
int32_t states_from, states_to;
float states_transition_t;
int32_t top_index;
bool breakout;
void (*pre_render_cb)(void);
SornaCallback prerender_script;
// The `states` table made by the opener, held in the registry so that a
// script reassigning the global cannot pull it away from the loop.
int states_table_ref = LUA_NOREF;

const char* stack_full_msg = "States stack is full!";
const char* too_many_msg = "Too many states registered!";
const char* name_too_long_msg = "State name is too long!";

lua_State* _l() { return sorna_lua_state(); }

float _now() { return time_s(); }

int32_t _names_find(const char* name, size_t len) {
    if (len > STATES_NAME_MAX)
        return -1;
    for (uint32_t i = 0; i < n_state_names; ++i)
        if (strlen(state_names[i]) == len && memcmp(state_names[i], name, len) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t _names_find(const char* name) { return _names_find(name, strlen(name)); }

int32_t _top() { return state_stack[state_stack_size - 1]; }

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

bool _call_c_state(const StateDesc& d, Hook hook, float t, const Blob* data, Blob* result) {
    switch (hook) {
    case H_UPDATE:
        return d.update ? d.update() : true;
    case H_RENDER:
        return d.render ? d.render(t) : true;
    case H_SAVE:
        result->data = d.save ? d.save() : nullptr;
        result->len = result->data ? strlen(result->data) : 0;
        return true;
    case H_LOAD:
        if (d.load)
            d.load(data->data);
        return true;
    default: {
        void (*const fns[])(void) = {d.init, d.close, d.preenter, d.enter, d.leave, d.postleave};
        if (fns[hook])
            fns[hook]();
        return true;
    }
    }
}

// Calls one hook of a state. `t` is passed to render, `data` to load; a
// save's string lands in `result`. Missing hooks count as true.
bool _call_state_func(int32_t index, Hook hook, float t = 0.0f, const Blob* data = nullptr,
                      Blob* result = nullptr) {
    const char* name = state_names[index];
    if (const CState* c = _c_state(name))
        return _call_c_state(c->desc, hook, t, data, result);

    lua_State* l = _l();
    int top = lua_gettop(l);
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
        LOG_ERROR("Unable to call state func %s.%s! No such state.", name, hook_names[hook]);
    lua_getfield(l, -1, hook_names[hook]);
    if (!lua_isfunction(l, -1)) {
        lua_settop(l, top);
        return true;
    }
    int nargs = 0;
    if (hook == H_RENDER) {
        lua_pushnumber(l, t);
        nargs = 1;
    } else if (hook == H_LOAD) {
        lua_pushlstring(l, data->data, data->len);
        nargs = 1;
    }
    lua_call(l, nargs, 1);
    if (hook == H_SAVE && result) {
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
    lua_settop(l, top);
    return r;
}

void _leave_top(int32_t f) {
    states_acc_t[f] += _now() - states_enter_t[f];
}

void _begin_transition(int32_t from, int32_t to) {
    states_from = from;
    states_to = to;
    states_transition_t = _now();
}

// The stack checks come first, in the callers: these never overflow.
void _states_push(int32_t i) {
    if (state_stack_size == 0) {
        state_stack[state_stack_size++] = i;
        _call_state_func(i, H_PREENTER);
        return;
    }
    int32_t f = _top();
    _call_state_func(f, H_LEAVE);
    _leave_top(f);
    state_stack[state_stack_size++] = i;
    _call_state_func(i, H_PREENTER);
    _begin_transition(f, i);
}

void _state_pop() {
    int32_t f = _top();
    _call_state_func(f, H_LEAVE);
    _leave_top(f);
    state_stack_size--;
    if (state_stack_size == 0) {
        LOG_WARNING("Stack was just emptied");
        return;
    }
    _begin_transition(f, _top());
    _call_state_func(_top(), H_PREENTER);
}

void _states_replace(int32_t i) {
    int32_t f = _top();
    _call_state_func(f, H_LEAVE);
    _call_state_func(i, H_PREENTER);
    _leave_top(f);
    state_stack[state_stack_size - 1] = i;
    _begin_transition(f, i);
}

float _get_transition_len() {
    lua_State* l = _l();
    if (!_push_states_table(l))
        return 0.0f;
    lua_getfield(l, -1, "transition_len");
    float len = lua_type(l, -1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(l, -1)) : 0.0f;
    lua_pop(l, 2);
    return len;
}

void _set_transition_len(float seconds) {
    lua_State* l = _l();
    if (!_push_states_table(l))
        return;
    lua_pushnumber(l, seconds);
    lua_setfield(l, -2, "transition_len");
    lua_pop(l, 1);
}

// Adds a name to the registry; returns null or the reason it cannot.
const char* _register_name(const char* name, size_t len) {
    if (len > STATES_NAME_MAX)
        return name_too_long_msg;
    if (n_state_names >= STATES_MAX_NAMES)
        return too_many_msg;
    memcpy(state_names[n_state_names], name, len);
    state_names[n_state_names][len] = '\0';
    n_state_names++;
    return nullptr;
}

int32_t _c_find(const char* name) {
    int32_t i = _names_find(name);
    if (i < 0)
        LOG_ERROR("No such state! (%s)", name);
    return i;
}

void _prerender_script() {
    if (sorna_callback_push(&prerender_script))
        lua_call(prerender_script.l, 0, 0);
}

// ---- Save files ----

void _put_u32(char*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t _get_u32(const unsigned char* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// The whole image goes to a fresh file beside `path`, which replaces the old
// one only once it is completely on disk.
void _write_replacing(const char* path, const char* bytes, size_t size) {
    size_t tmp_len = strlen(path) + 32;
    char* tmp = static_cast<char*>(MEM_ALLOC(tmp_len));
    snprintf(tmp, tmp_len, "%s.%ld.tmp", path, static_cast<long>(getpid()));
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        mem_free(tmp);
        LOG_ERROR("Unable to open file %s for writing", path);
    }
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, bytes + done, size - done);
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp, path) == 0;
    if (!ok)
        remove(tmp);
    mem_free(tmp);
    if (!ok)
        LOG_ERROR("File writing error");
}

bool _read_at(FILE* f, uint32_t pos, void* dest, uint32_t size) {
    return fseek(f, static_cast<long>(pos), SEEK_SET) == 0 && fread(dest, 1, size, f) == size;
}

// ---- Screenshot test hook ----
// TREVAN_SCREENSHOT="<file.png>:<frame>[,<file.png>:<frame>...]" writes the
// window's pixels after the given frame numbers (1 = the first presented
// frame) have been presented by the loop.

struct Shot {
    char path[256];
    uint32_t frame;
};
Shot shots[8];
uint32_t n_shots;

void _parse_shots() {
    n_shots = 0;
    const char* request = getenv("TREVAN_SCREENSHOT");
    while (request && *request && n_shots < 8) {
        const char* end = strchr(request, ',');
        size_t len = end ? static_cast<size_t>(end - request) : strlen(request);
        const char* colon = static_cast<const char*>(memrchr(request, ':', len));
        if (colon && static_cast<size_t>(colon - request) < sizeof(shots[0].path)) {
            Shot& s = shots[n_shots++];
            memcpy(s.path, request, static_cast<size_t>(colon - request));
            s.path[colon - request] = '\0';
            s.frame = static_cast<uint32_t>(strtoul(colon + 1, nullptr, 10));
        }
        request = end ? end + 1 : nullptr;
    }
}

void _take_due_shots() {
    if (!n_shots)
        return;
    SDL_Surface* screen = SDL_GetVideoSurface();
    if (!screen)
        return;
    uint32_t frame = video_get_frame();
    for (uint32_t i = 0; i < n_shots; ++i) {
        if (shots[i].frame != frame)
            continue;
        uint32_t w = static_cast<uint32_t>(screen->w), h = static_cast<uint32_t>(screen->h);
        uint8_t* pixels = static_cast<uint8_t*>(MEM_ALLOC(size_t{w} * h * 4));
        video_read_pixels(0, 0, w, h, pixels);
        image_write_png(shots[i].path, w, h, pixels);
        mem_free(pixels);
    }
}

void _present() {
    if (pre_render_cb)
        pre_render_cb();
    video_present();
    _take_due_shots();
}

// ---- Script functions ----

int sn_states_time(lua_State* l) {
    int n = lua_gettop(l);
    if (n > 1)
        return sorna_error(l, SORNA_BADARGS_SHORT, "states.time");
    if (n == 0) {
        lua_pushnumber(l, sorna_state_time(nullptr));
        return 1;
    }
    size_t len;
    const char* name = luaL_checklstring(l, 1, &len);
    lua_pushnumber(l, _names_find(name, len) < 0 ? 0.0 : sorna_state_time(name));
    return 1;
}

int sn_states_register(lua_State* l) {
    size_t len;
    const char* name = luaL_checklstring(l, 1, &len);
    if (strlen(name) != len)
        return luaL_error(l, "%s", name_too_long_msg);
    if (len > STATES_NAME_MAX)
        return luaL_error(l, "%s", name_too_long_msg);
    if (n_state_names >= STATES_MAX_NAMES)
        return luaL_error(l, "%s", too_many_msg);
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
    int32_t i = _names_find(name, len);
    if (i < 0)
        luaL_error(l, "No such state!");
    return i;
}

int sn_states_push(lua_State* l) {
    int32_t i = _check_name(l);
    if (state_stack_size >= STATES_MAX_STACK)
        return luaL_error(l, "%s", stack_full_msg);
    _states_push(i);
    return 0;
}

int sn_states_pop(lua_State* l) {
    if (state_stack_size == 0)
        return luaL_error(l, "States stack is already empty!");
    _state_pop();
    return 0;
}

int sn_states_replace(lua_State* l) {
    int32_t i = _check_name(l);
    if (state_stack_size == 0)
        return luaL_error(l, "Trying to replace the top of empty stack!");
    _states_replace(i);
    return 0;
}

int sn_states_prerender_callback(lua_State* l) {
    sorna_callback_set(l, 1, &prerender_script);
    pre_render_cb = sorna_callback_is_set(&prerender_script) ? _prerender_script : nullptr;
    return 0;
}

int sn_states_size(lua_State* l) {
    lua_pushinteger(l, state_stack_size);
    return 1;
}

int sn_states_top(lua_State* l) {
    if (state_stack_size == 0)
        return 0;
    lua_pushstring(l, state_names[_top()]);
    return 1;
}

int sn_states_at(lua_State* l) {
    lua_Integer i = luaL_checkinteger(l, 1);
    if (i < 0 || i >= static_cast<lua_Integer>(state_stack_size))
        return 0;
    lua_pushstring(l, state_names[state_stack[state_stack_size - 1 - i]]);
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

extern "C" int sorna_open_states(lua_State* l) {
    luaL_register(l, "states", states_fns);
    lua_pushnumber(l, 0.0);
    lua_setfield(l, -2, "transition_len");
    states_table_ref = luaL_ref(l, LUA_REGISTRYINDEX);
    return 0;
}

extern "C" void sn_states_init(void) {
    n_c_states = 0;
    n_state_names = 0;
    state_stack_size = 0;
    memset(states_enter_t, 0, sizeof(states_enter_t));
    memset(states_acc_t, 0, sizeof(states_acc_t));
    states_from = states_to = 0;
    breakout = false;
}

extern "C" void sn_states_close(lua_State* l) {
    (void)l;
    if (state_stack_size)
        LOG_WARNING("Closing states subsystem with non-empty stack.");
    // The script state goes away next: nothing may call into it.
    pre_render_cb = nullptr;
    prerender_script = SornaCallback{};
    states_table_ref = LUA_NOREF;
}

extern "C" int sn_states_run(lua_State* l) {
    (void)l;
    sorna_states_start();
    while (sorna_states_step()) {
    }
    sorna_states_end();
    return 0;
}

extern "C" void sorna_states_register(const char* name, const StateDesc* desc) {
    if (const char* why = _register_name(name, strlen(name)))
        LOG_ERROR("%s (%s)", why, name);
    c_states[n_c_states].name = name;
    c_states[n_c_states].desc = *desc;
    n_c_states++;
}

extern "C" void sorna_states_push(const char* name) {
    int32_t i = _c_find(name);
    if (state_stack_size >= STATES_MAX_STACK)
        LOG_ERROR("%s", stack_full_msg);
    _states_push(i);
}

extern "C" void sorna_states_replace(const char* name) {
    int32_t i = _c_find(name);
    if (state_stack_size == 0)
        LOG_ERROR("Trying to replace the top of empty stack!");
    _states_replace(i);
}

extern "C" void sorna_states_pop(void) {
    if (state_stack_size == 0)
        LOG_ERROR("States stack is already empty!");
    _state_pop();
}

extern "C" void sorna_states_set_transition_len(float seconds) { _set_transition_len(seconds); }

extern "C" float sorna_states_transition_len(void) { return _get_transition_len(); }

extern "C" void sorna_states_save(const char* path) {
    // Every state's string is collected before anything is written: a save
    // hook that fails must not cost the previous file.
    Blob saved[STATES_MAX_STACK] = {};
    size_t size = 8;
    for (uint32_t i = 0; i < state_stack_size; ++i) {
        _call_state_func(state_stack[i], H_SAVE, 0.0f, nullptr, &saved[i]);
        size += 8 + strlen(state_names[state_stack[i]]) + saved[i].len;
    }
    char* bytes = static_cast<char*>(MEM_ALLOC(size));
    char* p = bytes;
    _put_u32(p, MSV0_MAGIC);
    _put_u32(p, state_stack_size);
    for (uint32_t i = 0; i < state_stack_size; ++i) {
        const char* name = state_names[state_stack[i]];
        uint32_t name_len = static_cast<uint32_t>(strlen(name));
        _put_u32(p, name_len);
        memcpy(p, name, name_len);
        p += name_len;
        _put_u32(p, static_cast<uint32_t>(saved[i].len));
        if (saved[i].len)
            memcpy(p, saved[i].data, saved[i].len);
        p += saved[i].len;
        mem_free(saved[i].data);
    }
    _write_replacing(path, bytes, size);
    mem_free(bytes);
}

extern "C" bool sorna_states_load(const char* path) {
    if (!file_exists(path))
        return false;
    FILE* f = file_open(path);
    uint32_t size = static_cast<uint32_t>(file_size(f));
    unsigned char head[8];
    if (size < 4 || !_read_at(f, 0, head, 4) || _get_u32(head) != MSV0_MAGIC) {
        file_close(f);
        return false;
    }

    // Everything the file records is checked before the stack changes.
    const char* damage = nullptr;
    uint32_t count = 0;
    int32_t indices[STATES_MAX_STACK];
    uint32_t data_pos[STATES_MAX_STACK], data_len[STATES_MAX_STACK];
    if (size < 8 || !_read_at(f, 4, head + 4, 4)) {
        damage = "truncated";
    } else {
        count = _get_u32(head + 4);
        if (count > STATES_MAX_STACK - state_stack_size)
            damage = "more states than the stack has room for";
    }
    uint32_t pos = 8;
    for (uint32_t i = 0; !damage && i < count; ++i) {
        unsigned char len_bytes[4];
        char name[STATES_NAME_MAX];
        if (size - pos < 4 || !_read_at(f, pos, len_bytes, 4)) {
            damage = "truncated";
            break;
        }
        uint32_t name_len = _get_u32(len_bytes);
        pos += 4;
        if (name_len > STATES_NAME_MAX) {
            damage = "state name too long";
            break;
        }
        if (size - pos < name_len || !_read_at(f, pos, name, name_len)) {
            damage = "truncated";
            break;
        }
        pos += name_len;
        indices[i] = _names_find(name, name_len);
        if (indices[i] < 0) {
            damage = "unknown state";
            break;
        }
        if (size - pos < 4 || !_read_at(f, pos, len_bytes, 4)) {
            damage = "truncated";
            break;
        }
        pos += 4;
        data_len[i] = _get_u32(len_bytes);
        if (data_len[i] > size - pos) {
            damage = "truncated";
            break;
        }
        data_pos[i] = pos;
        pos += data_len[i];
    }
    if (damage || count == 0) {
        if (damage)
            LOG_WARNING("Unable to load states from %s: %s", path, damage);
        file_close(f);
        return false;
    }

    for (uint32_t i = 0; i < count; ++i) {
        Blob data{static_cast<char*>(MEM_ALLOC(size_t{data_len[i]} + 1)), data_len[i]};
        bool read = _read_at(f, data_pos[i], data.data, data_len[i]);
        data.data[data.len] = '\0';
        if (!read) {
            mem_free(data.data);
            file_close(f);
            LOG_ERROR("File reading error. Unexpected EOF?");
        }
        // A load hook may have pushed states of its own.
        if (state_stack_size >= STATES_MAX_STACK)
            LOG_ERROR("%s", stack_full_msg);
        state_stack[state_stack_size++] = indices[i];
        _call_state_func(indices[i], H_LOAD, 0.0f, &data);
        mem_free(data.data);
    }
    file_close(f);
    return true;
}

extern "C" void sorna_states_start(void) {
    _parse_shots();
    if (state_stack_size == 0) {
        LOG_WARNING("Entering main loop with empty state stack");
        return;
    }
    states_from = states_to = _top();
    for (uint32_t i = 0; i < n_state_names; ++i)
        _call_state_func(static_cast<int32_t>(i), H_INIT);
    top_index = _top();
    states_enter_t[top_index] = _now();
    _call_state_func(top_index, H_PREENTER);
    _call_state_func(top_index, H_ENTER);
    breakout = false;
}

extern "C" bool sorna_states_step(void) {
    if (states_from == states_to) {
        if (state_stack_size) {
            top_index = _top();
            if (!_call_state_func(top_index, H_UPDATE)) {
                breakout = true;
            } else if (state_stack_size) {
                breakout = !_call_state_func(top_index, H_RENDER, 0.0f);
                _present();
            }
        }
    } else {
        float now = _now();
        float len = _get_transition_len();
        int32_t f = states_from, g = states_to;
        // A transition also ends at once when more than a second of it remains.
        if (states_transition_t + len > now + 1.0f || states_transition_t > now || len <= 0.0f ||
            now >= states_transition_t + len) {
            states_enter_t[g] = now;
            _call_state_func(f, H_POSTLEAVE);
            _call_state_func(g, H_ENTER);
            states_from = g;
        } else {
            float t = (now - states_transition_t) / len;
            float c = clamp(0.00001f, 0.9999f, t);
            _call_state_func(f, H_RENDER, c);
            _call_state_func(g, H_RENDER, c - 1.0f);
            _present();
        }
    }

    if (!system_update()) {
        breakout = true;
        return false;
    }
    if (breakout)
        return false;
    return state_stack_size != 0 || states_from != states_to;
}

extern "C" void sorna_states_end(void) {
    if (state_stack_size) {
        top_index = _top();
        _call_state_func(top_index, H_LEAVE);
        _call_state_func(top_index, H_POSTLEAVE);
    }
    for (uint32_t i = 0; i < n_state_names; ++i)
        _call_state_func(static_cast<int32_t>(i), H_CLOSE);
}

extern "C" float sorna_state_time(const char* name) {
    int32_t i;
    if (name) {
        i = _c_find(name);
    } else {
        if (state_stack_size == 0)
            return 0.0f;
        i = _top();
    }
    if (state_stack_size && i == _top())
        return _now() - states_enter_t[i] + states_acc_t[i];
    return states_acc_t[i];
}

extern "C" void sorna_states_prerender_cb(void (*fn)(void)) {
    sorna_callback_clear(&prerender_script);
    pre_render_cb = fn;
}

extern "C" void sorna_states_app_suspend(void) {
    if (state_stack_size)
        sorna_states_save("states.db");
}
