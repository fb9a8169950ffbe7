#define MEM_FILE "src\\async"

#include "async.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "darray.h"
#include "datastruct.h"
#include "memory.h"
#include "sys_misc_sdl.h"
#include "utils.h"

namespace {

// Sections 0-3 guard the scheduler itself.
constexpr CriticalSection CS_SECTIONS = 0;
constexpr CriticalSection CS_TASK_STATE = 1;
constexpr CriticalSection CS_SCHEDULE = 2;
constexpr CriticalSection CS_THREADS = 3;

// Statically initialised: the sections work before _async_init (the log may
// be opened first by tests and tools) and after _async_close, and are never
// destroyed.
#define CS_INIT PTHREAD_MUTEX_INITIALIZER
pthread_mutex_t critical_sections[ASYNC_MAX_CRITICAL_SECTIONS] = {
    CS_INIT, CS_INIT, CS_INIT, CS_INIT, CS_INIT, CS_INIT, CS_INIT, CS_INIT,
    CS_INIT, CS_INIT, CS_INIT, CS_INIT, CS_INIT, CS_INIT, CS_INIT, CS_INIT};
#undef CS_INIT
CriticalSection n_critical_sections = 4;
thread_local uint32_t sections_held;

// Ends a chain of cells. Cell 0 is a real cell, so zero could not mark an empty queue.
constexpr uint32_t NO_CELL = UINT32_MAX;
constexpr uint32_t MAX_THREADS = 2;

// The mutex guards head, tail and count together. Until a stop, head and tail are NO_CELL exactly
// when count is 0; a stop overwrites count and leaves the links as they were.
struct TaskQueue {
    uint32_t head;  // oldest queued TaskDef cell, NO_CELL when empty
    uint32_t tail;
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int32_t count;  // queued and not yet taken; -1 once a stop was requested
};

struct TaskDef {
    TaskFunc fn;
    TaskId id;
    void* arg;
    uint32_t next;  // next cell of the same queue
};

// The name has room for seven characters and the terminator, which "async 0" fills completely.
struct WorkerThread {
    char name[8];
    std::atomic<uint8_t> running;
    pthread_t thread;
    TaskQueue* queue;
};

// Kept apart from the heap: heap entries change places while being sorted and carry just a cell
// index, so this record stays where it is.
struct ScheduledTask {
    TaskId id;
    TaskFunc fn;
    void* arg;
};

bool async_initialised;

WorkerThread threads[MAX_THREADS];
uint32_t n_threads;
bool async_threads_created;
bool io_thread_created;
// Set under CS_THREADS by _async_close, so that no worker is started after the number of threads
// to join has been read.
bool async_closing;

TaskQueue tq_async;
TaskQueue tq_io;

// Cells of both queues live in one pool; links are cell indices, so growing
// the pool never invalidates them. The pool lock is taken after a queue's
// mutex.
pthread_mutex_t taskdef_pool_lock = PTHREAD_MUTEX_INITIALIZER;
DArray taskdef_pool;
Heap taskdef_pool_freecells;

struct DueTask {
    int64_t due;  // ms on the scheduler's clock
    uint32_t cell;
};

DArray async_sched_tasks;
Heap async_sched_freecells;
DArray async_schedule_pq;  // DueTask, a min-heap on the due time

// Ids are issued in increasing order, so appending keeps this array sorted.
DArray async_unfinished_taskids;  // TaskId
TaskId async_next_taskid;
// Smallest unfinished id, or 0 while none is recorded. Issuing an id does not set it;
// _async_finish_taskid does, and until then async_is_finished relies on the highest finished id
// and the search.
TaskId async_lowest_unfinished_taskid;
TaskId async_highest_finished_taskid;

// The live tick counter widened to 64 bits: each reading moves the clock by
// its signed distance from the last one, so the counter wrapping at 2^32 ms
// does no harm as long as it is read at least every 24 days (the main loop
// reads it every frame). A reading older than one already taken by another
// thread does not move the clock back.
constexpr uint64_t CLOCK_UNSET = UINT64_MAX;
std::atomic<uint64_t> async_clock{CLOCK_UNSET};

// Example of a wrap: with 4294967290 seen and the counter now at 5, the 32-bit difference is 11,
// so the clock moves to 4294967301.
int64_t _clock_ms() {
    uint32_t t = time_ms_current();
    uint64_t seen = async_clock.load();
    for (;;) {
        uint64_t next = seen == CLOCK_UNSET
                            ? t
                            : seen + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(t - uint32_t(seen))));
        // An older or equal reading is returned without being stored: with 1000 seen and a counter
        // of 990, the caller gets 990 and the shared clock stays at 1000.
        if (seen != CLOCK_UNSET && next <= seen)
            return static_cast<int64_t>(next);
        // On failure the exchange reloads seen with the current value, so the next turn measures
        // the distance from what another thread stored.
        if (async_clock.compare_exchange_weak(seen, next))
            return static_cast<int64_t>(next);
    }
}

DueTask* _due(uint32_t i) { return static_cast<DueTask*>(darray_get(&async_schedule_pq, i)); }

void _due_swap(uint32_t a, uint32_t b) {
    DueTask t = *_due(a);
    *_due(a) = *_due(b);
    *_due(b) = t;
}

// Appends and sifts up; the parent of i is (i - 1) / 2. Pushing 5 onto dues 10, 20, 30 swaps it
// with 20 and then 10, giving 5, 10, 30, 20. CS_SCHEDULE must be held.
void _due_push(int64_t due, uint32_t cell) {
    DueTask task{due, cell};
    darray_append(&async_schedule_pq, &task);
    for (uint32_t i = async_schedule_pq.size - 1; i > 0 && _due((i - 1) / 2)->due > _due(i)->due; i = (i - 1) / 2)
        _due_swap(i, (i - 1) / 2);
}

// Removes the root by moving the last entry there and sifting it down. The heap must not be empty,
// as the size is unsigned. Entries with equal dues may leave in another order than they came: of
// three equal ones, the third follows the first.
void _due_pop() {
    uint32_t n = --async_schedule_pq.size;
    if (n == 0)
        return;
    *_due(0) = *_due(n);
    for (uint32_t i = 0;;) {
        uint32_t least = i, l = 2 * i + 1, r = l + 1;
        if (l < n && _due(l)->due < _due(least)->due)
            least = l;
        if (r < n && _due(r)->due < _due(least)->due)
            least = r;
        if (least == i)
            break;
        _due_swap(i, least);
        i = least;
    }
}

// Index of the id in the sorted unfinished ids, or of where it would go.
uint32_t _unfinished_at(TaskId id) {
    // Binary search for the first id not below the given one; CS_TASK_STATE must be held. In 3, 5,
    // 9 the id 5 gives 1, 6 gives 2, and 10 gives 3, which is the size, so callers check the bound
    // before reading.
    const TaskId* ids = static_cast<const TaskId*>(async_unfinished_taskids.data);
    uint32_t lo = 0, hi = async_unfinished_taskids.size;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (ids[mid] < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool _is_unfinished(TaskId id) {
    uint32_t at = _unfinished_at(id);
    return at < async_unfinished_taskids.size &&
           *static_cast<TaskId*>(darray_get(&async_unfinished_taskids, at)) == id;
}

// Prefers a returned cell to growing the pool. A reused cell still has its old contents, so the
// caller overwrites the whole record, and it holds the lock of that pool.
uint32_t _take_cell(DArray* pool, Heap* freecells) {
    if (heap_size(freecells) > 0) {
        uint32_t cell;
        heap_pop(freecells, &cell);
        return cell;
    }
    uint32_t cell = pool->size;
    darray_append_nulls(pool, 1);
    return cell;
}

// The pointer goes into the pool's storage, which growth may move, so fetch it again by index
// after _take_cell.
TaskDef* _taskdef(uint32_t cell) { return static_cast<TaskDef*>(darray_get(&taskdef_pool, cell)); }

ScheduledTask* _sched_task(uint32_t cell) {
    return static_cast<ScheduledTask*>(darray_get(&async_sched_tasks, cell));
}

TaskId _async_new_taskid() {
    async_enter_cs(CS_TASK_STATE);
    // Issuing and appending share one stay in the section; otherwise two threads could append
    // their ids in the wrong order and break the binary search.
    TaskId id = async_next_taskid++;
    darray_append(&async_unfinished_taskids, &id);
    async_leave_cs(CS_TASK_STATE);
    return id;
}

void _async_finish_taskid(TaskId id) {
    async_enter_cs(CS_TASK_STATE);
    if (_is_unfinished(id))
        darray_remove(&async_unfinished_taskids, _unfinished_at(id));
    // Tasks of different threads end out of order, so this is a maximum and not simply the latest
    // id.
    if (id > async_highest_finished_taskid)
        async_highest_finished_taskid = id;
    // The smallest id changes only when it is itself removed. As the array is sorted, the new
    // smallest is its first element.
    if (id == async_lowest_unfinished_taskid || async_lowest_unfinished_taskid == 0) {
        if (async_unfinished_taskids.size > 0)
            async_lowest_unfinished_taskid = *static_cast<TaskId*>(darray_get(&async_unfinished_taskids, 0));
        else
            async_lowest_unfinished_taskid = 0;
    }
    async_leave_cs(CS_TASK_STATE);
}

// The oldest task of a queue that has one; called with the queue's mutex held.
TaskDef _queue_take(TaskQueue* q) {
    pthread_mutex_lock(&taskdef_pool_lock);
    uint32_t cell = q->head;
    TaskDef task = *_taskdef(cell);
    q->head = task.next;
    if (q->head == NO_CELL)
        q->tail = NO_CELL;
    heap_push(&taskdef_pool_freecells, static_cast<int32_t>(cell), cell);
    pthread_mutex_unlock(&taskdef_pool_lock);
    q->count--;
    return task;
}

#ifndef __EMSCRIPTEN__
void* _worker(void* p) {
    WorkerThread* self = static_cast<WorkerThread*>(p);
    TaskQueue* q = self->queue;
    LOG_INFO("Thread %s starting work\n", self->name);
    self->running.store(1);
    for (;;) {
        pthread_mutex_lock(&q->mutex);
        while (q->count == 0)
            pthread_cond_wait(&q->cond, &q->mutex);
        if (q->count < 0) {
            pthread_mutex_unlock(&q->mutex);
            LOG_INFO("Thread %s exiting", self->name);
            self->running.store(0);
            return nullptr;
        }
        TaskDef task = _queue_take(q);
        pthread_mutex_unlock(&q->mutex);

        task.fn(task.arg);
        _async_finish_taskid(task.id);
    }
}

// Called with CS_THREADS held; false when the thread could not be made.
bool _create_thread(const char* name, TaskQueue* queue) {
    WorkerThread* t = &threads[n_threads];
    snprintf(t->name, sizeof(t->name), "%s", name);
    t->queue = queue;
    t->running.store(0);
    if (pthread_create(&t->thread, nullptr, _worker, t) != 0)
        return false;
    n_threads++;
    pthread_setname_np(t->thread, t->name);
    LOG_INFO("Created thread %s", t->name);
    return true;
}
#endif

#ifdef __EMSCRIPTEN__
// The browser build runs no threads: queued work runs on the main thread,
// in queue order, each time the schedule is processed.
void _run_queue_here(TaskQueue* q) {
    pthread_mutex_lock(&q->mutex);
    while (q->count > 0) {
        TaskDef task = _queue_take(q);
        pthread_mutex_unlock(&q->mutex);
        task.fn(task.arg);
        _async_finish_taskid(task.id);
        pthread_mutex_lock(&q->mutex);
    }
    pthread_mutex_unlock(&q->mutex);
}
#endif

TaskId _async_enqueue(TaskQueue* q, bool* created, const char* name, TaskFunc fn, void* arg) {
#ifndef __EMSCRIPTEN__
    async_enter_cs(CS_THREADS);
    bool failed = false;
    if (!*created && !async_closing) {
        failed = !_create_thread(name, q);
        *created = true;
    }
    async_leave_cs(CS_THREADS);
    // Outside the section: a fatal error holding one skips the work that
    // must be done before the process ends.
    if (failed)
        LOG_ERROR("Unable to create worker thread");
#else
    (void)created;
    (void)name;
#endif

    TaskId id = _async_new_taskid();

    pthread_mutex_lock(&q->mutex);
    if (q->count < 0) {
        // Stopping: dropped like every task still queued at close.
        pthread_mutex_unlock(&q->mutex);
        return id;
    }
    pthread_mutex_lock(&taskdef_pool_lock);
    uint32_t cell = _take_cell(&taskdef_pool, &taskdef_pool_freecells);
    *_taskdef(cell) = TaskDef{fn, id, arg, NO_CELL};
    if (q->tail == NO_CELL)
        q->head = cell;
    else
        _taskdef(q->tail)->next = cell;
    q->tail = cell;
    pthread_mutex_unlock(&taskdef_pool_lock);
    q->count++;
    pthread_mutex_unlock(&q->mutex);
    pthread_cond_signal(&q->cond);
    return id;
}

void _queue_init(TaskQueue* q) {
    q->head = NO_CELL;
    q->tail = NO_CELL;
    pthread_cond_init(&q->cond, nullptr);
    pthread_mutex_init(&q->mutex, nullptr);
    q->count = 0;
}

void _queue_stop(TaskQueue* q) {
    pthread_mutex_lock(&q->mutex);
    q->count = -1;
    pthread_mutex_unlock(&q->mutex);
    pthread_cond_broadcast(&q->cond);
}

void _queue_destroy(TaskQueue* q) {
    pthread_mutex_destroy(&q->mutex);
    pthread_cond_destroy(&q->cond);
}

}  // namespace

extern "C" void _async_init(void) {
    n_threads = 0;
    async_threads_created = false;
    io_thread_created = false;
    async_closing = false;

    // Makes the first reading after a restart the new starting point instead of a distance from
    // the old clock.
    async_clock.store(CLOCK_UNSET);
    async_enter_cs(CS_TASK_STATE);
    async_unfinished_taskids = darray_create(sizeof(TaskId), 0);
    async_next_taskid = 1;
    async_lowest_unfinished_taskid = 0;
    async_highest_finished_taskid = 0;
    async_leave_cs(CS_TASK_STATE);

    _queue_init(&tq_async);
    _queue_init(&tq_io);
    taskdef_pool = darray_create(sizeof(TaskDef), 0);
    taskdef_pool_freecells = heap_init();
    async_sched_tasks = darray_create(sizeof(ScheduledTask), 0);
    async_sched_freecells = heap_init();
    async_schedule_pq = darray_create(sizeof(DueTask), 0);
    async_initialised = true;
}

extern "C" void _async_close(void) {
    if (!async_initialised)
        return;
    LOG_INFO("Stopping worker threads...");

    // The section is left before joining, so that a task still running may
    // queue work (which is dropped) or ask for its thread name without
    // deadlocking the shutdown.
    async_enter_cs(CS_THREADS);
    async_closing = true;
    _queue_stop(&tq_io);
    _queue_stop(&tq_async);
    uint32_t count = n_threads;
    async_leave_cs(CS_THREADS);

    for (uint32_t i = 0; i < count; ++i)
        if (pthread_join(threads[i].thread, nullptr) != 0)
            LOG_ERROR("Unable to join thread %s", threads[i].name);

    // Runs after the workers are joined and while the queues still exist: a timed task may call
    // async_run, which locks a queue's mutex before it finds the stop and drops the work.
    async_process_schedule();
    async_enter_cs(CS_SCHEDULE);
    if (async_schedule_pq.size > 0)
        LOG_WARNING("Closing scheduler with unfinished tasks!");
    darray_free(&async_schedule_pq);
    heap_free(&async_sched_freecells);
    darray_free(&async_sched_tasks);
    async_leave_cs(CS_SCHEDULE);

    _queue_destroy(&tq_io);
    _queue_destroy(&tq_async);
    pthread_mutex_lock(&taskdef_pool_lock);
    darray_free(&taskdef_pool);
    heap_free(&taskdef_pool_freecells);
    pthread_mutex_unlock(&taskdef_pool_lock);

    // The tracker goes last, because the timed tasks run above still report their ids to it.
    async_enter_cs(CS_TASK_STATE);
    if (async_unfinished_taskids.size > 0)
        LOG_WARNING("Closing task state tracker with unfinished tasks!");
    darray_free(&async_unfinished_taskids);
    async_leave_cs(CS_TASK_STATE);
    async_initialised = false;
}

extern "C" TaskId async_run(TaskFunc fn, void* arg) {
    char name[8];
    snprintf(name, sizeof(name), "async %d", 0);
    return _async_enqueue(&tq_async, &async_threads_created, name, fn, arg);
}

extern "C" TaskId async_run_io(TaskFunc fn, void* arg) {
    return _async_enqueue(&tq_io, &io_thread_created, "io", fn, arg);
}

extern "C" TaskId async_schedule(TaskFunc fn, int32_t delay_ms, void* arg) {
    TaskId id = _async_new_taskid();
    async_enter_cs(CS_SCHEDULE);
    uint32_t cell = _take_cell(&async_sched_tasks, &async_sched_freecells);
    *_sched_task(cell) = ScheduledTask{id, fn, arg};
    // Added in 64 bits. At clock 1000 a delay of 16 is due at 1016; a delay of 0 is due in the
    // next pass.
    _due_push(_clock_ms() + delay_ms, cell);
    async_leave_cs(CS_SCHEDULE);
    return id;
}

extern "C" void async_process_schedule(void) {
#ifdef __EMSCRIPTEN__
    _run_queue_here(&tq_io);
    _run_queue_here(&tq_async);
#endif
    async_enter_cs(CS_SCHEDULE);
    int64_t pass_time = _clock_ms();
    while (async_schedule_pq.size > 0) {
        if (_due(0)->due > pass_time)
            break;
        uint32_t cell = _due(0)->cell;
        _due_pop();
        ScheduledTask task = *_sched_task(cell);
        async_leave_cs(CS_SCHEDULE);
        task.fn(task.arg);
        async_enter_cs(CS_SCHEDULE);
        heap_push(&async_sched_freecells, static_cast<int32_t>(cell), cell);
        _async_finish_taskid(task.id);
    }
    async_leave_cs(CS_SCHEDULE);
}

extern "C" void _async_set_next_taskid(TaskId id) {
    async_enter_cs(CS_TASK_STATE);
    if (id < async_next_taskid)
        LOG_ERROR("Task id %llu already issued", static_cast<unsigned long long>(id));
    async_next_taskid = id;
    async_leave_cs(CS_TASK_STATE);
}

// Two bounds answer without a search. With 4 and 7 unfinished and 9 the highest finished, 3 is
// finished, 10 is not, and for 7 and 8 the list decides: 7 is not, 8 is.
extern "C" bool async_is_finished(TaskId id) {
    async_enter_cs(CS_TASK_STATE);
    bool finished;
    if (id < async_lowest_unfinished_taskid)
        finished = true;
    else if (id > async_highest_finished_taskid)
        finished = false;
    else
        finished = !_is_unfinished(id);
    async_leave_cs(CS_TASK_STATE);
    return finished;
}

extern "C" CriticalSection async_make_cs(void) {
    async_enter_cs(CS_SECTIONS);
    if (n_critical_sections >= ASYNC_MAX_CRITICAL_SECTIONS) {
        async_leave_cs(CS_SECTIONS);
        LOG_ERROR("Critical section table overflow");
    }
    CriticalSection cs = n_critical_sections++;
    async_leave_cs(CS_SECTIONS);
    return cs;
}

extern "C" void async_enter_cs(CriticalSection cs) {
    if (cs < 0 || cs >= ASYNC_MAX_CRITICAL_SECTIONS)
        LOG_ERROR("Bad critical section %d", cs);
    pthread_mutex_lock(&critical_sections[cs]);
    sections_held++;
}

extern "C" void async_leave_cs(CriticalSection cs) {
    if (cs < 0 || cs >= ASYNC_MAX_CRITICAL_SECTIONS)
        LOG_ERROR("Bad critical section %d", cs);
    sections_held--;
    pthread_mutex_unlock(&critical_sections[cs]);
}

extern "C" bool _async_in_cs(void) { return sections_held > 0; }

// Compares the caller with the started workers under CS_THREADS, so it must not be called with
// that section held. The result points to static storage and is not freed.
extern "C" const char* _async_thread_name(void) {
    const char* name = "main";
    pthread_t self = pthread_self();
    async_enter_cs(CS_THREADS);
    for (uint32_t i = 0; i < n_threads; ++i) {
        if (pthread_equal(self, threads[i].thread)) {
            name = threads[i].name;
            break;
        }
    }
    async_leave_cs(CS_THREADS);
    return name;
}
