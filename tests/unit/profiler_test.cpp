#define MEM_FILE "tests\\profiler_test"

#include <gtest/gtest.h>

#include <string>

#include "memory.h"
#include "sorna/profiler.h"
#include "sorna/sorna.h"

namespace {

// The profiler started from inside a running script function: that
// function's return has no recorded call and is ignored, its later calls
// count, and closing prints the report and releases everything.
TEST(Profiler, StartedMidCallIgnoresTheUnmatchedReturn) {
    MemStats before;
    mem_stats(&before);
    sorna_init();
    lua_State* l = sorna_lua_state();
    lua_pushcfunction(l, [](lua_State* ls) -> int {
        profiler_init(ls);
        return 0;
    });
    lua_setglobal(l, "start_profiler");
    ASSERT_EQ(luaL_dostring(l, "function outer() inner() end\n"
                               "function inner() start_profiler() end\n"
                               "outer()\n"
                               "outer()\n"),
              0)
        << lua_tostring(l, -1);
    ASSERT_TRUE(profiler_running());
    testing::internal::CaptureStdout();
    profiler_close(l);
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(profiler_running());
    EXPECT_NE(report.find("Top 20 calls:\n[string \"function outer() inner() end...\"]:1 outer \t\t 1\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(":2 inner \t\t 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("-----\nTop 20 mem:\n"), std::string::npos) << report;
    sorna_close();
    MemStats after;
    mem_stats(&after);
    EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
}

// Code run hot before the profiler starts (compiled, under LuaJIT) reaches
// the hook call by call once it is on.
TEST(Profiler, CountsEveryCallOfCodeThatRanHotBefore) {
    sorna_init();
    lua_State* l = sorna_lua_state();
    ASSERT_EQ(luaL_dostring(l, "function add(a, b) return a + b end\n"
                               "function loop(n) local s = 0 for i = 1, n do s = add(s, i) end return s end\n"
                               "for k = 1, 200 do loop(1000) end\n"),
              0)
        << lua_tostring(l, -1);
    profiler_init(l);
    ASSERT_EQ(luaL_dostring(l, "loop(1000)"), 0) << lua_tostring(l, -1);
    testing::internal::CaptureStdout();
    profiler_close(l);
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find(":1 add \t\t 1000\n"), std::string::npos) << report;
    EXPECT_NE(report.find(":2 loop \t\t 1\n"), std::string::npos) << report;
    // Compiling is on again afterwards.
    ASSERT_EQ(luaL_dostring(l, "for k = 1, 200 do loop(1000) end"), 0) << lua_tostring(l, -1);
    sorna_close();
}

}  // namespace
