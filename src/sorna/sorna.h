/* Script host: the one Lua state of the process, the registration of every
   script module, and the conventions those modules share (registration,
   handles, argument errors, callbacks). */
#ifndef TREVAN_SORNA_H
#define TREVAN_SORNA_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

/* ---- The host ---- */

void sorna_init(void);
/* Creates the state, opens the standard libraries, `bit` and every engine
   module in their fixed order. */
void sorna_init_ex(bool pooled);
/* Keeps the command line for sorna_run_ex (which builds the `argv` global). */
void sorna_params(int32_t argc, const char** argv);
/* Runs a main script (its precompiled ".lc" twin when present), with
   package.path set to the script's folder. Errors are logged, not fatal. */
int sorna_run_ex(const char* path);
int sorna_run(const char* path);
void sorna_states_postinit(void);
void sorna_states_init(const char* path);
void sorna_states_close(void);
int sorna_states_run(const char* path);
void sorna_close(void);

/* Calls the global script function `name`, unprotected. Each format
   character takes one argument: 'd'/'u' int, 'f' double, 's' C string.
   Returns the function's result as a number (0 when it is not one). */
double sorna_call(const char* name, const char* format, ...);
/* Incremental collection for at most about `ms` milliseconds. */
void sorna_gc(uint32_t ms);
void sorna_full_gc(void);
/* Runs a C opener on the host's state, so C code can add its own module. */
int sorna_register(lua_CFunction opener);
lua_State* sorna_lua_state(void);
int sorna_panic(lua_State* l);

/* ---- Conventions for script modules ---- */

/* Registration. A module with a function table: creates (or extends) the
   global table `name` and pops it. Value-type modules instead set each
   function as its own global. */
void sorna_register_table(lua_State* l, const char* name, const luaL_Reg* funcs);
void sorna_register_globals(lua_State* l, const luaL_Reg* funcs);
/* Creates an empty handle metatable under its registry name (no methods, no
   finaliser: collecting a handle frees nothing). */
void sorna_new_handle_mt(lua_State* l, const char* mt_name);

/* Handles. A userdata block of `size` bytes with the named metatable. */
void* sorna_new_udata(lua_State* l, size_t size, const char* mt_name);
/* A 4-byte engine handle. Checking raises Lua's standard argument error for a
   value of the wrong kind. */
void sorna_push_handle(lua_State* l, const char* mt_name, uint32_t handle);
uint32_t sorna_check_handle(lua_State* l, int index, const char* mt_name);
/* A pointer to an engine object. Free functions take it with
   sorna_take_ptr, which nulls the block (null when it was already freed);
   every other use goes through sorna_check_ptr, which raises
   "freed handle passed to <fname>" for a nulled block. */
void sorna_push_ptr(lua_State* l, const char* mt_name, void* p);
void* sorna_check_ptr(lua_State* l, int index, const char* mt_name, const char* fname);
void* sorna_take_ptr(lua_State* l, int index, const char* mt_name);

/* Argument errors, each completed with the script-visible function name
   ("font.rect", "vec2"). They raise and never return. */
int sorna_error_nargs(lua_State* l, const char* fname);     /* "wrong number of arguments provided to " */
int sorna_error_badarg(lua_State* l, const char* fname);    /* "bad argument provided to " */
int sorna_error_badargs(lua_State* l, const char* fname);   /* "bad arguments to " */
int sorna_error_badargs_short(lua_State* l, const char* fname); /* "bad args to " */
/* The argument count, or the wrong-number error when it is outside
   [min_args, max_args]. */
int sorna_check_nargs(lua_State* l, int min_args, int max_args, const char* fname);

static inline float sorna_check_float(lua_State* l, int index) {
    return (float)luaL_checknumber(l, index);
}

/* Callbacks. A zeroed record holds no callback. */
typedef struct {
    lua_State* l;
    int ref; /* registry reference; <= 0 when none */
} SornaCallback;

/* Stores the value at `index`: a function replaces the callback, nil clears
   it, anything else raises "wrong callback type". */
void sorna_callback_set(lua_State* l, int index, SornaCallback* cb);
/* Pushes the callback's function on cb->l; false (nothing pushed) when none.
   The caller pushes the arguments and uses lua_call (unprotected). */
bool sorna_callback_push(const SornaCallback* cb);
bool sorna_callback_is_set(const SornaCallback* cb);
/* Releases the reference (one-shot callbacks, after their call). */
void sorna_callback_clear(SornaCallback* cb);

#ifdef __cplusplus
}
#endif

#endif
