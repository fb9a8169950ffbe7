// Script handles are full userdata holding a small raw block, either an index with a serial or a
// pointer, and tagged with a named metatable. Pushing copies the block in, checking copies it out
// and raises if it is marked freed, and taking marks the userdata itself, so every script variable
// that shares it sees the change. sorna_new_handle_mt has to register a metatable name before
// handles are pushed under it.
#define MEM_FILE "src\\sorna\\sn_conventions"

// Registration, handles and argument errors shared by every script module.

#include <cstring>

#include "sorna/sorna.h"

namespace {

// Leaves the userdata on top of the stack. With an unregistered name the metatable is nil, and
// luaL_checkudata will later reject the value.
void* _new_udata(lua_State* l, size_t size, const char* mt_name) {
    void* block = lua_newuserdata(l, size);
    luaL_getmetatable(l, mt_name);
    lua_setmetatable(l, -2);
    return block;
}

struct IndexBlock {
    // Has to stay the first member: sorna_take_handle overwrites just the leading four bytes.
    uint32_t handle;
    uint32_t serial;  // 0 for a handle without one
};

IndexBlock _index_block(lua_State* l, int index, const char* mt_name) {
    IndexBlock b;
    memcpy(&b, luaL_checkudata(l, index, mt_name), sizeof(b));
    return b;
}

}  // namespace

extern "C" void sorna_register_table(lua_State* l, const char* name, const luaL_Reg* funcs) {
    luaL_register(l, name, funcs);
    // luaL_register leaves the table on the stack.
    lua_pop(l, 1);
}

extern "C" void sorna_register_globals(lua_State* l, const luaL_Reg* funcs) {
    for (const luaL_Reg* f = funcs; f->name; ++f) {
        lua_pushcfunction(l, f->func);
        lua_setglobal(l, f->name);
    }
}

/* ---- Handles ---- */

extern "C" void sorna_new_handle_mt(lua_State* l, const char* mt_name) {
    // Pushes a table whether the name is new or already registered, so the pop is unconditional
    // and a repeated call is harmless.
    luaL_newmetatable(l, mt_name);
    lua_pop(l, 1);
}

extern "C" void sorna_push_handle(lua_State* l, const char* mt_name, uint32_t handle) {
    // Serial 0 never counts as live, so these handles have to be checked with sorna_check_handle,
    // not the serial variant.
    sorna_push_serial_handle(l, mt_name, handle, 0);
}

extern "C" void sorna_push_serial_handle(lua_State* l, const char* mt_name, uint32_t handle, uint32_t serial) {
    IndexBlock b = {handle, serial};
    memcpy(_new_udata(l, sizeof(b), mt_name), &b, sizeof(b));
}

extern "C" uint32_t sorna_check_handle(lua_State* l, int index, const char* mt_name, const char* fname) {
    uint32_t handle = _index_block(l, index, mt_name).handle;
    if (handle == SORNA_FREED_HANDLE)
        luaL_error(l, "freed handle passed to %s", fname);
    return handle;
}

// A second take returns false and leaves *handle untouched, so a caller can release a resource
// once and ignore repeats.
extern "C" bool sorna_take_handle(lua_State* l, int index, const char* mt_name, uint32_t* handle) {
    IndexBlock b = _index_block(l, index, mt_name);
    if (b.handle == SORNA_FREED_HANDLE)
        return false;
    const uint32_t freed = SORNA_FREED_HANDLE;
    memcpy(lua_touserdata(l, index), &freed, sizeof(freed));
    *handle = b.handle;
    return true;
}

// Detects reused slots. A handle pushed as 5 with serial 7 stops being live once serial_of(5)
// returns 8. The freed test comes first, so serial_of is not asked about the freed marker.
extern "C" bool sorna_serial_handle_live(lua_State* l, int index, const char* mt_name, SornaSerialOf serial_of) {
    IndexBlock b = _index_block(l, index, mt_name);
    return b.handle != SORNA_FREED_HANDLE && b.serial != 0 && serial_of(b.handle) == b.serial;
}

extern "C" uint32_t sorna_check_serial_handle(lua_State* l, int index, const char* mt_name, const char* fname,
                                              SornaSerialOf serial_of) {
    if (!sorna_serial_handle_live(l, index, mt_name, serial_of))
        luaL_error(l, "freed handle passed to %s", fname);
    return _index_block(l, index, mt_name).handle;
}

extern "C" void sorna_push_ptr(lua_State* l, const char* mt_name, void* p) {
    memcpy(_new_udata(l, sizeof(p), mt_name), &p, sizeof(p));
}

extern "C" void* sorna_check_ptr(lua_State* l, int index, const char* mt_name, const char* fname) {
    void* p;
    memcpy(&p, luaL_checkudata(l, index, mt_name), sizeof(p));
    if (!p)
        luaL_error(l, "freed handle passed to %s", fname);
    return p;
}

// Null is the freed mark for pointers: the first call returns the pointer, later ones return null,
// and sorna_check_ptr raises from then on.
extern "C" void* sorna_take_ptr(lua_State* l, int index, const char* mt_name) {
    void* block = luaL_checkudata(l, index, mt_name);
    void* p;
    memcpy(&p, block, sizeof(p));
    memset(block, 0, sizeof(p));
    return p;
}

/* ---- Arguments ---- */

extern "C" int sorna_error(lua_State* l, SornaArgError kind, const char* fname) {
    // Indexed directly by kind, so the order has to follow SornaArgError.
    static const char* const families[] = {
        "wrong number of arguments provided to %s",
        "bad argument provided to %s",
        "bad arguments to %s",
        "bad args to %s",
    };
    return luaL_error(l, families[kind], fname);
}

extern "C" int sorna_check_nargs(lua_State* l, int min_args, int max_args, const char* fname) {
    // Explicit nils count, so f(1, nil) has two arguments.
    int n = lua_gettop(l);
    sorna_argcheck(l, n >= min_args && n <= max_args, SORNA_NARGS, fname);
    return n;
}

extern "C" int sorna_check_option(lua_State* l, int index, const char* const* names, const char* unknown_msg) {
    size_t len;
    const char* s = luaL_checklstring(l, index, &len);
    // Comparing lengths first stops a string with an embedded zero byte from matching a shorter
    // name. The result is the position in names, which has to end with a null entry.
    for (int i = 0; names[i]; ++i)
        if (strlen(names[i]) == len && memcmp(names[i], s, len) == 0)
            return i;
    return luaL_error(l, "%s", unknown_msg);
}
