#include <gtest/gtest.h>

#include <string>

#include "test_files.h"
#include "utils.h"

TEST(Log, LevelFiltersAndFormatsLines) {
    ASSERT_TRUE(log_init("log_filter.log", LOG_LEVEL_WARNING));
    LOG_INFO("hidden %d", 1);
    LOG_WARNING("shown %d", 2);
    log_printf(7, "never");
    log_close();
    EXPECT_EQ(read_all("log_filter.log"), "WARNING: shown 2\n");
}

TEST(Log, LongMessageIsCutTo511Characters) {
    ASSERT_TRUE(log_init("log_long.log", LOG_LEVEL_INFO));
    LOG_INFO("%s", std::string(600, 'x').c_str());
    log_close();
    EXPECT_EQ(read_all("log_long.log"),
              "INFO: Log initialized\nINFO: " + std::string(511, 'x') + "\nINFO: Log closed\n");
}

TEST(Log, UnknownLevelIsNamedQuestionMarks) {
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
