// Gives scripts their tables of system functions and constants. Keys, characters, buttons and pads
// named by a script go through `_check_` helpers, which raise a Lua error on a bad argument and
// then do not return; the functions push what the engine answers and return how many values they
// pushed. Shake, foreground and background events go the other way: a script function is stored as
// a callback, and a C trampoline calls it. When a script state is opened, the callbacks are
// cleared first, and a table is registered before constants are added to it.
#define MEM_FILE "src\\sorna\\sn_system"

#include "sorna/sn_system.h"

#include "sorna/sn_gui.h"
#include "sorna/sn_particles.h"
#include "sorna/sn_sound.h"
#include "sorna/sn_tilemap.h"
#include "sorna/sn_vec2.h"
#include "sorna/sn_video.h"
#include "sorna/sorna.h"
#include "sys_gfx_sdl.h"
#include "sys_misc_sdl.h"
#include "sys_pad_sdl.h"

namespace {

// ---- time ----

int sn_time_ms_current(lua_State* l) {
    lua_pushnumber(l, time_ms_current());
    return 1;
}

int sn_time_ms(lua_State* l) {
    lua_pushnumber(l, time_ms());
    return 1;
}

int sn_time_s(lua_State* l) {
    // Divided in double precision, unlike time_s().
    lua_pushnumber(l, static_cast<double>(time_ms()) / 1000.0);
    return 1;
}

int sn_time_dt(lua_State* l) {
    lua_pushnumber(l, time_delta());
    return 1;
}

int sn_time_fps(lua_State* l) {
    lua_pushinteger(l, time_fps());
    return 1;
}

// The null pair marks the end of a luaL_Reg list, so new entries go before it.
const luaL_Reg time_fns[] = {
    {"ms_current", sn_time_ms_current},
    {"ms", sn_time_ms},
    {"s", sn_time_s},
    {"dt", sn_time_dt},
    {"fps", sn_time_fps},
    {nullptr, nullptr},
};

// ---- key, char, mouse ----

// A key is one of the eight abstract numbers or an SDL key name. Without a
// window no key has a name yet: a name then reads as not held.
struct KeyArg {
    // Chooses the family of calls: true sends `code` to the keysym_ functions, false to the key_
    // ones. The code means nothing without it.
    bool named;
    uint32_t code;
};

KeyArg _check_key(lua_State* l) {
    // Tests the exact type, because lua_isstring also accepts numbers: 3 is taken as an abstract
    // key, while "3" is looked up as a key name.
    if (lua_type(l, 1) == LUA_TSTRING) {
        uint32_t sym = keysym_from_name(lua_tostring(l, 1));
        if (!sym && video_is_open())
            luaL_error(l, "bad key");
        return KeyArg{true, sym};
    }
    lua_Integer k = luaL_checkinteger(l, 1);
    // Checked while still signed and before the cast, which would turn -1 into 4294967295.
    if (k < 0 || k >= KEY_COUNT)
        luaL_error(l, "bad key");
    return KeyArg{false, static_cast<uint32_t>(k)};
}

int sn_key_pressed(lua_State* l) {
    KeyArg k = _check_key(l);
    lua_pushboolean(l, k.named ? keysym_pressed(k.code) : key_pressed(k.code));
    return 1;
}

int sn_key_down(lua_State* l) {
    KeyArg k = _check_key(l);
    lua_pushboolean(l, k.named ? keysym_down(k.code) : key_down(k.code));
    return 1;
}

int sn_key_up(lua_State* l) {
    KeyArg k = _check_key(l);
    lua_pushboolean(l, k.named ? keysym_up(k.code) : key_up(k.code));
    return 1;
}

int sn_key_text(lua_State* l) {
    lua_pushstring(l, text_typed());
    return 1;
}

char _check_char(lua_State* l) {
    switch (lua_type(l, 1)) {
    case LUA_TNUMBER:
        // Keeps the low eight bits, so any number is accepted: 321 becomes 65, the same as "A".
        return static_cast<char>(static_cast<uint32_t>(lua_tointeger(l, 1)) & 0xFF);
    case LUA_TSTRING: {
        size_t len;
        const char* s = lua_tolstring(l, 1, &len);
        // The length is in bytes, so a character that takes several bytes in UTF-8 is refused. An
        // empty string passes and gives the zero character.
        if (len > 1)
            luaL_error(l, "bad char");
        return len ? s[0] : '\0';
    }
    default:
        luaL_error(l, "bad argument");
        // Not reached, since luaL_error leaves by a jump; the compiler still wants a value.
        return '\0';
    }
}

int sn_char_pressed(lua_State* l) {
    lua_pushboolean(l, char_pressed(_check_char(l)));
    return 1;
}

int sn_char_down(lua_State* l) {
    lua_pushboolean(l, char_down(_check_char(l)));
    return 1;
}

int sn_char_up(lua_State* l) {
    lua_pushboolean(l, char_up(_check_char(l)));
    return 1;
}

uint32_t _check_button(lua_State* l) {
    lua_Integer b = luaL_checkinteger(l, 1);
    // A single range test, which relies on the button constants running without a gap from primary
    // to middle.
    if (b < MOUSE_PRIMARY || b > MOUSE_MIDDLE)
        luaL_error(l, "bad mouse button");
    return static_cast<uint32_t>(b);
}

int sn_mouse_pressed(lua_State* l) {
    lua_pushboolean(l, mouse_pressed(_check_button(l)));
    return 1;
}

int sn_mouse_down(lua_State* l) {
    lua_pushboolean(l, mouse_down(_check_button(l)));
    return 1;
}

int sn_mouse_up(lua_State* l) {
    lua_pushboolean(l, mouse_up(_check_button(l)));
    return 1;
}

const Edges* _check_extra_button(lua_State* l) {
    lua_Integer b = luaL_checkinteger(l, 1);
    // Scripts number these buttons 1 and 2, the engine 0 and 1: button 2 asks for mouse_extra(1).
    // A number out of range and a null answer end in the same error, so callers can use the result
    // unchecked.
    const Edges* e = b >= 1 && b <= 2 ? mouse_extra(static_cast<uint32_t>(b - 1)) : nullptr;
    if (!e)
        luaL_error(l, "bad mouse button");
    return e;
}

int sn_mouse_extra_pressed(lua_State* l) {
    // `pressed` reads the lasting state in `held`, while `down` and `up` read the changes in
    // `went_down` and `went_up`.
    lua_pushboolean(l, _check_extra_button(l)->held);
    return 1;
}

int sn_mouse_extra_down(lua_State* l) {
    lua_pushboolean(l, _check_extra_button(l)->went_down);
    return 1;
}

int sn_mouse_extra_up(lua_State* l) {
    lua_pushboolean(l, _check_extra_button(l)->went_up);
    return 1;
}

int sn_mouse_wheel(lua_State* l) {
    lua_pushinteger(l, mouse_wheel());
    return 1;
}

int sn_mouse_pos(lua_State* l) {
    uint32_t x, y;
    mouse_pos(&x, &y);
    sorna_vec2_push(l, x, y);
    return 1;
}

const luaL_Reg key_fns[] = {
    {"pressed", sn_key_pressed},
    {"down", sn_key_down},
    {"up", sn_key_up},
    {"text", sn_key_text},
    {nullptr, nullptr},
};

const luaL_Reg char_fns[] = {
    {"pressed", sn_char_pressed},
    {"down", sn_char_down},
    {"up", sn_char_up},
    {nullptr, nullptr},
};

const luaL_Reg mouse_fns[] = {
    {"pressed", sn_mouse_pressed},
    {"down", sn_mouse_down},
    {"up", sn_mouse_up},
    {"pos", sn_mouse_pos},
    {"wheel", sn_mouse_wheel},
    {"extra_pressed", sn_mouse_extra_pressed},
    {"extra_down", sn_mouse_extra_down},
    {"extra_up", sn_mouse_extra_up},
    {nullptr, nullptr},
};

// ---- touch, txtinput ----

int sn_touch_count(lua_State* l) {
    lua_pushinteger(l, touches_count());
    return 1;
}

int sn_touch_get(lua_State* l) {
    // Unsigned, so a negative index is past the count too.
    uint32_t i = static_cast<uint32_t>(luaL_checkinteger(l, 1));
    const Touch* t = touches_get();
    // Indices start at 0, so with two touches 0 and 1 are valid and 2 gives nil. An index past the
    // end is no error, which lets a script probe for touches.
    if (!t || i >= touches_count()) {
        lua_pushnil(l);
        return 1;
    }
    t += i;
    // A new table on each call: a script may keep or change it without touching the engine's list.
    // Each value is pushed on top of it, which is why the table is at -2 for lua_setfield.
    lua_createtable(l, 0, 3);
    sorna_vec2_push(l, t->pos.x, t->pos.y);
    lua_setfield(l, -2, "pos");
    sorna_vec2_push(l, t->hit_pos.x, t->hit_pos.y);
    lua_setfield(l, -2, "hit_pos");
    lua_pushnumber(l, t->hit_time);
    lua_setfield(l, -2, "hit_time");
    return 1;
}

const luaL_Reg touch_fns[] = {
    {"count", sn_touch_count},
    {"get", sn_touch_get},
    {nullptr, nullptr},
};

// Only the end mark: `txtinput` is registered as a table without functions.
const luaL_Reg no_fns[] = {{nullptr, nullptr}};

// ---- orientation ----

int sn_orientation_current(lua_State* l) {
    lua_pushinteger(l, orientation_current());
    return 1;
}

int sn_orientation_did_change(lua_State* l) {
    uint32_t o;
    float a, b;
    // Scripts get a single nil when nothing changed, otherwise three values, so testing the first
    // result is enough.
    if (!orientation_change(&o, &a, &b)) {
        lua_pushnil(l);
        return 1;
    }
    lua_pushinteger(l, o);
    lua_pushnumber(l, a);
    lua_pushnumber(l, b);
    return 3;
}

int sn_orientation_angle(lua_State* l) {
    switch (luaL_checkinteger(l, 1)) {
    case ORIENTATION_LANDSCAPE_LEFT:
        // Angles are in radians: half a turn here, then none, three quarters of a turn and a
        // quarter.
        lua_pushnumber(l, 3.141592653);
        return 1;
    case ORIENTATION_LANDSCAPE_RIGHT:
        lua_pushnumber(l, 0.0);
        return 1;
    case ORIENTATION_PORTRAIT:
        lua_pushnumber(l, 4.7123889795);
        return 1;
    case ORIENTATION_PORTRAIT_UPSIDE_DOWN:
        lua_pushnumber(l, 1.5707963265);
        return 1;
    default:
        return luaL_error(l, "unknown orientation");
    }
}

int sn_orientation_basis(lua_State* l) {
    // Two vectors of length one for each orientation, the second being the first with (x, y) made
    // (-y, x): portrait has (0, 1), which gives (-1, 0). A new row must keep this, or the two no
    // longer form a turned pair of axes.
    static const struct {
        lua_Integer o;
        double x0, y0, x1, y1;
    } bases[] = {
        {ORIENTATION_LANDSCAPE_LEFT, -1, 0, 0, -1},
        {ORIENTATION_LANDSCAPE_RIGHT, 1, 0, 0, 1},
        {ORIENTATION_PORTRAIT, 0, 1, -1, 0},
        {ORIENTATION_PORTRAIT_UPSIDE_DOWN, 0, -1, 1, 0},
    };
    lua_Integer o = luaL_checkinteger(l, 1);
    for (const auto& b : bases) {
        if (b.o == o) {
            sorna_vec2_push(l, b.x0, b.y0);
            sorna_vec2_push(l, b.x1, b.y1);
            return 2;
        }
    }
    return luaL_error(l, "unknown orientation");
}

const luaL_Reg orientation_fns[] = {
    {"current", sn_orientation_current},
    {"did_change", sn_orientation_did_change},
    {"angle", sn_orientation_angle},
    {"basis", sn_orientation_basis},
    {nullptr, nullptr},
};

// ---- pad ----

uint32_t _check_pad(lua_State* l) {
    lua_Integer p = luaL_checkinteger(l, 1);
    // Pads count from 0, and passing this test says only that the number is in range, not that a
    // pad is connected.
    if (p < 0 || p >= PAD_MAX)
        luaL_error(l, "bad pad");
    return static_cast<uint32_t>(p);
}

const Edges* _check_pad_button(lua_State* l) {
    uint32_t p = _check_pad(l);
    lua_Integer b = luaL_checkinteger(l, 2);
    // The range test must come before the cast and the call. As with the extra mouse buttons, null
    // raises the same error, so callers may read the fields at once.
    const Edges* e = b >= 0 && b < PAD_BUTTONS ? pad_button(p, static_cast<uint32_t>(b)) : nullptr;
    if (!e)
        luaL_error(l, "bad pad button");
    return e;
}

int sn_pad_count(lua_State* l) {
    lua_pushinteger(l, pad_count());
    return 1;
}

int sn_pad_name(lua_State* l) {
    const char* name = pad_name(_check_pad(l));
    if (name)
        lua_pushstring(l, name);
    else
        lua_pushnil(l);
    return 1;
}

int sn_pad_pressed(lua_State* l) {
    lua_pushboolean(l, _check_pad_button(l)->held);
    return 1;
}

int sn_pad_down(lua_State* l) {
    lua_pushboolean(l, _check_pad_button(l)->went_down);
    return 1;
}

int sn_pad_up(lua_State* l) {
    lua_pushboolean(l, _check_pad_button(l)->went_up);
    return 1;
}

int sn_pad_axis(lua_State* l) {
    uint32_t p = _check_pad(l);
    lua_Integer a = luaL_checkinteger(l, 2);
    if (a < 0 || a >= PAD_AXES)
        luaL_error(l, "bad pad axis");
    lua_pushnumber(l, pad_axis(p, static_cast<uint32_t>(a)));
    return 1;
}

int sn_pad_hat(lua_State* l) {
    uint32_t p = _check_pad(l);
    lua_Integer h = luaL_checkinteger(l, 2);
    if (h < 0 || h >= PAD_HATS)
        luaL_error(l, "bad pad hat");
    int32_t x, y;
    pad_hat(p, static_cast<uint32_t>(h), &x, &y);
    lua_pushinteger(l, x);
    lua_pushinteger(l, y);
    return 2;
}

int sn_pad_dead_zone(lua_State* l) {
    // Both a setter and a getter: no argument or nil leaves the value alone. The result is read
    // back from the pad module, so after a change it is the value now in force.
    if (!lua_isnoneornil(l, 1))
        pad_set_dead_zone(luaL_checknumber(l, 1));
    lua_pushnumber(l, pad_dead_zone());
    return 1;
}

const luaL_Reg pad_fns[] = {
    {"count", sn_pad_count}, {"name", sn_pad_name}, {"pressed", sn_pad_pressed},
    {"down", sn_pad_down},   {"up", sn_pad_up},     {"axis", sn_pad_axis},
    {"hat", sn_pad_hat},     {"dead_zone", sn_pad_dead_zone}, {nullptr, nullptr},
};

// ---- acceleration, runstate ----

SornaCallback cb_shake;
SornaCallback cb_foreground;
SornaCallback cb_background;

void _call_back(const SornaCallback* cb) {
    // Pushes the function only when one is set, so an event without a callback leaves the stack as
    // it was. The call goes to the Lua state stored with the callback, as the trampolines receive
    // none.
    if (sorna_callback_push(cb))
        lua_call(cb->l, 0, 0);
}

// The C hooks pass no argument that could tell the callbacks apart, so each one needs its own
// trampoline bound to its global.
void _shake_cb() { _call_back(&cb_shake); }
void _foreground_cb() { _call_back(&cb_foreground); }
void _background_cb() { _call_back(&cb_background); }

// Stores the argument as the callback and hands the C hook its trampoline
// (or null when cleared).
void _set_hook(lua_State* l, SornaCallback* cb, void (*hook)(RunStateFunc), RunStateFunc trampoline) {
    // Stored first, because the next line asks the callback itself whether it is now set. Clearing
    // it also unhooks the trampoline.
    sorna_callback_set(l, 1, cb);
    hook(sorna_callback_is_set(cb) ? trampoline : nullptr);
}

int sn_acceleration_shake_callback(lua_State* l) {
    _set_hook(l, &cb_shake, acc_shake_cb, _shake_cb);
    return 0;
}

int sn_runstate_background_callback(lua_State* l) {
    _set_hook(l, &cb_background, runstate_background_cb, _background_cb);
    return 0;
}

int sn_runstate_foreground_callback(lua_State* l) {
    _set_hook(l, &cb_foreground, runstate_foreground_cb, _foreground_cb);
    return 0;
}

const luaL_Reg acceleration_fns[] = {
    {"shake_callback", sn_acceleration_shake_callback},
    {nullptr, nullptr},
};

const luaL_Reg runstate_fns[] = {
    {"background_callback", sn_runstate_background_callback},
    {"foreground_callback", sn_runstate_foreground_callback},
    {nullptr, nullptr},
};

void _set_constants(lua_State* l, const char* table, const char* const* names, const int* values, int n) {
    // The table must already be a global, or lua_setfield below would have nothing to write to.
    // Both arrays need at least `n` entries, paired by position.
    lua_getglobal(l, table);
    for (int i = 0; i < n; ++i) {
        lua_pushinteger(l, values[i]);
        lua_setfield(l, -2, names[i]);
    }
    lua_pop(l, 1);
}

}  // namespace

extern "C" int sorna_open_system(lua_State* l) {
    // A new script state: callbacks of an earlier one are gone.
    cb_shake = cb_foreground = cb_background = SornaCallback{};

    // The open calls for other modules are made here too, all on the same Lua state.
    sorna_register_table(l, "time", time_fns);
    sorna_open_tex(l);
    sorna_open_font(l);
    sorna_open_video(l);
    sorna_open_sound(l);

    sorna_register_table(l, "key", key_fns);
    sorna_register_table(l, "char", char_fns);
    sorna_register_table(l, "mouse", mouse_fns);
    sorna_register_table(l, "touch", touch_fns);
    sorna_register_table(l, "txtinput", no_fns);

    // The underscore keeps the direction constants off the functions in the same table: a constant
    // named "up" or "down" would replace `key.up` or `key.down`, as the constants are set after
    // the functions.
    static const char* const key_names[] = {"_up", "_down", "_left", "_right", "a", "b", "pause", "quit"};
    static const int key_values[] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_A, KEY_B, KEY_PAUSE, KEY_QUIT};
    // The count is written by hand, so a new key needs an entry in both arrays and a higher number
    // here.
    _set_constants(l, "key", key_names, key_values, 8);
    static const char* const button_names[] = {"primary", "secondary", "middle"};
    static const int button_values[] = {MOUSE_PRIMARY, MOUSE_SECONDARY, MOUSE_MIDDLE};
    _set_constants(l, "mouse", button_names, button_values, 3);

    sorna_register_table(l, "orientation", orientation_fns);
    // The second name is spelt "landscale" in the scripts' interface.
    static const char* const orientation_names[] = {"landscape_left", "landscale_right", "portrait",
                                                    "portrait_upside_down"};
    static const int orientation_values[] = {ORIENTATION_LANDSCAPE_LEFT, ORIENTATION_LANDSCAPE_RIGHT,
                                             ORIENTATION_PORTRAIT, ORIENTATION_PORTRAIT_UPSIDE_DOWN};
    // Names and values are matched by position only; swapping two entries in one array would give
    // scripts the wrong orientation without any error.
    _set_constants(l, "orientation", orientation_names, orientation_values, 4);

    sorna_register_table(l, "acceleration", acceleration_fns);
    sorna_register_table(l, "runstate", runstate_fns);
    sorna_register_table(l, "pad", pad_fns);
    sorna_open_gui(l);
    sorna_open_particles(l);
    sorna_open_tilemap(l);
    // No results for Lua: the tables are reached through their global names.
    return 0;
}
