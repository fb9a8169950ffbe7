/* Background work: two lazily started worker threads with first-in-first-out
   queues ("async 0", the general one, and "io"), a timed schedule run on the
   thread that calls async_process_schedule (the main thread, once a frame),
   task ids with a completion tracker, and 16 process-wide critical sections. */
#ifndef TREVAN_ASYNC_H
#define TREVAN_ASYNC_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Issued from 1 for queued and scheduled tasks alike; 0 is never issued.
   64 bits wide, so the sequence never wraps. */
typedef uint64_t TaskId;
typedef void (*TaskFunc)(void* arg);
/* Index of one of the 16 process-wide, non-recursive mutexes. */
typedef int32_t CriticalSection;

enum { ASYNC_MAX_CRITICAL_SECTIONS = 16 };

/* Called once by the process entry before anything else (the log included);
   starts no thread. _async_close stops and joins the workers (tasks still
   queued are dropped), runs the due timed tasks once more and frees the
   scheduler. The critical sections stay usable before _async_init and after
   _async_close: they exist for the whole process. */
void _async_init(void);
void _async_close(void);

/* Queue fn(arg) on the general worker / the I/O worker; the first call
   starts that worker. Each queue runs its tasks one at a time, in order. */
TaskId async_run(TaskFunc fn, void* arg);
TaskId async_run_io(TaskFunc fn, void* arg);

/* Runs fn(arg) on the thread calling async_process_schedule, once delay_ms
   (measured on time_ms_current, widened to 64 bits so that its wrapping
   does not matter) has passed; never inside this call. */
TaskId async_schedule(TaskFunc fn, int32_t delay_ms, void* arg);
void async_process_schedule(void);

/* Whether the task has run to its end (0 counts as finished). */
bool async_is_finished(TaskId id);

/* Hands out sections 4, 5, ... (0-3 are the scheduler's own); asking for
   more than 16 in all is fatal. */
CriticalSection async_make_cs(void);
void async_enter_cs(CriticalSection cs);
void async_leave_cs(CriticalSection cs);
/* Whether the calling thread is inside any critical section. */
bool _async_in_cs(void);

/* For tests and tools only: the id the next task gets, above every id
   issued so far (to reach ids past 2^32 without issuing four billion). */
void _async_set_next_taskid(TaskId id);

/* "async 0" or "io" on a worker, "main" on any other thread. */
const char* _async_thread_name(void);

#ifdef __cplusplus
}
#endif

#endif
