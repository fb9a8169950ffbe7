/* Frame clock: one time stamp per frame, frame pacing to 16 ms and a frames
   per second count. The clock is advanced only at the end of the per-frame
   event pump (_time_pace_frame); everything between two pumps sees the same
   time. */
#ifndef TREVAN_SYS_MISC_SDL_H
#define TREVAN_SYS_MISC_SDL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The live millisecond tick counter (starts near 0 on first use). */
uint32_t time_ms_current(void);
/* The frame stamp in milliseconds and in seconds (0 before the first frame). */
float time_ms(void);
float time_s(void);
/* The fixed frame step: 16 ms, whatever the measured interval. */
float time_delta(void);
/* Frames counted in the last completed counting window (at least 1001 ms). */
uint32_t time_fps(void);

/* Waits until at least 16 ms have passed since the previous stamp (sleeping
   5 ms only while the counter has not moved), then stamps the frame. The
   tail of the per-frame event pump. */
void _time_pace_frame(void);
/* Stamps the frame with tick value t and counts it for the fps window. */
void _time_update(uint32_t t);

/* The tick counter and the sleep that the clock and the scheduler use. Null
   restores SDL's (SDL_GetTicks, SDL_Delay). The tick function may be called
   from any thread. */
typedef uint32_t (*TimeTicksFunc)(void);
typedef void (*TimeDelayFunc)(uint32_t ms);
void _time_set_source(TimeTicksFunc ticks, TimeDelayFunc delay);
/* Back to the start-up state: stamp, fps and window all zero. */
void _time_reset(void);

#ifdef __cplusplus
}
#endif

#endif
