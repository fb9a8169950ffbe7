/*
 * Drives the process-wide log through opening, writing and closing, then compares the text left in
 * its file or on standard error; one test covers the program parameters. Because the log is shared
 * state, a test opens its own file and closes it before reading, except where the closing itself
 * is being tested. Cases that end the process run in a child through EXPECT_EXIT, and the parent
 * then reads the files the child left. Repeated warnings are folded into counted lines, so those
 * tests add up sendings instead of comparing lines.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "async.h"
#include "test_files.h"
#include "utils.h"

TEST(Log, LevelFiltersAndFormatsLines) {
    // The WARNING level also hides the log's own "Log initialized" and "Log closed" lines, which
    // are information, so a single line is expected.
    ASSERT_TRUE(log_init("log_filter.log", LOG_LEVEL_WARNING));
    LOG_INFO("hidden %d", 1);
    LOG_WARNING("shown %d", 2);
    // A level number above the limit is dropped just as information is.
    log_printf(7, "never");
    log_close();
    EXPECT_EQ(read_all("log_filter.log"), "WARNING: shown 2\n");
}

TEST(Log, LongMessageIsCutTo511Characters) {
    ASSERT_TRUE(log_init("log_long.log", LOG_LEVEL_INFO));
    // The limit applies to the message alone: the level's prefix and the newline come on top of
    // the 511 characters.
    LOG_INFO("%s", std::string(600, 'x').c_str());
    log_close();
    EXPECT_EQ(read_all("log_long.log"),
              "INFO: Log initialized\nINFO: " + std::string(511, 'x') + "\nINFO: Log closed\n");
}

TEST(Log, UnknownLevelIsNamedQuestionMarks) {
    // A limit of 5 lets level 4 through, which has no name of its own.
    ASSERT_TRUE(log_init("log_unknown.log", 5));
    log_printf(4, "odd");
    log_close();
    EXPECT_EQ(read_all("log_unknown.log"), "INFO: Log initialized\n???: odd\nINFO: Log closed\n");
}

TEST(LogDeathTest, ErrorLogsClosesAndExitsNonZero) {
    EXPECT_EXIT(
        {
            log_init("log_fatal.log", LOG_LEVEL_WARNING);
            LOG_ERROR("Unable to open file %s", "x.png");
        },
        testing::ExitedWithCode(1), "");
    // The closing line is absent because it is information and the level is WARNING.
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

TEST(Params, FindAndGetCountFromAfterTheProgramPath) {
    const char* only_program[] = {"trevan"};
    // Element 0 is the program path and is not counted, so one argument gives a count of 0.
    params_init(1, only_program);
    EXPECT_EQ(params_count(), 0);
    EXPECT_EQ(params_find("a"), -1);

    const char* args[] = {"trevan", "a", "b", "a"};
    params_init(4, args);
    EXPECT_EQ(params_count(), 3);
    // Indexes start after the program path: 1 here is args[2].
    EXPECT_STREQ(params_get(1), "b");
    // "a" is present twice and the first is found. Index 0 is a valid result, so -1 marks a
    // missing name, and case matters.
    EXPECT_EQ(params_find("a"), 0);
    EXPECT_EQ(params_find("A"), -1);
}

TEST(Log, ReopeningClosesThePreviousFile) {
    ASSERT_TRUE(log_init("log_first.log", LOG_LEVEL_INFO));
    LOG_INFO("one");
    // Still buffered unless the first file is closed by the second init.
    ASSERT_TRUE(log_init("log_second.log", LOG_LEVEL_INFO));
    // Read while the second log is open. The first file has no "Log closed" line: reopening closes
    // it without one.
    EXPECT_EQ(read_all("log_first.log"), "INFO: Log initialized\nINFO: one\n");
    log_close();
    EXPECT_EQ(read_all("log_second.log"), "INFO: Log initialized\nINFO: Log closed\n");
}

TEST(Log, WorkersKeepWholeLinesWhileTheLogIsReopened) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t)
        workers.emplace_back([&stop, t] {
            // The workers log without pause, so the reopenings below fall between and during their
            // calls.
            while (!stop.load())
                LOG_WARNING("worker %d line", t);
        });
    // Even turns open the a file and odd turns the b file. The WARNING level keeps the log's own
    // information lines out, so worker lines are all the pattern below has to accept.
    for (int i = 0; i < 20; ++i)
        log_init(i % 2 ? "log_reopen_b.log" : "log_reopen_a.log", LOG_LEVEL_WARNING);
    // The workers must be joined before log_close, or one could still log after it.
    stop = true;
    for (std::thread& w : workers)
        w.join();
    log_close();
    for (const char* path : {"log_reopen_a.log", "log_reopen_b.log"}) {
        std::string text = read_all(path);
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            // A last line without its newline would be one that was cut off.
            ASSERT_NE(end, std::string::npos) << path;
            std::string line = text.substr(pos, end - pos);
            // Each worker's line is written once, then with its counts.
            EXPECT_TRUE(std::regex_match(line, std::regex("WARNING: worker [01] line( \\(repeated [0-9]+ times\\))?")))
                << line;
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
    // Either worker may come first, so just the part common to both messages is looked for.
    EXPECT_NE(log.find("ERROR: worker "), std::string::npos);
    EXPECT_NE(log.find("INFO: Log closed\n"), std::string::npos);
}

namespace {

size_t count_lines(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// Lines of a log, and how many times each message was sent according to
// them: a line "M (repeated N times)" stands for N sendings of M.
std::map<std::string, int> sendings_in(const std::string& text) {
    static const std::regex counted("(.*) \\(repeated ([0-9]+) times\\)");
    std::map<std::string, int> sent;
    size_t pos = 0;
    while (pos < text.size()) {
        // If the last line has no newline, end is npos, substr takes the rest, and the position
        // moves to the end of the text to stop the loop.
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end - pos);
        std::smatch m;
        // The first writing of M adds 1 and the counted lines add their N: "M" followed by "M
        // (repeated 999 times)" gives 1000.
        if (std::regex_match(line, m, counted))
            sent[m[1]] += std::stoi(m[2]);
        else
            sent[line] += 1;
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return sent;
}

}  // namespace

TEST(Log, RepeatedWarningsAreWrittenOnceThenCounted) {
    // A flood of one warning, another warning now and then, 40 different
    // ones (more than the log keeps count of at once) each seen twice, and
    // repeated information lines, which are all written.
    ASSERT_TRUE(log_init("log_repeats.log", LOG_LEVEL_INFO));
    // The second warning is sent when i is 0, 100, up to 900, so 10 times. The one at i = 0 comes
    // right after the first flood message, which fixes the two lines expected straight after the
    // opening line.
    for (int i = 0; i < 1000; ++i) {
        LOG_WARNING("Can't translate string \"%s\"", "Quit");
        if (i % 100 == 0)
            LOG_WARNING("Skipping sound");
    }
    // A full round lies between the two sendings of a message, so its count may have been given up
    // by then. Whether it is written twice or counted, the total must be 2.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 40; ++i)
            LOG_WARNING("missing %d", i);
    for (int i = 0; i < 3; ++i)
        LOG_INFO("loaded");
    log_close();
    std::string text = read_all("log_repeats.log");
    EXPECT_EQ(text.find("WARNING: Can't translate string \"Quit\"\nWARNING: Skipping sound\n"),
              std::string("INFO: Log initialized\n").size());
    // The flood takes a few lines, not a thousand (one more for each 10 s
    // the loop might take on a loaded machine).
    EXPECT_LE(count_lines(text), 3u + 2u + 2u * 40u + 3u + 1u + 2u) << text;
    std::map<std::string, int> sent = sendings_in(text);
    EXPECT_EQ(sent["WARNING: Can't translate string \"Quit\""], 1000);
    EXPECT_EQ(sent["WARNING: Skipping sound"], 10);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(sent["WARNING: missing " + std::to_string(i)], 2) << i;
    EXPECT_EQ(sent["INFO: loaded"], 3);
    // 17 is the length of the closing line with its newline; the outstanding counts must be
    // written before it.
    EXPECT_EQ(text.substr(text.size() - 17), "INFO: Log closed\n");

    // The next log starts afresh: its first warnings are written.
    ASSERT_TRUE(log_init("log_repeats.log", LOG_LEVEL_INFO));
    // This text was already sent to the previous log, so it appears in full here only if the
    // counts were cleared.
    LOG_WARNING("Skipping sound");
    log_close();
    EXPECT_EQ(read_all("log_repeats.log"), "INFO: Log initialized\nWARNING: Skipping sound\nINFO: Log closed\n");
}

TEST(Log, AFileAtItsSizeLimitGetsALastLineAndTheLogGoesOnOnStandardError) {
    // Set before the log is opened, and put back further down because the limit outlives this log
    // and would affect later tests in the process.
    log_set_size_limit(1000);
    ASSERT_TRUE(log_init("log_limit.log", LOG_LEVEL_INFO));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i)
        LOG_INFO("line %03d of a long run", i);
    // Closed while standard error is still captured, since the closing line goes there after the
    // switch.
    log_close();
    std::string err = testing::internal::GetCapturedStderr();
    log_set_size_limit(LOG_DEFAULT_SIZE_LIMIT);
    std::string text = read_all("log_limit.log");
    EXPECT_LE(text.size(), 1000u);
    EXPECT_GT(text.size(), 900u);
    const std::string last = "WARNING: Log file size limit reached; logging to standard error\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    // Every line is in one place or the other, in order.
    std::string all = text.substr(0, text.size() - last.size()) + err;
    std::string expected = "INFO: Log initialized\n";
    // Builds by hand what %03d gives: two zeros below 10, one from 10 to 99.
    for (int i = 0; i < 100; ++i)
        expected += "INFO: line " + std::string(i < 10 ? "00" : "0") + std::to_string(i) + " of a long run\n";
    EXPECT_EQ(all, expected + "INFO: Log closed\n");
}

TEST(Log, AFailedWriteSwitchesTheLogToStandardError) {
    // /dev/full takes the open and fails every write with "No space left".
    ASSERT_TRUE(log_init("/dev/full", LOG_LEVEL_INFO));
    testing::internal::CaptureStderr();
    // Buffered text meets the full device only when it is flushed, so about 15,000 bytes are sent
    // to make the failure happen inside the loop.
    for (int i = 0; i < 200; ++i)
        LOG_INFO("line %d %s", i, std::string(60, 'x').c_str());
    LOG_INFO("after the switch");
    // Taken before log_close, so the switch must come from the logging itself and not from the
    // final flush.
    std::string err = testing::internal::GetCapturedStderr();
    log_close();
    EXPECT_NE(err.find("WARNING: Log file could not be written (No space left on device); logging to standard error\n"),
              std::string::npos)
        << err;
    // Checks the end of the run alone; lines sent before the failure was noticed are not required
    // here.
    EXPECT_NE(err.find("INFO: line 199 "), std::string::npos);
    EXPECT_NE(err.find("INFO: after the switch\n"), std::string::npos);
}

TEST(LogDeathTest, AFatalMessageReachesStandardErrorEvenWhenTheLogFileCannotTakeIt) {
    EXPECT_EXIT(
        {
            log_init("/dev/full", LOG_LEVEL_INFO);
            LOG_ERROR("Unable to create file %s", "missing/s.msv");
        },
        testing::ExitedWithCode(1), "ERROR: Unable to create file missing/s.msv\n");
    // Written once to standard error when that is where the log is.
    EXPECT_EXIT(
        {
            log_init(nullptr, LOG_LEVEL_INFO);
            LOG_ERROR("once");
        },
        testing::ExitedWithCode(1), "^INFO: Log initialized\nERROR: once\nINFO: Log closed\n$");
}

namespace {

// Each test has its own file: ctest runs tests side by side in one folder.
void append_to_hook_file(const char* text, const char* path = "log_exit_hooks.txt") {
    // Appending makes a hook that runs twice visible as an extra letter, and closing at once puts
    // the text in the file before the process ends.
    FILE* f = fopen(path, "a");
    fputs(text, f);
    fclose(f);
}

}  // namespace

// Each case registers hooks a and b in a child, fails in its own way and must exit with status 1.
// The letters in the file then tell which hooks ran, how often and in which order.
TEST(LogDeathTest, WorkBeforeAFatalExitRunsOnceOnEveryFatalPath) {
    struct Case {
        const char* name;
        void (*fail)();
        const char* ran;  // what the hooks wrote
    };
    const Case cases[] = {
        {"fatal on the main thread", [] { LOG_ERROR("main failed"); }, "ab"},
        {"fatal on a worker", [] {
             // The main thread waits in join, so it is the worker that ends the process.
             std::thread([] { LOG_ERROR("worker failed"); }).join();
         },
         "ab"},
        {"exit without the log (a panic handler)", [] {
             // The second call must do nothing, or the file would hold "abab".
             log_before_fatal_exit();
             log_before_fatal_exit();
             exit(1);
         },
         "ab"},
        {"a hook failing ends the process at once",
         [] {
             // Registered third, so it runs after a and b have written. Its own fatal error must
             // not start the hooks over.
             log_on_fatal_exit([] { LOG_ERROR("hook failed"); });
             LOG_ERROR("main failed");
         },
         "ab"},
        {"inside a critical section the data may be half changed", [] {
             // The section is entered and never left, so the error is raised while it is held and
             // the hooks are skipped.
             async_enter_cs(async_make_cs());
             LOG_ERROR("failed in a section");
         },
         ""},
    };
    for (const Case& c : cases) {
        // The hooks append, so text from the previous case would be mixed into this one.
        remove("log_exit_hooks.txt");
        EXPECT_EXIT(
            {
                log_init("log_exit_hooks.log", LOG_LEVEL_INFO);
                log_on_fatal_exit([] { append_to_hook_file("a"); });
                log_on_fatal_exit([] { append_to_hook_file("b"); });
                c.fail();
            },
            testing::ExitedWithCode(1), "")
            << c.name;
        EXPECT_EQ(read_all("log_exit_hooks.txt"), c.ran) << c.name;
    }
    remove("log_exit_hooks.txt");
}

TEST(LogDeathTest, WorkBeforeAFatalExitIsKeptOnceAndEndsIfItHangs) {
    EXPECT_EXIT(
        {
            remove("log_hang_hooks.txt");
            log_init("log_hang_hooks.log", LOG_LEVEL_INFO);
            for (int i = 0; i < 3; ++i)
                log_on_fatal_exit([] { append_to_hook_file("once", "log_hang_hooks.txt"); });
            log_on_fatal_exit([] {
                // pause returns after a handled signal; the loop keeps the hook from ever
                // finishing, so the process can end only if the wait for it is limited.
                for (;;)
                    pause();
            });
            LOG_ERROR("stuck");
        },
        testing::ExitedWithCode(1), "ERROR: The work before the fatal exit did not finish in time\n");
    // The loop registers the same lambda three times, which gives the same function pointer each
    // time, and it must be kept once.
    EXPECT_EQ(read_all("log_hang_hooks.txt"), "once");
    remove("log_hang_hooks.txt");
}
