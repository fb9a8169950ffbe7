/* Test hook: TREVAN_SCREENSHOT="<file.png>:<frame>[,<file.png>:<frame>...]"
   (up to 8) saves the window's pixels as PNG after the given frame numbers
   (1 = the first presented frame) have been presented. */
#ifndef TREVAN_SCREENSHOT_H
#define TREVAN_SCREENSHOT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the requests from the environment (none when it is unset). */
void screenshot_requests_init(void);
/* Called right after a frame is presented: saves the shots due for it. */
void screenshot_after_present(void);

#ifdef __cplusplus
}
#endif

#endif
