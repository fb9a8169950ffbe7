#define MEM_FILE "tests\\sorna_alloc_test"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "memory.h"
#include "sorna/sorna.h"
#include "sorna/sorna_alloc.h"
#include "test_files.h"

namespace {

// A C runtime that refuses the next `refusals` requests.
int refusals;
void* _refusing_malloc(size_t size) { return refusals > 0 && refusals-- ? nullptr : malloc(size); }
void* _refusing_realloc(void* block, size_t size) {
    return refusals > 0 && refusals-- ? nullptr : realloc(block, size);
}

class PooledAllocTest : public ::testing::Test {
protected:
    void SetUp() override {
        sorna_pools_init();
        refusals = 0;
        _sorna_alloc_set_runtime(_refusing_malloc, _refusing_realloc);
    }
    void TearDown() override {
        _sorna_alloc_set_runtime(nullptr, nullptr);
        sorna_pools_drain();
    }
    static bool pooled(void* block, size_t size) {
        MemPool* pool = sorna_pool_for(size);
        return pool && mempool_owner(pool, block);
    }
    static void* alloc(size_t size) { return sorna_alloc(nullptr, nullptr, 0, size); }
    static void release(void* block, size_t size) { sorna_alloc(nullptr, block, size, 0); }
};

TEST_F(PooledAllocTest, ExactPoolSizesComeFromTheirPools) {
    for (size_t size : {32, 64, 128}) {
        void* block = alloc(size);
        EXPECT_TRUE(pooled(block, size)) << size;
        release(block, size);
    }
    for (size_t size : {31, 33, 100, 129, 4096}) {
        void* block = alloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(pooled(block, 32) || pooled(block, 64) || pooled(block, 128)) << size;
        release(block, size);
    }
    EXPECT_EQ(alloc(0), nullptr);
}

TEST_F(PooledAllocTest, ResizingAPooledBlockMovesItToTheHeapForGood) {
    unsigned char* block = static_cast<unsigned char*>(alloc(64));
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<unsigned char>(i);
    unsigned char* grown = static_cast<unsigned char*>(sorna_alloc(nullptr, block, 64, 80));
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(pooled(grown, 64));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(grown[i], i);
    // The pool item is free again: the next 64-byte block is that item.
    void* again = alloc(64);
    EXPECT_EQ(again, block);
    release(again, 64);
    release(grown, 80);

    // Shrinking to a pooled size still gives a heap block.
    void* large = alloc(128);
    void* shrunk = sorna_alloc(nullptr, large, 128, 64);
    EXPECT_FALSE(pooled(shrunk, 64));
    EXPECT_FALSE(pooled(shrunk, 128));
    // Freed as a 64-byte block, the heap block must not be offered to a pool.
    release(shrunk, 64);
}

TEST_F(PooledAllocTest, AFailedResizeKeepsTheOldBlock) {
    struct Case {
        size_t from, to;
    } cases[] = {{32, 200}, {128, 64}, {100, 300}, {300, 64}};
    for (const Case& c : cases) {
        unsigned char* block = static_cast<unsigned char*>(alloc(c.from));
        memset(block, 0xA5, c.from);
        refusals = 1;
        EXPECT_EQ(sorna_alloc(nullptr, block, c.from, c.to), nullptr) << c.from << "->" << c.to;
        EXPECT_EQ(refusals, 0);
        // Still allocated where it was (a pooled one still in its pool) and intact.
        if (sorna_pool_for(c.from)) {
            EXPECT_TRUE(pooled(block, c.from));
        }
        for (size_t i = 0; i < c.from; ++i)
            ASSERT_EQ(block[i], 0xA5) << c.from << "->" << c.to;
        if (sorna_pool_for(c.from)) {
            // The item was not handed out again.
            void* other = alloc(c.from);
            EXPECT_NE(other, block);
            release(other, c.from);
        }
        release(block, c.from);
    }
}

// Lua raises "not enough memory" when a block is refused and keeps using
// the old ones: the state stays sound and runs on afterwards.
TEST(PooledScriptHost, RunsOnAfterTheRuntimeRefusesMemory) {
    sorna_init_ex(true);
    lua_State* l = sorna_lua_state();
    _sorna_alloc_set_runtime(_refusing_malloc, _refusing_realloc);
    ASSERT_EQ(luaL_dostring(l, "t = {} for i = 1, 2000 do t[i] = {i, tostring(i)} end"), 0);
    lua_getglobal(l, "t");
    lua_pushcfunction(l, [](lua_State*) -> int {
        refusals = 1;
        return 0;
    });
    lua_setglobal(l, "refuse_memory");
    int r = luaL_dostring(l, "local s = {} for i = 1, 1000 do s[i] = string.rep('x', 300) .. i end "
                             "refuse_memory() for i = 1, 1000 do s[i] = string.rep('y', 300) .. i end");
    ASSERT_NE(r, 0);
    EXPECT_STREQ(lua_tostring(l, -1), "not enough memory");
    lua_settop(l, 0);
    ASSERT_EQ(luaL_dostring(l, "local n = 0 for i = 1, #t do n = n + t[i][1] + #t[i][2] end "
                               "assert(n == 2001000 + 6893) t = nil collectgarbage()"),
              0)
        << lua_tostring(l, -1);
    _sorna_alloc_set_runtime(nullptr, nullptr);
    sorna_close();
    EXPECT_FALSE(sorna_pools_allocated());
}

// Runs a game script's main chunk and returns what it printed.
std::string _run_printing(bool pooled, const std::string& folder, const char* churn) {
    sorna_init_ex(pooled);
    lua_State* l = sorna_lua_state();
    luaL_dostring(l, "out = {} function print(...) local p = {} "
                     "for i = 1, select('#', ...) do p[i] = tostring(select(i, ...)) end "
                     "out[#out + 1] = table.concat(p, '\\t') end");
    std::string chunk = read_all(folder + "/quillon_scripts/main.lua");
    lua_getglobal(l, "package");
    lua_pushstring(l, (folder + "/quillon_scripts/?.lua;" + folder + "/?.lua").c_str());
    lua_setfield(l, -2, "path");
    lua_pop(l, 1);
    std::string result;
    if (luaL_dostring(l, churn) != 0 || luaL_dostring(l, chunk.c_str()) != 0) {
        result = std::string("error: ") + lua_tostring(l, -1);
    } else {
        luaL_dostring(l, "return table.concat(out, '\\n')");
        result = lua_tostring(l, -1);
    }
    sorna_close();
    return result;
}

// The value games of the script tests (their printed results do not depend
// on time or files) and a churn of tables, strings and closures give the
// same output on the pooled heap as on the C runtime's.
TEST(PooledScriptHost, RunsTheScriptTestGamesAsThePlainHeapDoes) {
    const std::string show_dir = testing::TempDir() + "pooled_show";
    mkdir(show_dir.c_str(), 0755);
    write_all(show_dir + "/show.lua",
              "return function(name, f) local ok, v = pcall(f) print(name, ok, tostring(v)) end");
    const char* churn =
        "package.path = package.path .. ';" "%s" "/?.lua' "
        "local acc = 0 for round = 1, 200 do local t = {} "
        "for i = 1, 200 do t[i] = {x = i, s = 'k' .. i, f = function() return i + round end} end "
        "for i = 1, 200, 7 do acc = acc + t[i].f() + #t[i].s end end churn_sum = acc";
    char churn_code[1024];
    snprintf(churn_code, sizeof(churn_code), churn, show_dir.c_str());
    MemStats before;
    mem_stats(&before);
    for (const char* game : {"values/vec2", "values/rect", "values/colors", "values/misc"}) {
        std::string folder = std::string(TREVAN_TEST_SCRIPTS_DIR) + "/" + game + "/game";
        std::string plain = _run_printing(false, folder, churn_code);
        std::string pooled = _run_printing(true, folder, churn_code);
        EXPECT_EQ(plain.rfind("error", 0), std::string::npos) << game << ": " << plain;
        EXPECT_GT(plain.size(), 100u) << game;
        EXPECT_EQ(pooled, plain) << game;
    }
    // Every pool chunk went back at close.
    MemStats after;
    mem_stats(&after);
    EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
}

}  // namespace
