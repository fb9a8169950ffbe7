/* Game states and the main loop: named states (script tables or C records)
   on a stack of at most 16, timed transitions between them, per-state time
   accounting, and saving the stack to an "MSV0" file. */
#ifndef TREVAN_SN_STATES_H
#define TREVAN_SN_STATES_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#include "sorna/sorna_vm.h"

/* Table sizes. A name holds at most STATES_NAME_MAX characters. */
#define STATES_MAX_NAMES 32
#define STATES_MAX_STACK 16
#define STATES_NAME_MAX 15

/* A state written in C. Any pointer may be null (a null update or render
   counts as true). `save` returns a new string from mem_alloc, or null; the
   caller releases it. `load` gets the saved data, terminated by a zero. */
typedef struct {
    void (*init)(void);
    void (*close)(void);
    void (*preenter)(void);
    void (*enter)(void);
    void (*leave)(void);
    void (*postleave)(void);
    char* (*save)(void);
    void (*load)(const char* data);
    bool (*update)(void);
    bool (*render)(float t);
} StateDesc;

/* The `states` script table (with states.transition_len = 0). */
int sorna_open_states(lua_State* l);

/* Running a game: sorna_states_init runs the main script (sorna_run_ex)
   and then its global game_init when there is one; sorna_states_close calls
   game_close likewise; sorna_states_run is init, the main loop, close. */
void sorna_states_postinit(void);
void sorna_states_init(const char* path);
void sorna_states_close(void);
int sorna_states_run(const char* path);

/* Clears the registry, the stack and the time accounting. */
void sn_states_init(void);
/* Warns when the stack is not empty. */
void sn_states_close(lua_State* l);
/* The main loop: start, frames until one says stop, end. */
int sn_states_run(lua_State* l);

/* C callers: the name is kept as passed (not copied) for the C record; a
   full table, a name longer than 15 characters, an unregistered name and a
   full or empty stack are fatal. */
void sorna_states_register(const char* name, const StateDesc* desc);
void sorna_states_push(const char* name);
void sorna_states_replace(const char* name);
void sorna_states_pop(void);
void sorna_states_set_transition_len(float seconds);
float sorna_states_transition_len(void);

/* The stack and each state's saved string, written to a temporary file that
   replaces `path` only once complete. */
void sorna_states_save(const char* path);
/* Puts the saved states on top of the stack and hands each its data. False,
   with the stack unchanged, for a missing file, a wrong magic, no entries,
   more entries than the stack has room for, an unknown name or any length
   that runs past the end of the file. */
bool sorna_states_load(const char* path);

void sorna_states_start(void);
bool sorna_states_step(void);
void sorna_states_end(void);

/* Seconds the state has been on top in total; null: the top state (0 for an
   empty stack). */
float sorna_state_time(const char* name);
/* Runs after the states render and before the frame is presented. */
void sorna_states_prerender_cb(void (*fn)(void));
void sorna_states_app_suspend(void);

#ifdef __cplusplus
}
#endif

#endif
