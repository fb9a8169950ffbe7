/* Key-value store: the game's saved data (settings, progress, scores) as text
   keys and text values, kept in memory and saved to one "KVS0" file.

   Every 32nd write saves, and closing saves what is left. A save appends
   what was written since the save before to a journal beside the file,
   "<path>.journal" (keyval_journal.h); the file itself is replaced whole
   when the journal has grown past half its size, after a wipe, and at
   close, which leaves no journal. A crash, a fatal error or a full disk
   during a save leaves the store as it was before the save or after it,
   never part of it. The store is for the main thread. The save before a
   fatal exit (log_on_fatal_exit) may run on a worker that failed: it waits
   up to 5 seconds for a call in progress to end, and is skipped when the
   failing thread is itself inside a call. Values are texts; the typed
   setters store integers as "%d", numbers as "%f" (or with every digit when
   six decimals would change the number), booleans as "1" and "". */
#ifndef TREVAN_KEYVAL_H
#define TREVAN_KEYVAL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the store from path, or starts empty when there is no such file. A
   file that is not a sound store ends the process with an error naming it. */
void keyval_init(const char* path);
/* Saves what was written since the last save, then frees the store. */
void keyval_close(void);

/* The stored text, or def when the key is absent. Valid until the next
   write, garbage collection or wipe. */
const char* keyval_get(const char* key, const char* def);
/* The stored text read as a number; def when the key is absent or its text
   does not read as one (an integer out of range does not). */
int32_t keyval_get_int(const char* key, int32_t def);
double keyval_get_float(const char* key, double def);
/* True when the stored text is not empty; def when the key is absent. */
bool keyval_get_bool(const char* key, bool def);

void keyval_set(const char* key, const char* value);
void keyval_set_int(const char* key, int32_t value);
void keyval_set_float(const char* key, double value);
void keyval_set_bool(const char* key, bool value);

/* Saves now if anything was written since the last save. */
void keyval_flush(void);
/* Drops the texts of replaced values from the text block. Also runs by
   itself when they make up more than half of it. */
void keyval_gc(void);
/* Empties the store; the next save or close writes the empty store. */
void keyval_wipe(void);
/* For a host that suspends the application: compacts and saves. */
void keyval_app_suspend(void);

#ifdef __cplusplus
}
#endif

#endif
