#define MEM_FILE "src\\sorna\\sn_keyval"

#include "sorna/sn_keyval.h"

#include <cstring>

#include "keyval.h"

namespace {

// Keys and values are C texts in the store: a zero byte would cut them short.
const char* _check_text(lua_State* l, int index) {
    // Lua counts the whole string while strlen stops at the first zero byte: "ab\0c" gives 4
    // against 2, and the mismatch raises the error.
    size_t len;
    const char* s = luaL_checklstring(l, index, &len);
    if (strlen(s) != len)
        luaL_error(l, "keyval texts cannot hold zero bytes");
    return s;
}

// A number, or a string that reads as one.
bool _is_numeric(lua_State* l, int index) {
    // "10" therefore goes through the float functions, while "10px" is handled as text.
    int type = lua_type(l, index);
    return type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(l, index));
}

int sn_keyval_init(lua_State* l) {
    keyval_init(luaL_checklstring(l, 1, nullptr));
    return 0;
}

int sn_keyval_close(lua_State*) {
    keyval_close();
    return 0;
}

// A missing key gives back the default string itself, zero bytes included.
void _push_text_or_default(lua_State* l, const char* text) {
    if (text == lua_tostring(l, 2))
        lua_pushvalue(l, 2);
    else
        lua_pushstring(l, text);
}

// keyval.get(key, default): the default's kind decides what comes back.
int sn_keyval_get(lua_State* l) {
    const char* key = _check_text(l, 1);
    if (_is_numeric(l, 2))
        lua_pushnumber(l, keyval_get_float(key, lua_tonumber(l, 2)));
    else if (lua_type(l, 2) == LUA_TBOOLEAN)
        lua_pushboolean(l, keyval_get_bool(key, lua_toboolean(l, 2)));
    else if (lua_type(l, 2) == LUA_TSTRING)
        _push_text_or_default(l, keyval_get(key, lua_tostring(l, 2)));
    else
        return luaL_error(l, "bad keyval.get default value type");
    return 1;
}

// A nil or missing value ends in the error branch, so a key cannot be removed by setting it to
// nil.
int sn_keyval_set(lua_State* l) {
    const char* key = _check_text(l, 1);
    if (_is_numeric(l, 2))
        keyval_set_float(key, lua_tonumber(l, 2));
    else if (lua_type(l, 2) == LUA_TBOOLEAN)
        keyval_set_bool(key, lua_toboolean(l, 2));
    else if (lua_type(l, 2) == LUA_TSTRING)
        keyval_set(key, _check_text(l, 2));
    else
        return luaL_error(l, "bad keyval.set value type");
    return 0;
}

int sn_keyval_flush(lua_State*) {
    keyval_flush();
    return 0;
}

int sn_keyval_gc(lua_State*) {
    keyval_gc();
    return 0;
}

int sn_keyval_wipe(lua_State*) {
    keyval_wipe();
    return 0;
}

const luaL_Reg keyval_fns[] = {
    {"init", sn_keyval_init},
    {"close", sn_keyval_close},
    {"get", sn_keyval_get},
    {"set", sn_keyval_set},
    {"flush", sn_keyval_flush},
    {"gc", sn_keyval_gc},
    {"wipe", sn_keyval_wipe},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_keyval(lua_State* l) {
    sorna_register_table(l, "keyval", keyval_fns);
    return 0;
}
