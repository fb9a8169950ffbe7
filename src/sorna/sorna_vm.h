/* The Lua VM the script layer is built against, chosen when the build is
   configured (TREVAN_LUA=luajit or lua51): its headers, its name, the
   signature of the bytecode it loads and how `bit` is opened. Both speak the
   Lua 5.1 C API; nothing else in the script layer tells them apart. */
#ifndef TREVAN_SORNA_VM_H
#define TREVAN_SORNA_VM_H

#ifdef __cplusplus
extern "C" {
#endif

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#if TREVAN_LUAJIT
#include <luajit.h>
#define SORNA_VM_NAME "LuaJIT"
/* What `luajit -b` writes. */
#define SORNA_VM_BYTECODE_SIGNATURE "\033LJ"
/* luaL_openlibs already opened `bit`. */
static inline void sorna_vm_open_bit(lua_State* l) { (void)l; }
#else
#include <lua-bitop.h>
#define SORNA_VM_NAME "Lua 5.1"
/* What `luac5.1` writes (LUA_SIGNATURE). */
#define SORNA_VM_BYTECODE_SIGNATURE "\033Lua"
static inline void sorna_vm_open_bit(lua_State* l) {
    lua_pushcfunction(l, luaopen_bit);
    lua_pushstring(l, "bit");
    lua_call(l, 1, 0);
}
#endif

#ifdef __cplusplus
}
#endif

#endif
