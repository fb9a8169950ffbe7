// Builds and reads script values stored as Lua arrays, with the metatable fetched from the
// registry by integer reference. Field names are never stored in the array: a key such as "x" is
// absent from it, so Lua falls back to the metamethods, which turn the key into a slot and access
// that slot raw.
#define MEM_FILE "src\\sorna\\sn_value"

#include "sorna/sn_value.h"

#include <cstdio>
#include <cstring>

namespace {

// The array slot for the key at index 2, or 0.
int _slot(lua_State* l, const char* initials) {
    // Tested by type because lua_tostring would convert a number key in place.
    if (lua_type(l, 2) != LUA_TSTRING)
        return 0;
    char c = lua_tostring(l, 2)[0];
    // With "ltrb", "left" gives 1 and "bottom" gives 4. An empty key is excluded first, since
    // strchr would match the terminator and yield a slot past the last field.
    const char* at = c ? strchr(initials, c) : nullptr;
    return at ? static_cast<int>(at - initials) + 1 : 0;
}

}  // namespace

extern "C" int sorna_value_new_mt(lua_State* l, const char* name, const luaL_Reg* methods) {
    luaL_newmetatable(l, name);
    luaL_register(l, nullptr, methods);
    // luaL_ref pops the metatable, leaving the stack balanced.
    return luaL_ref(l, LUA_REGISTRYINDEX);
}

extern "C" void sorna_value_push_array(lua_State* l, int mt_ref, const double* v, int n) {
    lua_createtable(l, n, 0);
    for (int i = 0; i < n; ++i) {
        lua_pushnumber(l, v[i]);
        lua_rawseti(l, -2, i + 1);
    }
    lua_rawgeti(l, LUA_REGISTRYINDEX, mt_ref);
    lua_setmetatable(l, -2);
}

extern "C" double sorna_value_number_at(lua_State* l, int table, int i) {
    lua_rawgeti(l, table, i);
    double v = lua_tonumber(l, -1);
    lua_pop(l, 1);
    return v;
}

extern "C" bool sorna_value_read_array(lua_State* l, int index, int n, float* out) {
    if (!lua_istable(l, index) || lua_objlen(l, index) != static_cast<size_t>(n))
        return false;
    // With three stack entries, -1 becomes 3; pseudo-indices stay unchanged.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(l) + index + 1 : index;
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(sorna_value_number_at(l, index, i + 1));
    return true;
}

extern "C" int sorna_value_push_text(lua_State* l, const char* kind, const double* v, int n) {
    char text[256];
    int len = snprintf(text, sizeof(text), "%s(", kind);
    for (int i = 0; i < n; ++i)
        len += snprintf(text + len, sizeof(text) - len, i ? ", " LUA_NUMBER_FMT : LUA_NUMBER_FMT, v[i]);
    snprintf(text + len, sizeof(text) - len, ")");
    lua_pushstring(l, text);
    return 1;
}

// The metamethods can be reached through getmetatable and called with
// anything: the value must be a table before its slots are touched.
extern "C" int sorna_value_index(lua_State* l, const char* initials) {
    luaL_checktype(l, 1, LUA_TTABLE);
    int slot = _slot(l, initials);
    if (slot)
        lua_rawgeti(l, 1, slot);
    else
        lua_pushnil(l);
    return 1;
}

extern "C" int sorna_value_newindex(lua_State* l, const char* initials) {
    luaL_checktype(l, 1, LUA_TTABLE);
    int slot = _slot(l, initials);
    if (slot) {
        lua_pushvalue(l, 3);
        // The raw write bypasses __newindex, so it cannot recurse.
        lua_rawseti(l, 1, slot);
    }
    return 0;
}
