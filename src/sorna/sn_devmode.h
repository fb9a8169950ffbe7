/* Development mode ("-dev" on the command line): script and image files
   are watched while the game runs. A changed script restarts the game from
   its main script in a new process image (after the exit sequence has run,
   so the old game's leaks are reported as at exit); a changed image is
   loaded again into its textures in place. A script error or a fatal engine
   error shows an error screen instead of closing the window. Without the
   switch every function here does nothing. */
#ifndef TREVAN_SN_DEVMODE_H
#define TREVAN_SN_DEVMODE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the switch from the command line (kept for the restart) and starts
   watching the game folder. */
void devmode_init(int32_t argc, char** argv);
bool devmode_on(void);
/* Whether this process is a restart made by development mode (which runs in
   the game folder already); true only until devmode_init. */
bool devmode_restarted(void);
/* Once a frame: reloads changed images; true when a script changed and the
   game should end its loop for a restart. */
bool devmode_frame(void);
/* Shows the message and the call stack until Escape or the window's close
   (then returns), or restarts the game on R or on a changed file (then does
   not return). Opens a window when none is open. */
void devmode_error_screen(const char* message, const char* traceback);
/* After the exit sequence: starts the game again when devmode_frame asked
   for it. */
void devmode_restart_if_asked(void);

#ifdef __cplusplus
}
#endif

#endif
