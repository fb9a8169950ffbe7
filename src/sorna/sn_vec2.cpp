// Gives scripts a two-component vector with arithmetic operators and geometry functions. Arguments
// are unpacked from Lua tables into doubles, computed on, and pushed as a new table, so operands
// are never modified. Engine code enters through the push, read and check functions, where
// components read from Lua narrow to float. sorna_open_vec2 must run before vectors are pushed,
// because it creates the metatable they carry.
#define MEM_FILE "src\\sorna\\sn_vec2"

#include "sorna/sn_vec2.h"

#include <cmath>

#include "sorna/sn_value.h"

namespace {

// Registry reference set by sorna_open_vec2; it has meaning only in the registry of the state that
// created it.
int vec2_mt_ref = LUA_NOREF;

struct V2 {
    double x, y;
};

// Goes by shape, not metatable, so a plain {5, 6} works wherever a vec2 does. Entries that are not
// numbers read as 0.
V2 _arg(lua_State* l, int index, const char* fname) {
    luaL_checktype(l, index, LUA_TTABLE);
    sorna_argcheck(l, lua_objlen(l, index) == 2, SORNA_BADARG, fname);
    return V2{sorna_value_number_at(l, index, 1), sorna_value_number_at(l, index, 2)};
}

int sn_vec2(lua_State* l) {
    switch (lua_gettop(l)) {
    case 0:
        sorna_vec2_push(l, 0.0, 0.0);
        return 1;
    case 1:
        luaL_checktype(l, 1, LUA_TTABLE);
        // Copies without a length check: {7} becomes (7, 0), and entries past the second are
        // ignored.
        sorna_vec2_push(l, sorna_value_number_at(l, 1, 1), sorna_value_number_at(l, 1, 2));
        return 1;
    case 2:
        sorna_vec2_push(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2));
        return 1;
    default:
        return sorna_error(l, SORNA_NARGS, "vec2");
    }
}

int sn_dot(lua_State* l) {
    V2 a = _arg(l, 1, "dot");
    V2 b = _arg(l, 2, "dot");
    lua_pushnumber(l, a.x * b.x + a.y * b.y);
    return 1;
}

int sn_length(lua_State* l) {
    V2 v = _arg(l, 1, "length");
    lua_pushnumber(l, std::sqrt(v.x * v.x + v.y * v.y));
    return 1;
}

int sn_length_sq(lua_State* l) {
    V2 v = _arg(l, 1, "length_sq");
    lua_pushnumber(l, v.x * v.x + v.y * v.y);
    return 1;
}

int sn_normalize(lua_State* l) {
    V2 v = _arg(l, 1, "normalize");
    double len = std::sqrt(v.x * v.x + v.y * v.y);
    sorna_vec2_push(l, v.x / len, v.y / len);
    return 1;
}

int sn_rotate(lua_State* l) {
    V2 v = _arg(l, 1, "rotate");
    double angle = luaL_checknumber(l, 2);
    double s = std::sin(angle), c = std::cos(angle);
    // The angle is in radians and positive angles turn x towards y: (1, 0) rotated by pi/2 gives
    // (0, 1), up to rounding.
    sorna_vec2_push(l, v.x * c - v.y * s, v.x * s + v.y * c);
    return 1;
}

int sn_vec2_add(lua_State* l) {
    V2 a = _arg(l, 1, "vec2.__add");
    V2 b = _arg(l, 2, "vec2.__add");
    sorna_vec2_push(l, a.x + b.x, a.y + b.y);
    return 1;
}

int sn_vec2_sub(lua_State* l) {
    V2 a = _arg(l, 1, "vec2.__sub");
    V2 b = _arg(l, 2, "vec2.__sub");
    sorna_vec2_push(l, a.x - b.x, a.y - b.y);
    return 1;
}

int sn_vec2_mul(lua_State* l) {
    V2 a = _arg(l, 1, "vec2.__mul");
    // The number must be the right operand. For 2 * v Lua passes 2 first, and _arg raises an error
    // because it is not a table.
    double k = luaL_checknumber(l, 2);
    sorna_vec2_push(l, a.x * k, a.y * k);
    return 1;
}

int sn_vec2_div(lua_State* l) {
    V2 a = _arg(l, 1, "vec2.__div");
    double k = luaL_checknumber(l, 2);
    sorna_vec2_push(l, a.x / k, a.y / k);
    return 1;
}

int sn_vec2_unm(lua_State* l) {
    V2 a = _arg(l, 1, "vec2.__unm");
    sorna_vec2_push(l, -a.x, -a.y);
    return 1;
}

// Checks only for a table, so one of another length still prints, with missing components shown as
// 0.
int sn_vec2_tostring(lua_State* l) {
    luaL_checktype(l, 1, LUA_TTABLE);
    double v[2] = {sorna_value_number_at(l, 1, 1), sorna_value_number_at(l, 1, 2)};
    return sorna_value_push_text(l, "vec2", v, 2);
}

int sn_vec2_index(lua_State* l) { return sorna_value_index(l, "xy"); }

int sn_vec2_newindex(lua_State* l) { return sorna_value_newindex(l, "xy"); }

const luaL_Reg vec2_globals[] = {
    {"vec2", sn_vec2},           {"dot", sn_dot},             {"length", sn_length},
    {"length_sq", sn_length_sq}, {"normalize", sn_normalize}, {"rotate", sn_rotate},
    {nullptr, nullptr},
};

const luaL_Reg vec2_methods[] = {
    {"__add", sn_vec2_add},
    {"__sub", sn_vec2_sub},
    {"__mul", sn_vec2_mul},
    {"__div", sn_vec2_div},
    {"__unm", sn_vec2_unm},
    {"__tostring", sn_vec2_tostring},
    {"__index", sn_vec2_index},
    {"__newindex", sn_vec2_newindex},
    {nullptr, nullptr},
};

}  // namespace

extern "C" void sorna_vec2_push(lua_State* l, double x, double y) {
    const double v[2] = {x, y};
    sorna_value_push_array(l, vec2_mt_ref, v, 2);
}

extern "C" bool sorna_vec2_read(lua_State* l, int index, Vector2* out) {
    // Reading into a local array first keeps out unchanged on failure.
    float v[2];
    if (!sorna_value_read_array(l, index, 2, v))
        return false;
    *out = Vector2{v[0], v[1]};
    return true;
}

extern "C" Vector2 sorna_vec2_check(lua_State* l, int index, const char* fname) {
    V2 v = _arg(l, index, fname);
    return Vector2{static_cast<float>(v.x), static_cast<float>(v.y)};
}

extern "C" int sorna_open_vec2(lua_State* l) {
    // The metatable comes before the globals, so a vector built through them finds a valid
    // reference.
    vec2_mt_ref = sorna_value_new_mt(l, "_vec2.mt", vec2_methods);
    sorna_register_globals(l, vec2_globals);
    return 0;
}
