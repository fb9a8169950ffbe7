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

#include "sorna/sorna_vm.h"

/* ---- The host ---- */

void sorna_init(void);
/* Creates the state, opens the standard libraries, `bit` and every engine
   module in their fixed order. */
void sorna_init_ex(bool pooled);
/* Keeps the command line for sorna_run_ex (which builds the `argv` global). */
void sorna_params(int32_t argc, const char** argv);
/* Runs a main script (its precompiled ".lc" twin when present), with
   package.path set to the script's folder. Errors are logged, not fatal
   (development mode shows them on its error screen). */
int sorna_run_ex(const char* path);
/* Whether a main script run by sorna_run_ex failed to load or run. */
bool sorna_main_script_failed(void);
int sorna_run(const char* path);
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
/* Reports a script error that nothing caught: the PANIC line and the call
   stack kept by sorna_traceback_handler, to standard error and the log. */
int sorna_panic(lua_State* l);

/* ---- Conventions for script modules ---- */

/* Registration. A module with a function table: creates (or extends) the
   global table `name` and pops it. Value-type modules instead set each
   function as its own global. */
void sorna_register_table(lua_State* l, const char* name, const luaL_Reg* funcs);
void sorna_register_globals(lua_State* l, const luaL_Reg* funcs);

/* Handles. An engine object reaches scripts as a userdata with an empty
   metatable (no methods, no finaliser: collecting a handle frees nothing;
   scripts free objects through the module's `free`). The module that makes
   a kind of handle creates its metatable in its opener and exports the
   push/check pair for that kind; other modules call those.

   Every check raises Lua's standard argument error for a value of another
   kind, and "freed handle passed to <fname>" for a handle the script has
   freed. A free function takes the handle instead: the block is marked
   freed (so the mark survives the engine reusing the slot) and the take
   reports whether it was live, so a second free is detected. */
void sorna_new_handle_mt(lua_State* l, const char* mt_name);

/* Index handles: a block holding a 32-bit engine handle (textures, fonts,
   sprites, sounds, sources). A freed block holds SORNA_FREED_HANDLE, which
   no engine table hands out. */
#define SORNA_FREED_HANDLE 0xFFFFFFFFu
void sorna_push_handle(lua_State* l, const char* mt_name, uint32_t handle);
uint32_t sorna_check_handle(lua_State* l, int index, const char* mt_name, const char* fname);
/* False (and *handle untouched) when the handle was already freed. */
bool sorna_take_handle(lua_State* l, int index, const char* mt_name, uint32_t* handle);

/* Serial handles: index handles of objects the engine numbers for life
   (tex_serial, font_serial). The block also keeps that serial, so a handle
   whose object was freed behind the script's back (a sprite sheet's
   texture after the sheet closed, anything of a closed window) is a freed
   handle, whatever took its slot since. serial_of gets the handle as
   pushed and returns the serial of what its slot holds now. */
typedef uint32_t (*SornaSerialOf)(uint32_t handle);
void sorna_push_serial_handle(lua_State* l, const char* mt_name, uint32_t handle, uint32_t serial);
uint32_t sorna_check_serial_handle(lua_State* l, int index, const char* mt_name, const char* fname,
                                   SornaSerialOf serial_of);
/* Whether the handle still names the object it was made for (false once
   freed by either side). */
bool sorna_serial_handle_live(lua_State* l, int index, const char* mt_name, SornaSerialOf serial_of);

/* Pointer handles: a block holding a pointer to an engine object
   (collision worlds and objects, tilemaps). A freed block holds null. */
void sorna_push_ptr(lua_State* l, const char* mt_name, void* p);
void* sorna_check_ptr(lua_State* l, int index, const char* mt_name, const char* fname);
/* The pointer, or null when the handle was already freed. */
void* sorna_take_ptr(lua_State* l, int index, const char* mt_name);

/* Argument errors. Each message family is completed with the script-visible
   function name ("font.rect", "vec2"). */
typedef enum {
    SORNA_NARGS,      /* "wrong number of arguments provided to <fname>" */
    SORNA_BADARG,     /* "bad argument provided to <fname>" */
    SORNA_BADARGS,    /* "bad arguments to <fname>" */
    SORNA_BADARGS_SHORT /* "bad args to <fname>" */
} SornaArgError;

/* Raises the message and never returns (written `return sorna_error(...)`
   in a binding). */
int sorna_error(lua_State* l, SornaArgError kind, const char* fname);
/* The one-line check: raises `kind` unless `cond` holds. */
static inline void sorna_argcheck(lua_State* l, bool cond, SornaArgError kind, const char* fname) {
    if (!cond)
        sorna_error(l, kind, fname);
}
/* The argument count, or SORNA_NARGS when it is outside
   [min_args, max_args]. */
int sorna_check_nargs(lua_State* l, int min_args, int max_args, const char* fname);

/* A name out of a null-terminated table: returns its position. The value is
   read with luaL_checklstring (so a number stands for its string form); a
   string that names none raises `unknown_msg` as it stands
   ("unrecognised blending mode"). */
int sorna_check_option(lua_State* l, int index, const char* const* names, const char* unknown_msg);

static inline float sorna_check_float(lua_State* l, int index) {
    return (float)luaL_checknumber(l, index);
}
/* True for a number value (not a numeric string). */
static inline bool sorna_is_number(lua_State* l, int index) {
    return lua_type(l, index) == LUA_TNUMBER;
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
