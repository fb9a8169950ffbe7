/* Test hooks: TREVAN_SCREENSHOT="<file.png>:<frame>[,<file.png>:<frame>...]"
   (up to 8) saves the window's pixels as PNG after the given frame numbers
   (1 = the first presented frame) have been presented; TREVAN_QUIT_AFTER=N
   ends the main loop, as a state's false would, once frame N has been
   presented. Games need no code of their own for a test to run them. */
#ifndef TREVAN_SCREENSHOT_H
#define TREVAN_SCREENSHOT_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the requests from the environment (none when it is unset). */
void screenshot_requests_init(void);
/* Called right after a frame is presented: saves the shots due for it, and
   says whether the loop should end now. */
bool screenshot_after_present(void);

#ifdef __cplusplus
}
#endif

#endif
