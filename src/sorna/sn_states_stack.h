/* The state registry and stack as the states module's own files share them
   (the bindings and C calls in sn_states.cpp, the main loop in
   sn_states_loop.cpp, the save files in sn_states_file.cpp). Other modules
   use sn_states.h. */
#ifndef TREVAN_SN_STATES_STACK_H
#define TREVAN_SN_STATES_STACK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "sorna/sn_states.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    STATE_INIT,
    STATE_CLOSE,
    STATE_PREENTER,
    STATE_ENTER,
    STATE_LEAVE,
    STATE_POSTLEAVE,
    STATE_SAVE,
    STATE_LOAD,
    STATE_UPDATE,
    STATE_RENDER
} StateHook;

/* A string handed to or returned by a state: the bytes may hold zeros. */
typedef struct {
    char* data;
    size_t len;
} StateBlob;

typedef struct {
    char names[STATES_MAX_NAMES][STATES_NAME_MAX + 1];
    uint32_t n_names;
    int32_t stack[STATES_MAX_STACK];
    uint32_t size;
    /* When each state last came on top, and its time on top before that;
       seconds in double (states_now), exact after any uptime. */
    double enter_t[STATES_MAX_NAMES];
    double acc_t[STATES_MAX_NAMES];
    /* A transition runs while from != to, since transition_t. */
    int32_t from, to;
    double transition_t;
    /* Set when a frame says stop. */
    bool breakout;
    /* Leave, preenter and save hooks running now: the stack may not change
       under them (push, pop and replace are refused). */
    uint32_t locked_hooks;
} StateStack;

extern StateStack states;

/* The registered index of a name, or -1. */
int32_t states_find(const char* name, size_t len);
/* The frame stamp in seconds, in double: a float of seconds stops telling
   frames apart after hours of uptime. */
double states_now(void);
/* states.transition_len in seconds (0 unless it is a number). */
double states_transition_len(void);
/* Seconds the state has been on top in total (sorna_state_time's value). */
double states_time_on_top(int32_t index);
/* The index on top of the stack (which must not be empty). */
int32_t states_top(void);
/* Calls one hook of a state. `t` is passed to render, `data` to load; a
   save's string lands in `result` (from mem_alloc). Missing hooks count as
   true. */
bool states_call(int32_t index, StateHook hook, float t, const StateBlob* data, StateBlob* result);
/* Pushes the script state's field `hook_name` (with the tables above it)
   and says whether it is a function (never for a state made in C); fatal
   when the state's table is gone.
   The caller resets the stack top. */
bool states_push_script_hook(int32_t index, const char* hook_name);
/* Hands the frame's input events to the top state's input hooks, before its
   update. */
void states_dispatch_input(void);
/* Whether the last script hook called by states_call returned nothing (nil). */
bool states_last_result_nil(void);
/* The frame callback set by sorna_states_prerender_cb or the script. */
void states_prerender(void);
/* "States stack is full!" */
extern const char* const states_stack_full_msg;
/* Raised by push, pop and replace while states.locked_hooks is set. */
extern const char* const states_locked_msg;

#ifdef __cplusplus
}
#endif

#endif
