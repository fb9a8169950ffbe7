/* What the table-backed script value types (vec2, rect, rgba, hsva) share:
   their metatables, array construction and reading, printing, and field
   access by the initial letter of a key ("x", "left", "bottom"). */
#ifndef TREVAN_SN_VALUE_H
#define TREVAN_SN_VALUE_H

#include <stdbool.h>

#include "sorna/sorna.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the metatable under its registry name with `methods` and returns
   a registry reference to it (values are built on every engine call, and
   fetching by integer is cheaper than by name). */
int sorna_value_new_mt(lua_State* l, const char* name, const luaL_Reg* methods);
/* Pushes a new array {v[0], ..., v[n-1]} with the referenced metatable. */
void sorna_value_push_array(lua_State* l, int mt_ref, const double* v, int n);
/* Entry i (1-based) of the table at `table` as a number (0 when not one). */
double sorna_value_number_at(lua_State* l, int table, int i);
/* Reads a table of length n into out[0..n-1] (entries that are not numbers
   read as 0) without raising: false, out untouched, for any other value.
   The stack is left as found. */
bool sorna_value_read_array(lua_State* l, int index, int n, float* out);
/* "kind(v0, v1, ...)" with Lua's number format. Returns 1 (one result). */
int sorna_value_push_text(lua_State* l, const char* kind, const double* v, int n);
/* __index / __newindex of an array value whose named fields are found by
   the key's initial: the key's first character's position in `initials`
   ("xy", "ltrb") is the array slot. Other keys read nil and are not
   written. */
int sorna_value_index(lua_State* l, const char* initials);
int sorna_value_newindex(lua_State* l, const char* initials);

#ifdef __cplusplus
}
#endif

#endif
