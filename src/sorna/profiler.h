/* Script profiler: counts the calls of every script function, the time and
   the script-heap change of its outermost activations in each thread (a
   coroutine suspended inside a function leaves that function's activations
   elsewhere measured), and prints three "Top 20" tables (time, memory,
   calls) to standard output when it closes. A tail call ends the frame it
   replaces. Under LuaJIT compiling is off while the profiler runs, since
   compiled code calls no hook.
   Started by the "-profile" switch; "-profile-out <file>" does the same and
   also writes the collected call stacks as folded stacks
   ("outer;inner <microseconds>" lines) for flame-graph viewers. */
#ifndef TREVAN_SORNA_PROFILER_H
#define TREVAN_SORNA_PROFILER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#include "sorna/sorna_vm.h"

/* Installs the call/return hook on `l`. */
void profiler_init(lua_State* l);
/* As profiler_init; a non-null `folded_path` also gets the folded stacks
   when the profiler closes. */
void profiler_init_ex(lua_State* l, const char* folded_path);
/* Removes the hook, prints the report, writes the folded stacks (when asked
   for) and releases everything. Does nothing when the profiler is not on. */
void profiler_close(lua_State* l);
void profiler_results(void);
bool profiler_running(void);

/* The file named after "-profile-out" on the command line, or null. */
const char* profiler_out_path(int32_t argc, const char** argv);

/* Benchmarks only: format the key and look it up in the dictionary on every
   call and return event, instead of finding records by function identity. */
void _profiler_set_naive_lookup(bool naive);

#ifdef __cplusplus
}
#endif

#endif
