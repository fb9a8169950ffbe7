/* Where in the scripts an error happened: the call stack of a script error
   and the script position of a fatal engine error. */
#ifndef TREVAN_SN_TRACEBACK_H
#define TREVAN_SN_TRACEBACK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#include <lua.h>

/* Message handler for lua_pcall: keeps the call stack at the error (the
   deepest one when the error passes several handlers) and returns the error
   value unchanged. */
int sorna_traceback_handler(lua_State* l);
/* The kept call stack ("stack traceback:" and one line a level), or "" when
   none. The text stays valid until the next error. */
const char* sorna_traceback_kept(void);
/* Forgets it, once the error has been reported. */
void sorna_traceback_forget(void);
/* For a fatal engine error: "  in FILE:LINE (function 'NAME')", a newline
   and the call stack from the innermost level, when a script is running on
   the stack of `l`; "" otherwise. */
void sorna_traceback_where(lua_State* l, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
