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
/* Compiled code calls no debug hook: the profiler turns compilation off
   (dropping what was compiled) while its hook is set. */
static inline void sorna_vm_set_compiling(lua_State* l, int on) {
    if (!on)
        luaJIT_setmode(l, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
    luaJIT_setmode(l, 0, LUAJIT_MODE_ENGINE | (on ? LUAJIT_MODE_ON : LUAJIT_MODE_OFF));
}
/* The call event of a tail call comes at the stack level of the frame it
   replaces (the frame is already replaced). Levels (lua_Debug.i_ci) are
   stack slots: they grow with depth but are not consecutive. */
#define SORNA_VM_TAILCALL_AT_CALLER_LEVEL 1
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
/* An interpreter: every call reaches the debug hook. */
static inline void sorna_vm_set_compiling(lua_State* l, int on) {
    (void)l;
    (void)on;
}
/* The call event of a tail call comes one level below its caller (a new
   call frame); after the hook the callee's frame moves down into the
   caller's. Levels (lua_Debug.i_ci) are consecutive call-frame indices. */
#define SORNA_VM_TAILCALL_AT_CALLER_LEVEL 0
#endif

#ifdef __cplusplus
}
#endif

#endif
