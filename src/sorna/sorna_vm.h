/* The Lua VM the script layer is built against, chosen when the build is
   configured (TREVAN_LUA=luajit or lua51): its headers, its name, the
   signature of the bytecode it loads, what it opens beside the standard
   libraries and how the profiler's hook sees it. Both speak the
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
/* After luaL_openlibs (which opened `bit` already): the compiler gets room
   for the traces of a large game, 2000 traces, 8000 instructions per
   recording and 16 MB of machine code (the defaults, 1000, 4000 and 512 KB,
   leave a big game's hot code interpreted once they are used up). */
static inline void sorna_vm_setup(lua_State* l) {
    lua_getglobal(l, "require");
    lua_pushstring(l, "jit.opt");
    lua_call(l, 1, 1);
    lua_getfield(l, -1, "start");
    lua_pushstring(l, "maxtrace=2000");
    lua_pushstring(l, "maxrecord=8000");
    lua_pushstring(l, "maxmcode=16384");
    lua_call(l, 3, 0);
    lua_pop(l, 1);
}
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
/* After luaL_openlibs: opens `bit`. */
static inline void sorna_vm_setup(lua_State* l) {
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
