/* The game entry: runs the game folder's main script and its states. */
#ifndef TREVAN_QUILLON_H
#define TREVAN_QUILLON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the script host, runs "quillon_scripts/main.lua" (game_init, the
   states, game_close) and closes the host. A script error that nothing
   caught is reported with its call stack and ends the process with status
   1 (in development mode the error screen shows it first). Returns 0, or 1
   when the main script failed or an error screen was closed. */
int trevan_main(int32_t argc, const char** argv);

/* The exit report: memory statistics through the log (standard error once the
   log is closed) and, when blocks are still allocated, their list in
   "memory.txt". */
void trevan_memory_report(void);

#ifdef __cplusplus
}
#endif

#endif
