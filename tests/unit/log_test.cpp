/*
 * Checks the logger and the lookup of command line parameters. A typical log test opens a file at
 * some level, writes through the macros or log_printf, closes the log so that buffered lines reach
 * the disk, and compares the whole file text. The open log is shared by the process, so tests that
 * open one in the test process also close it. Cases that end the process run in a child, and where
 * they leave a file the parent reads it afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "utils.h"

// A line is written when its level number is not above the log's level, so 7 is dropped as well as
// INFO. The "Log initialized" and "Log closed" lines are INFO too, which is why they are absent
// here.
TEST(Log, LevelFiltersAndFormatsLines) {
    ASSERT_TRUE(log_init("log_filter.log", LOG_LEVEL_WARNING));
    LOG_INFO("hidden %d", 1);
    LOG_WARNING("shown %d", 2);
    log_printf(7, "never");
    log_close();
    EXPECT_EQ(read_all("log_filter.log"), "WARNING: shown 2\n");
}

// The limit covers the message alone. The prefix and the newline come on top, so the long line
// takes 6 + 511 + 1 = 518 characters.
TEST(Log, LongMessageIsCutTo511Characters) {
    ASSERT_TRUE(log_init("log_long.log", LOG_LEVEL_INFO));
    LOG_INFO("%s", std::string(600, 'x').c_str());
    log_close();
    EXPECT_EQ(read_all("log_long.log"),
              "INFO: Log initialized\nINFO: " + std::string(511, 'x') + "\nINFO: Log closed\n");
}

// The log is opened at 5 so that level 4, which has no name, passes the filter.
TEST(Log, UnknownLevelIsNamedQuestionMarks) {
    ASSERT_TRUE(log_init("log_unknown.log", 5));
    log_printf(4, "odd");
    log_close();
    EXPECT_EQ(read_all("log_unknown.log"), "INFO: Log initialized\n???: odd\nINFO: Log closed\n");
}

// No log_close is called here: LOG_ERROR itself must get the line to disk before exiting. The
// empty pattern accepts whatever appears on standard error.
TEST(LogDeathTest, ErrorLogsClosesAndExitsNonZero) {
    EXPECT_EXIT(
        {
            log_init("log_fatal.log", LOG_LEVEL_WARNING);
            LOG_ERROR("Unable to open file %s", "x.png");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_all("log_fatal.log"), "ERROR: Unable to open file x.png\n");
}

TEST(LogDeathTest, UncreatableFileFallsBackToStandardError) {
    EXPECT_EXIT(
        {
            bool opened = log_init("no/such/folder/trevan.log", LOG_LEVEL_INFO);
            LOG_WARNING("still logged, opened=%d", opened);
            exit(0);
        },
        testing::ExitedWithCode(0), "WARNING: still logged, opened=0");
}

// Indexes start after the program path: with four arguments the count is 3 and index 1 is "b". Of
// the two "a" entries the first is found, the search respects case, and -1 means not found.
TEST(Params, FindAndGetCountFromAfterTheProgramPath) {
    const char* only_program[] = {"trevan"};
    params_init(1, only_program);
    EXPECT_EQ(params_count(), 0);
    EXPECT_EQ(params_find("a"), -1);

    const char* args[] = {"trevan", "a", "b", "a"};
    params_init(4, args);
    EXPECT_EQ(params_count(), 3);
    EXPECT_STREQ(params_get(1), "b");
    EXPECT_EQ(params_find("a"), 0);
    EXPECT_EQ(params_find("A"), -1);
}

TEST(Log, ReopeningClosesThePreviousFile) {
    ASSERT_TRUE(log_init("log_first.log", LOG_LEVEL_INFO));
    LOG_INFO("one");
    // Still buffered unless the first file is closed by the second init.
    ASSERT_TRUE(log_init("log_second.log", LOG_LEVEL_INFO));
    // The replaced file gets no "Log closed" line; only log_close writes that.
    EXPECT_EQ(read_all("log_first.log"), "INFO: Log initialized\nINFO: one\n");
    log_close();
    EXPECT_EQ(read_all("log_second.log"), "INFO: Log initialized\nINFO: Log closed\n");
}

TEST(Log, WorkersKeepWholeLinesWhileTheLogIsReopened) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t)
        workers.emplace_back([&stop, t] {
            // The flag is captured by reference so that the workers see it change, but t by value,
            // since the loop goes on changing it.
            while (!stop.load())
                LOG_WARNING("worker %d line", t);
        });
    for (int i = 0; i < 20; ++i)
        log_init(i % 2 ? "log_reopen_b.log" : "log_reopen_a.log", LOG_LEVEL_WARNING);
    // The workers are stopped and joined before log_close, so none of them logs after the log is
    // closed.
    stop = true;
    for (std::thread& w : workers)
        w.join();
    log_close();
    for (const char* path : {"log_reopen_a.log", "log_reopen_b.log"}) {
        std::string text = read_all(path);
        size_t pos = 0;
        // At this level the logger adds no lines of its own, so each line must be a complete
        // worker line. A missing newline or a mixture of two messages fails.
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            ASSERT_NE(end, std::string::npos) << path;
            std::string line = text.substr(pos, end - pos);
            EXPECT_TRUE(line == "WARNING: worker 0 line" || line == "WARNING: worker 1 line") << line;
            pos = end + 1;
        }
    }
}

TEST(LogDeathTest, FatalErrorsOnWorkersEndTheProcessOnce) {
    // Two workers fail at once while the main thread goes on: the process
    // ends with status 1 and the log holds their error lines, closed.
    EXPECT_EXIT(
        {
            log_init("log_worker_fatal.log", LOG_LEVEL_INFO);
            std::thread a([] { LOG_ERROR("worker %s failed", "a"); });
            std::thread b([] { LOG_ERROR("worker %s failed", "b"); });
            for (;;)
                LOG_INFO("main thread still running");
        },
        testing::ExitedWithCode(1), "");
    std::string log = read_all("log_worker_fatal.log");
    // Only one error line is required, since either worker may be the one that ends the process
    // first.
    EXPECT_NE(log.find("ERROR: worker "), std::string::npos);
    EXPECT_NE(log.find("INFO: Log closed\n"), std::string::npos);
}
