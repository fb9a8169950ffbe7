/*
 * Exercises a task scheduler with two worker queues, delayed tasks that run on the thread calling
 * async_process_schedule, a record of finished ids, critical sections and shutdown. The fixture
 * swaps the clock's tick source for a counter moved by hand, so a delayed task runs only after a
 * test advances the counter and then makes a processing pass. The workers are real threads, so
 * tests poll async_is_finished within a time limit or hold a task on a latch. Task arguments are
 * raw pointers to a test's locals, which must outlive the tasks. A fixture test that closes the
 * scheduler itself has to start it again, because the teardown closes it once more.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "async.h"
#include "sys_misc_sdl.h"
#include "test_files.h"
#include "utils.h"

namespace {

// The scheduler reads time through the clock's tick source; the tests move
// it by hand, from any thread.
std::atomic<uint32_t> fake_now;
// Has the plain signature that _time_set_source takes. The load is atomic because a worker that
// schedules a task may need the time while the test thread is changing it.
uint32_t fake_ticks() { return fake_now.load(); }

// Waits (bounded) for a condition that another thread makes true.
template <typename Pred>
bool eventually(Pred pred) {
    // 20000 polls with a sleep of 1 ms between them give a slow machine at least 20 seconds before
    // the wait fails.
    for (int i = 0; i < 20000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more look after the last sleep, so that a condition that came true during it still
    // counts.
    return pred();
}

// A latch that a task can wait on; bounded so that a broken scheduler fails
// the test instead of hanging it.
class Gate {
public:
    // The flag changes under the mutex, so a waiter cannot check it, miss the notification and
    // then sleep. The gate has no way to close again: a later wait returns at once.
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        // Notifying before the lock is released keeps the gate alive for this call: a waiter needs
        // the mutex to leave wait, so it cannot destroy the gate first.
        cv_.notify_all();
    }
    // Returns false when 20 seconds pass with the gate still closed. The predicate covers both an
    // early open and a spurious wakeup.
    bool wait() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The search resumes one character after the last match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Looks through the process's live threads in Linux's /proc, so it sees the name the kernel holds
// and not what the scheduler believes.
bool thread_named_exists(const char* name) {
    DIR* dir = opendir("/proc/self/task");
    bool found = false;
    // If the directory could not be opened, the condition is null at once and the answer is false.
    while (dirent* e = dir ? readdir(dir) : nullptr) {
        if (e->d_name[0] == '.')
            continue;
        std::string comm = read_all(("/proc/self/task/" + std::string(e->d_name) + "/comm").c_str());
        // The kernel ends the comm file with a newline, so the name is compared with one added.
        if (comm == std::string(name) + "\n")
            found = true;
    }
    if (dir)
        closedir(dir);
    return found;
}

class Async : public testing::Test {
protected:
    void SetUp() override {
        // Starting well above zero leaves room for a negative delay: 100000 - 5 is 99995 and does
        // not wrap below zero.
        fake_now = 100000;
        // The fake clock goes in before _async_init and comes out after _async_close, so the
        // scheduler lives on a single time line.
        _time_set_source(fake_ticks, nullptr);
        _async_init();
    }
    void TearDown() override {
        _async_close();
        _time_set_source(nullptr, nullptr);
    }
};

void noop(void*) {}

// The argument must point to a std::atomic<int>: tests let both workers and the processing thread
// add to one counter.
void increment(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }

TEST_F(Async, IdsStartAtOneAndQueuesAndScheduleShareOneSequence) {
    std::atomic<int> runs{0};
    EXPECT_EQ(async_schedule(increment, 0, &runs), 1u);
    EXPECT_EQ(async_run(increment, &runs), 2u);
    EXPECT_EQ(async_run_io(increment, &runs), 3u);
    EXPECT_EQ(async_schedule(increment, 5, &runs), 4u);
    // Moves the clock exactly to the due time of task 4, which counts as due.
    fake_now += 5;
    // Runs tasks 1 and 4 here on the test thread, so only 2 and 3, which went to the workers, need
    // polling.
    async_process_schedule();
    EXPECT_TRUE(eventually([] { return async_is_finished(2) && async_is_finished(3); }));
    EXPECT_EQ(runs.load(), 4);
}

// Past 2^32 the ids go on in one sequence, and the tracker still tells
// which finished when they finish out of order across the boundary (a
// 32-bit id would make 2^32 the "finished" id 0).
TEST_F(Async, IdsPast32BitsKeepTheirOrderAndFinishApart) {
    // This is 4294967295, the last id that fits in 32 bits. The blocked task gets it, and the
    // quick one gets 2^32.
    const TaskId first = (TaskId{1} << 32) - 1;
    _async_set_next_taskid(first);
    Gate gate;
    std::atomic<int> runs{0};
    // A lambda without captures converts to the plain function pointer a task needs, so the gate
    // travels through the void pointer. It holds the I/O worker until the test opens it.
    TaskId slow = async_run_io([](void* g) { static_cast<Gate*>(g)->wait(); }, &gate);
    TaskId quick = async_run(noop, nullptr);
    TaskId now = async_schedule(increment, 0, &runs);
    TaskId later = async_schedule(increment, 10, &runs);
    EXPECT_EQ(std::vector<TaskId>({slow, quick, now, later}),
              std::vector<TaskId>({first, first + 1, first + 2, first + 3}));

    // Runs the task with delay 0 and leaves the one due in 10 ms.
    async_process_schedule();
    EXPECT_TRUE(eventually([&] { return async_is_finished(quick); }));
    EXPECT_TRUE(async_is_finished(now));
    EXPECT_FALSE(async_is_finished(slow));
    EXPECT_FALSE(async_is_finished(later));
    EXPECT_FALSE(async_is_finished(later + 1));

    fake_now += 10;
    async_process_schedule();
    EXPECT_TRUE(async_is_finished(later));
    // Three later ids are finished by now, yet the lowest one must still read as unfinished.
    EXPECT_FALSE(async_is_finished(slow));
    gate.open();
    EXPECT_TRUE(eventually([&] { return async_is_finished(slow); }));
    EXPECT_EQ(runs.load(), 2);
    // No id was skipped or reused on the way: the fifth is 4294967295 + 4 = 2^32 + 3.
    EXPECT_EQ(async_schedule(noop, 0, nullptr), first + 4);
    // Runs the last task, so the teardown closes a scheduler with nothing pending.
    async_process_schedule();
}

TEST_F(Async, FinishedQueriesAnswerForZeroUnissuedAndOutOfOrderIds) {
    // Ids start at 1, so 0 belongs to no task and reads as finished.
    EXPECT_TRUE(async_is_finished(0));
    EXPECT_FALSE(async_is_finished(1));  // not issued yet

    Gate gate;
    TaskId slow = async_run_io([](void* g) { static_cast<Gate*>(g)->wait(); }, &gate);
    TaskId quick = async_run(noop, nullptr);
    // The blocked task must have the lower id; otherwise the quick one would not be finishing
    // ahead of a gap.
    ASSERT_LT(slow, quick);
    EXPECT_TRUE(eventually([&] { return async_is_finished(quick); }));
    EXPECT_FALSE(async_is_finished(slow));
    EXPECT_FALSE(async_is_finished(quick + 1));
    gate.open();
    EXPECT_TRUE(eventually([&] { return async_is_finished(slow); }));
    EXPECT_TRUE(async_is_finished(quick));
}

// Tasks on both queues finish out of order while two other threads keep
// asking: a task is never reported finished before its body has returned,
// and every task ends up finished.
struct Job {
    std::atomic<bool> done{false};
};

// The store is the last thing the body does, so once the task reads as finished the flag has to be
// set.
void finish_job(void* p) { static_cast<Job*>(p)->done.store(true); }

TEST_F(Async, FinishedNeverRunsAheadOfTheTaskAcrossThreads) {
    constexpr int N = 400;
    // Sized once and not resized: the tasks hold pointers to the elements, and an atomic member
    // cannot be moved.
    std::vector<Job> jobs(N);
    std::vector<TaskId> ids(N);
    for (int i = 0; i < N; ++i)
        ids[i] = (i % 2) ? async_run(finish_job, &jobs[i]) : async_run_io(finish_job, &jobs[i]);
    std::atomic<bool> stop{false};
    std::atomic<int> violations{0};
    // The finished query has to come before the read of done. In the other order a task could end
    // between the two reads and be counted as a false violation.
    auto watch = [&] {
        while (!stop.load())
            for (int i = 0; i < N; ++i)
                if (async_is_finished(ids[i]) && !jobs[i].done.load())
                    violations++;
    };
    std::thread w1(watch), w2(watch);
    // The result is kept and checked only after the joins. An ASSERT here could return while the
    // watchers are joinable, and destroying a joinable thread terminates the process.
    bool all = eventually([&] {
        for (int i = 0; i < N; ++i)
            if (!async_is_finished(ids[i]))
                return false;
        return true;
    });
    stop = true;
    w1.join();
    w2.join();
    EXPECT_TRUE(all);
    EXPECT_EQ(violations.load(), 0);
    for (int i = 0; i < N; ++i)
        EXPECT_TRUE(jobs[i].done.load());
}

struct OrderLog {
    std::vector<int> order;  // written only by the queue's own worker
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
};

struct OrderedItem {
    OrderLog* log;
    int index;
};

// fetch_add returns the old value, so anything but 0 means another task of the same queue was
// inside at that moment.
void record_order(void* p) {
    OrderedItem* item = static_cast<OrderedItem*>(p);
    if (item->log->inside.fetch_add(1) != 0)
        item->log->overlaps++;
    item->log->order.push_back(item->index);
    item->log->inside.fetch_sub(1);
}

TEST_F(Async, EachQueueRunsItsTasksOneAtATimeInOrder) {
    constexpr int N = 2000;
    OrderLog general, io;
    // Full size from the start, because the tasks keep the addresses of these elements.
    std::vector<OrderedItem> general_items(N), io_items(N);
    TaskId last_general = 0, last_io = 0;
    for (int i = 0; i < N; ++i) {
        general_items[i] = {&general, i};
        io_items[i] = {&io, i};
        last_general = async_run(record_order, &general_items[i]);
        last_io = async_run_io(record_order, &io_items[i]);
    }
    // The last id stands for its whole queue only if the queue runs in order, which the comparison
    // below confirms. It must be an ASSERT, since the order vectors have no lock and may be read
    // only when the workers are done with them.
    ASSERT_TRUE(eventually([&] { return async_is_finished(last_general) && async_is_finished(last_io); }));
    std::vector<int> expected(N);
    for (int i = 0; i < N; ++i)
        expected[i] = i;
    EXPECT_EQ(general.order, expected);
    EXPECT_EQ(io.order, expected);
    EXPECT_EQ(general.overlaps.load(), 0);
    EXPECT_EQ(io.overlaps.load(), 0);
}

TEST_F(Async, TheTwoQueuesRunInParallel) {
    // The general task can only end once the I/O task has run beside it.
    Gate io_ran;
    std::atomic<bool> general_saw_io{false};
    struct Ctx {
        Gate* io_ran;
        std::atomic<bool>* saw;
    } ctx{&io_ran, &general_saw_io};
    // Submitted before the I/O task on purpose: with one worker for both queues it would block in
    // front of the task it waits for, and the wait would end as false.
    TaskId general = async_run(
        [](void* p) {
            Ctx* c = static_cast<Ctx*>(p);
            c->saw->store(c->io_ran->wait());
        },
        &ctx);
    async_run_io([](void* g) { static_cast<Gate*>(g)->open(); }, &io_ran);
    ASSERT_TRUE(eventually([&] { return async_is_finished(general); }));
    EXPECT_TRUE(general_saw_io.load());
}

TEST_F(Async, ThreadNamesAndLazyStart) {
    ASSERT_TRUE(log_init("async_threads.log", LOG_LEVEL_INFO));
    // No task has been submitted yet, so neither worker may exist: a queue's thread starts with
    // its first task.
    EXPECT_FALSE(thread_named_exists("async 0"));
    EXPECT_FALSE(thread_named_exists("io"));
    EXPECT_STREQ(_async_thread_name(), "main");
    const char* seen_general = nullptr;
    const char* seen_io = nullptr;
    // Stores the pointer and not a copy of the text, so the name has to stay readable after the
    // task has ended.
    auto name_of = [](void* out) { *static_cast<const char**>(out) = _async_thread_name(); };
    TaskId a = async_run(name_of, &seen_general);
    TaskId b = async_run_io(name_of, &seen_io);
    // A second task on the general queue must reuse its thread, which is why the log below may
    // show only one creation.
    TaskId c = async_run(noop, nullptr);
    ASSERT_TRUE(eventually([&] { return async_is_finished(a) && async_is_finished(b) && async_is_finished(c); }));
    EXPECT_STREQ(seen_general, "async 0");
    EXPECT_STREQ(seen_io, "io");
    EXPECT_TRUE(thread_named_exists("async 0"));
    const char* other = nullptr;
    // A thread that the scheduler did not create is also called "main". The join comes before
    // other is read.
    std::thread([&] { other = _async_thread_name(); }).join();
    EXPECT_STREQ(other, "main");
    // The scheduler closes while the log is still open, so that the exit messages reach the file
    // before it is read.
    _async_close();
    log_close();
    _async_init();  // for TearDown

    std::string log = read_all("async_threads.log");
    EXPECT_EQ(count_of(log, "INFO: Created thread async 0\n"), 1u);
    EXPECT_EQ(count_of(log, "INFO: Created thread io\n"), 1u);
    EXPECT_EQ(count_of(log, "INFO: Thread async 0 starting work\n\n"), 1u);
    EXPECT_EQ(count_of(log, "INFO: Thread io starting work\n\n"), 1u);
    EXPECT_EQ(count_of(log, "INFO: Thread io exiting\n"), 1u);
    EXPECT_EQ(count_of(log, "INFO: Stopping worker threads...\n"), 1u);
    EXPECT_EQ(count_of(log, "unfinished"), 0u);
}

struct Stamped {
    std::vector<char>* order;
    char tag;
    std::thread::id* ran_on;
};

void stamp(void* p) {
    Stamped* s = static_cast<Stamped*>(p);
    s->order->push_back(s->tag);
    *s->ran_on = std::this_thread::get_id();
}

// With the clock at 100000 the due times are a 100030, b 100010, c 100020, d 100000 and e 99995.
// Submission order differs from due order, so a plain queue would fail.
TEST_F(Async, DelayedTasksRunWhenDueInDueOrderOnTheProcessingThread) {
    std::vector<char> order;
    std::thread::id ran_on[5];
    Stamped a{&order, 'a', &ran_on[0]}, b{&order, 'b', &ran_on[1]}, c{&order, 'c', &ran_on[2]},
        d{&order, 'd', &ran_on[3]}, e{&order, 'e', &ran_on[4]};
    async_schedule(stamp, 30, &a);
    async_schedule(stamp, 10, &b);
    async_schedule(stamp, 20, &c);
    TaskId now_id = async_schedule(stamp, 0, &d);
    async_schedule(stamp, -5, &e);
    EXPECT_TRUE(order.empty());  // nothing runs inside async_schedule
    EXPECT_FALSE(async_is_finished(now_id));

    async_process_schedule();
    EXPECT_EQ(std::string(order.begin(), order.end()), "ed");
    EXPECT_TRUE(async_is_finished(now_id));
    fake_now += 9;
    async_process_schedule();
    EXPECT_EQ(std::string(order.begin(), order.end()), "ed");
    // Reaches 100010, exactly b's due time; the pass at 100009 had to leave it alone.
    fake_now += 1;
    async_process_schedule();
    EXPECT_EQ(std::string(order.begin(), order.end()), "edb");
    // Both c and a are overdue at 100110, and c still goes first because it was due 10 ms earlier.
    fake_now += 100;
    async_process_schedule();
    EXPECT_EQ(std::string(order.begin(), order.end()), "edbca");
    for (const std::thread::id& id : ran_on)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(Async, DueTimesSurviveTheSignedLimitAndTheCounterWrapping) {
    // Tasks due across 2^31 ms and across the counter's wrap at 2^32 ms run
    // neither early nor weeks late.
    struct Case {
        uint32_t start;
        int32_t delay;
        uint32_t late;  // when the pass after the due time comes
    };
    const Case cases[] = {
        {0x7FFFFFF0u, 100, 0},   // due after 2^31: must not run before the limit
        {0x7FFFFFF0u, 5, 40},    // due before 2^31, processed after it
        {0xFFFFFFF0u, 100, 0},   // due after the wrap
        {0xFFFFFFF0u, 5, 40},    // processed after the wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.delay);
        // Nothing is pending between cases, so the clock may jump freely here.
        fake_now = c.start;
        std::atomic<int> runs{0};
        async_schedule(increment, c.delay, &runs);
        // Steps through each millisecond before the due time. The test is != because the end may
        // wrap: 0xFFFFFFF0 + 100 is 84, and with < the loop would stop at once.
        for (uint32_t t = c.start + 1; t != c.start + static_cast<uint32_t>(c.delay); ++t) {
            fake_now = t;
            async_process_schedule();
        }
        EXPECT_EQ(runs.load(), 0);
        // For the second row this is 0x7FFFFFF5 + 40 = 0x8000001D, so the pass comes on the far
        // side of the signed limit.
        fake_now = c.start + static_cast<uint32_t>(c.delay) + c.late;
        async_process_schedule();
        EXPECT_EQ(runs.load(), 1);
    }
}

struct Result {
    std::thread::id delivered_on;
    std::atomic<bool> delivered{false};
};

void deliver(void* p) {
    Result* r = static_cast<Result*>(p);
    r->delivered_on = std::this_thread::get_id();
    r->delivered.store(true);
}

// Runs on a worker and passes its own argument on to a task with delay 0. The delivery is
// scheduled before this body returns, so a finished producer means a waiting delivery.
void produce(void* p) { async_schedule(deliver, 0, p); }

TEST_F(Async, WorkersHandResultsToTheProcessingThread) {
    constexpr int N = 50;
    std::vector<Result> results(N);
    std::vector<TaskId> producers;
    for (int i = 0; i < N; ++i)
        producers.push_back((i % 2) ? async_run(produce, &results[i]) : async_run_io(produce, &results[i]));
    // With all producers finished, the 50 deliveries are pending, and one pass below is enough for
    // them.
    ASSERT_TRUE(eventually([&] {
        for (TaskId id : producers)
            if (!async_is_finished(id))
                return false;
        return true;
    }));
    for (const Result& r : results)
        EXPECT_FALSE(r.delivered.load());  // only async_process_schedule runs them
    async_process_schedule();
    for (const Result& r : results) {
        EXPECT_TRUE(r.delivered.load());
        EXPECT_EQ(r.delivered_on, std::this_thread::get_id());
    }
}

TEST_F(Async, ATaskMayScheduleMoreAndOnlyDueOnesRunInTheSamePass) {
    struct Chain {
        int runs = 0;
        int delay = 0;
    };
    // Static, so that the lambdas can use it without a capture and still convert to function
    // pointers. It is reset before each half because it outlives the test body.
    static Chain chain;
    chain = Chain{};
    // Counts itself and schedules one follow-up, which only counts, so a full chain ends at 2.
    auto step = [](void*) {
        chain.runs++;
        if (chain.runs < 3)
            async_schedule(+[](void*) { chain.runs++; }, chain.delay, nullptr);
    };
    chain.delay = 0;
    async_schedule(step, 0, nullptr);
    async_process_schedule();
    EXPECT_EQ(chain.runs, 2);  // the follow-up was due at the pass time

    chain = Chain{};
    // The follow-up is now due 1 ms after the pass time, so the same pass must leave it for the
    // next one.
    chain.delay = 1;
    async_schedule(step, 0, nullptr);
    async_process_schedule();
    EXPECT_EQ(chain.runs, 1);
    fake_now += 1;
    async_process_schedule();
    EXPECT_EQ(chain.runs, 2);
}

TEST_F(Async, ScheduleCellsAreReusedAcrossManyRounds) {
    std::atomic<int> runs{0};
    for (int round = 0; round < 50; ++round) {
        // Delays of 0, 1 and 2 ms are all due once the clock moves by 3, so no round leaves a task
        // behind: 50 * 40 = 2000 runs.
        for (int i = 0; i < 40; ++i)
            async_schedule(increment, i % 3, &runs);
        fake_now += 3;
        async_process_schedule();
    }
    EXPECT_EQ(runs.load(), 2000);
}

TEST(AsyncCriticalSections, MadeFromFourAndExcludeEachOther) {
    CriticalSection cs = async_make_cs();
    CriticalSection other = async_make_cs();
    // Numbers 0 to 3 are not handed out.
    EXPECT_GE(cs, 4);
    EXPECT_NE(cs, other);

    constexpr int ITERATIONS = 20000;
    long counter = 0;  // guarded by cs only
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto work = [&] {
        for (int i = 0; i < ITERATIONS; ++i) {
            async_enter_cs(cs);
            if (inside.fetch_add(1) != 0)
                overlaps++;
            counter++;
            inside.fetch_sub(1);
            async_leave_cs(cs);
        }
    };
    std::thread t1(work), t2(work), t3(work);
    t1.join();
    t2.join();
    t3.join();
    // A plain long loses increments when sections overlap, so anything short of 60000 means that
    // exclusion failed.
    EXPECT_EQ(counter, 3L * ITERATIONS);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(AsyncCriticalSections, SectionsWorkOnWorkerThreadsAndAroundInit) {
    // The log may take its section before the scheduler starts; the
    // sections stay usable after it is closed.
    CriticalSection cs = async_make_cs();
    async_enter_cs(cs);
    async_leave_cs(cs);
    _async_init();
    long counter = 0;
    struct Ctx {
        CriticalSection cs;
        long* counter;
    } ctx{cs, &counter};
    auto add = [](void* p) {
        Ctx* c = static_cast<Ctx*>(p);
        for (int i = 0; i < 10000; ++i) {
            async_enter_cs(c->cs);
            ++*c->counter;
            async_leave_cs(c->cs);
        }
    };
    TaskId a = async_run(add, &ctx);
    TaskId b = async_run_io(add, &ctx);
    // The test thread joins in as a third user of the section, next to both workers: 3 * 10000 =
    // 30000.
    add(&ctx);
    EXPECT_TRUE(eventually([&] { return async_is_finished(a) && async_is_finished(b); }));
    _async_close();
    async_enter_cs(cs);
    EXPECT_EQ(counter, 30000);
    async_leave_cs(cs);
}

TEST(AsyncCriticalSectionsDeathTest, RunningOutOfSectionsIsFatal) {
    // Runs in a child process, so the used-up table does not affect other tests. Sections are
    // numbered from four, so asking for the full maximum has to run out.
    EXPECT_EXIT(
        {
            for (int i = 0; i < ASYNC_MAX_CRITICAL_SECTIONS; ++i)
                async_make_cs();
        },
        testing::ExitedWithCode(1), "Critical section table overflow");
}

// Run inside a task on the general worker: returns once _async_close has
// requested every stop. The I/O worker must exist and idle, so that its exit
// shows the request; close makes its requests while holding section 3.
bool wait_for_stop_request() {
    bool stopped = eventually([] { return !thread_named_exists("io"); });
    // Entering section 3 waits until close has let go of it, and by then the stop requests are
    // made. Nothing needs guarding, so it is left at once.
    async_enter_cs(3);
    async_leave_cs(3);
    return stopped;
}

// ASSERT needs a function that returns void, and a failure here ends only this helper, not the
// calling test.
void start_io_worker() {
    TaskId warm = async_run_io(noop, nullptr);
    ASSERT_TRUE(eventually([&] { return async_is_finished(warm); }));
}

TEST_F(Async, ClosingWaitsForTheRunningTaskAndDropsTheQueuedOnes) {
    ASSERT_TRUE(log_init("async_shutdown.log", LOG_LEVEL_INFO));
    start_io_worker();
    std::atomic<bool> long_task_ended{false};
    std::atomic<bool> saw_stop{false};
    Gate started;
    struct Ctx {
        std::atomic<bool>* ended;
        std::atomic<bool>* saw_stop;
        Gate* started;
    } ctx{&long_task_ended, &saw_stop, &started};
    async_run(
        [](void* p) {
            Ctx* c = static_cast<Ctx*>(p);
            c->started->open();
            c->saw_stop->store(wait_for_stop_request());
            c->ended->store(true);
        },
        &ctx);
    // These ten wait behind the long task on the same worker, so none can have started when close
    // begins.
    std::atomic<int> dropped_runs{0};
    for (int i = 0; i < 10; ++i)
        async_run(increment, &dropped_runs);
    std::atomic<int> timed_runs{0};
    async_schedule(increment, 0, &timed_runs);       // due: runs at close
    async_schedule(increment, 100000, &timed_runs);  // dropped

    // Without this wait close could come first and drop the long task as one more queued task.
    ASSERT_TRUE(started.wait());
    _async_close();
    log_close();
    _async_init();  // for TearDown

    EXPECT_TRUE(saw_stop.load());
    EXPECT_TRUE(long_task_ended.load());
    EXPECT_EQ(dropped_runs.load(), 0);
    EXPECT_EQ(timed_runs.load(), 1);
    std::string log = read_all("async_shutdown.log");
    EXPECT_EQ(count_of(log, "INFO: Thread async 0 exiting\n"), 1u);
    EXPECT_EQ(count_of(log, "WARNING: Closing scheduler with unfinished tasks!\n"), 1u);
    EXPECT_EQ(count_of(log, "WARNING: Closing task state tracker with unfinished tasks!\n"), 1u);
}

TEST_F(Async, ATaskRunningAtCloseMayStillQueueWorkAndAskItsName) {
    // Both are refused quietly: the work is dropped, no thread starts, and
    // the shutdown does not deadlock on the thread table.
    start_io_worker();
    struct Ctx {
        std::atomic<int> late_runs{0};
        const char* name = nullptr;
        bool saw_stop = false;
        Gate started;
    } ctx;
    async_run(
        [](void* p) {
            Ctx* c = static_cast<Ctx*>(p);
            c->started.open();
            c->saw_stop = wait_for_stop_request();
            async_run(increment, &c->late_runs);
            async_run_io(increment, &c->late_runs);
            c->name = _async_thread_name();
        },
        &ctx);
    ASSERT_TRUE(ctx.started.wait());
    // Close waits for the running task, so the plain fields of ctx can be read afterwards without
    // a lock.
    _async_close();
    _async_init();  // for TearDown
    EXPECT_TRUE(ctx.saw_stop);
    EXPECT_STREQ(ctx.name, "async 0");
    EXPECT_EQ(ctx.late_runs.load(), 0);
}

}  // namespace
