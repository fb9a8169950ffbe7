// Tests the layer between C++ and Lua by driving it from both sides: Lua chunks prepare globals,
// the C++ functions read or write them, and the results are compared as values, stack heights and
// error texts. Code that is expected to raise a Lua error runs inside a protected call, because an
// unprotected one ends the process; failures that are meant to end it are checked in child
// processes. Small C functions pick up their inputs from agreed global names such as "h", "p",
// "mode" and "candidate", so a test must set these before calling them. The last test needs no
// script host and checks the memory report.
#define MEM_FILE "tests\\sorna_test"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory.h"
#include "quillon.h"
#include "sorna/sn_color.h"
#include "sorna/sn_rect.h"
#include "sorna/sn_vec2.h"
#include "sorna/sorna.h"
#include "utils.h"

namespace {

// A fresh script host per test.
class SornaTest : public ::testing::Test {
protected:
    // The state exists only after sorna_init, so it is fetched second.
    void SetUp() override {
        sorna_init();
        l = sorna_lua_state();
    }
    void TearDown() override { sorna_close(); }

    // The ASSERT leaves only this helper, so after a failing chunk the calling test still goes on.
    // The chunks passed here return nothing and so leave the stack as it was.
    void run(const char* code) {
        ASSERT_EQ(luaL_dostring(l, code), 0) << lua_tostring(l, -1);
    }

    // Runs a C function under protection; returns its error text or "".
    std::string protected_call(lua_CFunction f, void* arg) {
        // Remembering the height lets the call be made with values of the test still on the stack;
        // they are there unchanged afterwards.
        int top = lua_gettop(l);
        lua_pushcfunction(l, f);
        lua_pushlightuserdata(l, arg);
        std::string error;
        // Asking for 0 results drops whatever f returns, so f may push a value just as it would
        // for Lua.
        if (lua_pcall(l, 1, 0, 0) != 0)
            error = lua_tostring(l, -1);
        // The message has been copied into the std::string by now. Once popped, Lua may collect
        // its own copy.
        lua_settop(l, top);
        return error;
    }

    // Borrowed from the script host, which closes it in TearDown; a test must not close it or use
    // it after that.
    lua_State* l = nullptr;
};

// The length decides, not the metatable or the element types: {5, 6} passes as a vec2, while {x =
// 5, y = 6} has length 0 and passes as neither. "mixed" has four elements and so is accepted as a
// rect although two of them are not numbers.
TEST_F(SornaTest, CheckersAcceptTablesOfTheRightLengthOnly) {
    run("v = vec2(1.5, -2) plain = {5, 6} xy = {x = 5, y = 6} r = rect(1, 2, 3, 4) "
        "mixed = {1, 'a', {}, 4} three = {1, 2, 3}");
    struct Case {
        const char* global;
        bool vec2, rect;
    } cases[] = {{"v", true, false},     {"plain", true, false}, {"xy", false, false},
                 {"r", false, true},     {"mixed", false, true}, {"three", false, false}};
    for (const Case& c : cases) {
        lua_getglobal(l, c.global);
        lua_pushnil(l);  // the value sits below the top: negative indices must work
        // -7 occurs in none of the tables, so it shows whether a refused read wrote to its output.
        Vector2 v = {-7, -7};
        RectF rf = {-7, -7, -7, -7};
        EXPECT_EQ(sorna_vec2_read(l, -2, &v), c.vec2) << c.global;
        EXPECT_EQ(sorna_rect_read(l, -2, &rf), c.rect) << c.global;
        // Two entries are the value and the nil above it: the readers must pop each element they
        // fetch.
        EXPECT_EQ(lua_gettop(l), 2) << c.global;
        if (!c.vec2) {
            EXPECT_EQ(v.x, -7.0f) << c.global;
        }
        lua_settop(l, 0);
    }
    lua_getglobal(l, "v");
    Vector2 v;
    ASSERT_TRUE(sorna_vec2_read(l, 1, &v));
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    lua_getglobal(l, "mixed");
    RectF r;
    ASSERT_TRUE(sorna_rect_read(l, -1, &r));
    EXPECT_EQ(r.left, 1.0f);
    EXPECT_EQ(r.top, 0.0f);  // not a number: read as 0
    EXPECT_EQ(r.right, 0.0f);
    EXPECT_EQ(r.bottom, 4.0f);
    lua_pushnumber(l, 3);
    EXPECT_FALSE(sorna_vec2_read(l, -1, &v));
    EXPECT_FALSE(sorna_rect_read(l, -1, &r));
}

// Red sits in the lowest byte and alpha in the highest. For rgba(0.5, 0.3, 0, 1) the channels are
// 0x80, 0x4C, 0x00 and 0xFF, which pack to 0xFF004C80. Numeric strings count as numbers, a missing
// or non-numeric field refuses the whole colour, and infinite, NaN or huge channels become 0.
TEST_F(SornaTest, CheckColorPacksRoundsAndWraps) {
    struct Case {
        const char* expr;
        bool ok;
        Color packed;
    } cases[] = {
        {"rgba(1, 0, 0)", true, 0xFF0000FFu},
        {"rgba(0, 1, 0, 0)", true, 0x0000FF00u},
        // 0.5 * 255 = 127.5 rounds to the even 128; 0.3 * 255 = 76.5 to 76.
        {"rgba(0.5, 0.3, 0, 1)", true, 0xFF004C80u},
        // Outside [0, 1] the low 8 bits are kept: 510 -> FE, -1 -> FF.
        {"rgba(2, -1/255, 0, 1)", true, 0xFF00FFFEu},
        {"{r = '1', g = 0, b = 0, a = 1}", true, 0xFF0000FFu},
        {"{r = 1, g = 0, b = 0}", false, 0},
        {"{r = 1, g = 'x', b = 0, a = 1}", false, 0},
        {"hsva(0, 1, 1)", false, 0},
        {"vec2(1, 1)", false, 0},
        {"{r = 1/0, g = 0/0, b = 1e300, a = 1}", true, 0xFF000000u},
        {"7", false, 0},
    };
    for (const Case& c : cases) {
        std::string code = std::string("return ") + c.expr;
        ASSERT_EQ(luaL_dostring(l, code.c_str()), 0) << c.expr;
        // A marker that equals no expected colour: a refused read has to leave it in place.
        Color color = 0x12345678u;
        EXPECT_EQ(sorna_color_read(l, -1, &color), c.ok) << c.expr;
        EXPECT_EQ(color, c.ok ? c.packed : 0x12345678u) << c.expr;
        EXPECT_EQ(lua_gettop(l), 1) << c.expr;
        lua_settop(l, 0);
    }
}

TEST_F(SornaTest, ConstructorsSetTheirMetatables) {
    sorna_vec2_push(l, 1, 2);
    sorna_rect_push(l, 1, 2, 3, 4);
    sorna_rgba_push(l, 0.1, 0.2, 0.3, 0.4);
    sorna_hsva_push(l, 0.5, 0.6, 0.7, 0.8);
    // lua_setglobal pops the top value, so the names go in the reverse order of the pushes: the
    // hsva was pushed last and is stored first.
    lua_setglobal(l, "h");
    lua_setglobal(l, "c");
    lua_setglobal(l, "r");
    lua_setglobal(l, "v");
    run("assert(tostring(v) == 'vec2(1, 2)' and v.y == 2)"
        "assert(tostring(r) == 'rect(1, 2, 3, 4)' and r.bottom == 4)"
        "assert(tostring(c) == 'rgba(0.1, 0.2, 0.3, 0.4)')"
        "assert(tostring(h) == 'hsva(0.5, 0.6, 0.7, 0.8)')");
}

// Serves as the registry key of the metatable and as the type name in error messages. The Lua
// chunk and the expected text below spell it out, so they must change with it.
const char* const TEST_MT = "_TestHandle.mt";

TEST_F(SornaTest, HandlesCarryTheirMetatable) {
    sorna_new_handle_mt(l, TEST_MT);
    EXPECT_EQ(lua_gettop(l), 0);
    // 0xDEADBEEF lies above the largest signed 32-bit value, so a handle squeezed through a signed
    // int on its way would not compare equal.
    sorna_push_handle(l, TEST_MT, 0xDEADBEEFu);
    EXPECT_EQ(sorna_check_handle(l, -1, TEST_MT, "test.use"), 0xDEADBEEFu);
    lua_setglobal(l, "h");
    // A handle metatable is empty: no methods, no finaliser.
    run("local mt = getmetatable(h) assert(mt == debug.getregistry()['_TestHandle.mt'])"
        "assert(next(mt) == nil)");

    lua_pushnumber(l, 3);
    lua_setglobal(l, "not_handle");
    lua_getglobal(l, "not_handle");
    std::string error;
    {
        int top = lua_gettop(l);
        lua_pushcfunction(l, [](lua_State* ls) {
            sorna_check_handle(ls, 1, TEST_MT, "test.use");
            return 0;
        });
        // The number stays at index top, and a copy goes above the function as its only argument.
        lua_pushvalue(l, top);
        ASSERT_NE(lua_pcall(l, 1, 0, 0), 0);
        error = lua_tostring(l, -1);
        lua_settop(l, 0);
    }
    // Lua reports '?' because a function called straight from C has no name it could look up.
    EXPECT_EQ(error, "bad argument #1 to '?' (_TestHandle.mt expected, got number)");
}

// Takes the handle from the global "p" and ignores its argument. For a freed handle
// sorna_check_ptr raises an error and does not return, so the dereference is not reached.
int _use_ptr(lua_State* ls) {
    lua_getglobal(ls, "p");
    int* value = static_cast<int*>(sorna_check_ptr(ls, -1, TEST_MT, "test.use"));
    lua_pushinteger(ls, *value);
    return 1;
}

// The object is a local of this test: taking the pointer marks the handle as freed and hands the
// address back, and releasing the object is left to the caller.
TEST_F(SornaTest, FreedPointerHandlesAreRefused) {
    sorna_new_handle_mt(l, TEST_MT);
    int object = 41;
    sorna_push_ptr(l, TEST_MT, &object);
    lua_setglobal(l, "p");
    EXPECT_EQ(protected_call(_use_ptr, nullptr), "");

    lua_getglobal(l, "p");
    EXPECT_EQ(sorna_take_ptr(l, -1, TEST_MT), &object);
    // A second free finds nothing to free.
    EXPECT_EQ(sorna_take_ptr(l, -1, TEST_MT), nullptr);
    lua_settop(l, 0);
    EXPECT_EQ(protected_call(_use_ptr, nullptr), "freed handle passed to test.use");
}

int _use_handle(lua_State* ls) {
    lua_getglobal(ls, "h");
    lua_pushinteger(ls, sorna_check_handle(ls, -1, TEST_MT, "test.use"));
    return 1;
}

TEST_F(SornaTest, FreedIndexHandlesStayFreed) {
    sorna_new_handle_mt(l, TEST_MT);
    sorna_push_handle(l, TEST_MT, 7);
    lua_setglobal(l, "h");
    EXPECT_EQ(protected_call(_use_handle, nullptr), "");

    lua_getglobal(l, "h");
    uint32_t taken = 0;
    // An index has no spare value like a null pointer, so success is the return value and the
    // index comes through the out parameter.
    EXPECT_TRUE(sorna_take_handle(l, -1, TEST_MT, &taken));
    EXPECT_EQ(taken, 7u);
    // The mark is in the block: a second free is told apart, whatever the
    // engine has since done with slot 7.
    taken = 0;
    EXPECT_FALSE(sorna_take_handle(l, -1, TEST_MT, &taken));
    EXPECT_EQ(taken, 0u);
    lua_settop(l, 0);
    EXPECT_EQ(protected_call(_use_handle, nullptr), "freed handle passed to test.use");
}

// Yields the position of the name in the null-terminated list. An error leaves before "picked" is
// set, so the -1 stored by the test remains.
int _option(lua_State* ls) {
    static const char* const names[] = {"add", "multiply", nullptr};
    lua_getglobal(ls, "mode");
    lua_pushinteger(ls, sorna_check_option(ls, -1, names, "unrecognised mode"));
    lua_setglobal(ls, "picked");
    return 0;
}

TEST_F(SornaTest, OptionsAreReadByName) {
    struct Case {
        const char* value;
        const char* error;
        int picked;
    } cases[] = {
        {"'add'", "", 0},
        {"'multiply'", "", 1},
        {"'Add'", "unrecognised mode", -1},
        {"'add\\0'", "unrecognised mode", -1},
        {"nil", "bad argument", -1},
    };
    // Only as many characters as the expected text has are compared, which lets "bad argument"
    // match Lua's longer message. For the empty text that compares nothing, and "picked" carries
    // the check. 'add\0' is four characters long and must not match "add", so a comparison that
    // stops at the zero byte would fail here.
    for (const Case& c : cases) {
        run((std::string("picked = -1 mode = ") + c.value).c_str());
        // A value that is not a string raises Lua's own argument error.
        EXPECT_EQ(protected_call(_option, nullptr).substr(0, strlen(c.error)), c.error) << c.value;
        lua_getglobal(l, "picked");
        EXPECT_EQ(lua_tointeger(l, -1), c.picked) << c.value;
        lua_settop(l, 0);
    }
}

// Shared by the two helpers below. It holds a state and a registry reference, which mean nothing
// once that state is closed, so the test leaves it cleared.
SornaCallback callback;

int _set_callback(lua_State* ls) {
    lua_getglobal(ls, "candidate");
    sorna_callback_set(ls, -1, &callback);
    return 0;
}

// Returns -1 when no callback is set. The function is pushed on the state kept in the callback, so
// ls must be that same state for the argument and the result to line up.
double _call_callback(lua_State* ls, double arg) {
    if (!sorna_callback_push(&callback))
        return -1;
    lua_pushnumber(ls, arg);
    lua_call(ls, 1, 1);
    double r = lua_tonumber(ls, -1);
    lua_pop(ls, 1);
    return r;
}

TEST_F(SornaTest, CallbacksAreStoredReplacedAndCleared) {
    callback = SornaCallback{};
    EXPECT_FALSE(sorna_callback_is_set(&callback));
    EXPECT_FALSE(sorna_callback_push(&callback));

    run("candidate = function(x) return x * 2 end");
    EXPECT_EQ(protected_call(_set_callback, nullptr), "");
    ASSERT_TRUE(sorna_callback_is_set(&callback));
    EXPECT_EQ(callback.l, l);
    int first_ref = callback.ref;
    EXPECT_EQ(_call_callback(l, 4), 8.0);

    // Replacing releases the first reference, so the registry hands the same
    // slot to the new function.
    run("candidate = function(x) return x + 1 end");
    EXPECT_EQ(protected_call(_set_callback, nullptr), "");
    EXPECT_EQ(callback.ref, first_ref);
    EXPECT_EQ(_call_callback(l, 4), 5.0);

    // A wrong type leaves the callback as it was.
    run("candidate = 12");
    EXPECT_EQ(protected_call(_set_callback, nullptr), "wrong callback type");
    // 1 + 1 = 2 shows that the second function is still in place; the first would also give 2, but
    // the 5 above has already ruled it out.
    EXPECT_EQ(_call_callback(l, 1), 2.0);

    run("candidate = nil");
    EXPECT_EQ(protected_call(_set_callback, nullptr), "");
    EXPECT_FALSE(sorna_callback_is_set(&callback));
    EXPECT_EQ(_call_callback(l, 1), -1.0);
    sorna_callback_clear(&callback);  // clearing twice is harmless
}

// The light userdata names the case to run. sorna_error does not return, so a matching case ends
// there; "count" matches none of them and reaches the checks at the end.
int _argument_errors(lua_State* ls) {
    const char* which = static_cast<const char*>(lua_touserdata(ls, 1));
    lua_settop(ls, 0);
    if (strcmp(which, "nargs") == 0)
        sorna_error(ls, SORNA_NARGS, "font.rect");
    if (strcmp(which, "badarg") == 0)
        sorna_error(ls, SORNA_BADARG, "video.draw_rect");
    if (strcmp(which, "badargs") == 0)
        sorna_error(ls, SORNA_BADARGS, "sprsheet.draw");
    if (strcmp(which, "short") == 0)
        sorna_error(ls, SORNA_BADARGS_SHORT, "coldet.init");
    // With the stack emptied above, two nils make the count exactly 2: it fits the range 1 to 2
    // and falls short of 3 to 4, so only the second check raises.
    lua_pushnil(ls);
    lua_pushnil(ls);
    sorna_check_nargs(ls, 1, 2, "ok");
    sorna_check_nargs(ls, 3, 4, "mml.getval");
    return 0;
}

TEST_F(SornaTest, ArgumentErrorFamilies) {
    EXPECT_EQ(protected_call(_argument_errors, (void*)"nargs"),
              "wrong number of arguments provided to font.rect");
    EXPECT_EQ(protected_call(_argument_errors, (void*)"badarg"),
              "bad argument provided to video.draw_rect");
    EXPECT_EQ(protected_call(_argument_errors, (void*)"badargs"), "bad arguments to sprsheet.draw");
    EXPECT_EQ(protected_call(_argument_errors, (void*)"short"), "bad args to coldet.init");
    EXPECT_EQ(protected_call(_argument_errors, (void*)"count"),
              "wrong number of arguments provided to mml.getval");
}

TEST_F(SornaTest, RegisterHelpers) {
    static const luaL_Reg funcs[] = {
        {"answer", [](lua_State* ls) {
             lua_pushinteger(ls, 42);
             return 1;
         }},
        {nullptr, nullptr},
    };
    // os.time must survive next to the new function, which shows that the table was extended and
    // not replaced.
    sorna_register_table(l, "os", funcs);  // adds to an existing table
    sorna_register_table(l, "mymod", funcs);
    sorna_register_globals(l, funcs);
    EXPECT_EQ(lua_gettop(l), 0);
    run("assert(os.answer() == 42 and type(os.time) == 'function')"
        "assert(mymod.answer() == 42 and package.loaded.mymod == mymod)"
        "assert(answer() == 42)");
    EXPECT_EQ(sorna_register([](lua_State* ls) {
                  lua_pushinteger(ls, 7);
                  lua_setglobal(ls, "from_c");
                  return 3;
              }),
              3);
    run("assert(from_c == 7)");
}

TEST_F(SornaTest, StandardLibrariesAndBit) {
    run("assert(bit.band(0xF0, 0x3C) == 0x30 and bit.tohex(255, 2) == 'ff')"
        "assert(string and table and math and io and os and debug and package)"
        "assert(gamecenter == nil)");
}

TEST_F(SornaTest, CallPassesFormattedArguments) {
    run("function f(a, b, c, d) return a + b + #c + d end "
        "function text() return 'not a number' end "
        "function numeric_text() return '2.5' end");
    // 4000000000 does not fit a signed 32-bit int, so "u" has to be read as unsigned. The string
    // adds its length, 4, and the sum is 4000000003.5. Results that cannot be converted to a
    // number come back as 0.
    EXPECT_EQ(sorna_call("f", "dfsu", -3, 2.5f, "four", 4000000000u), -3 + 2.5 + 4 + 4000000000.0);
    EXPECT_EQ(sorna_call("text", ""), 0.0);
    EXPECT_EQ(sorna_call("numeric_text", ""), 2.5);
    EXPECT_EQ(lua_gettop(l), 0);
}

// Runs sorna_call("f") on a thread of its own, as the game's main thread runs
// it: with no handler on the way up. (LuaJIT raises its errors as exceptions,
// which a death test's own catch would otherwise take.)
void _call_f_on_bare_thread() {
    pthread_t thread;
    pthread_create(&thread, nullptr, [](void*) -> void* { sorna_call("f", ""); return nullptr; }, nullptr);
    // The join keeps the process alive until the panic handler on the other thread ends it.
    pthread_join(thread, nullptr);
}

// Each statement runs in a child process, so the state here survives all four. A global that is
// not a function is reported like a missing one. In "dx" the bad letter is reported instead of the
// error inside f, so the arguments are handled before the call.
TEST_F(SornaTest, CallFailuresAreFatal) {
    run("function f() error('inside f') end x = 3");
    EXPECT_EXIT(sorna_call("missing", ""), ::testing::ExitedWithCode(1),
                "ERROR: Unable to call missing - no such function");
    EXPECT_EXIT(sorna_call("x", ""), ::testing::ExitedWithCode(1),
                "ERROR: Unable to call x - no such function");
    EXPECT_EXIT(sorna_call("f", "dx", 1, 2), ::testing::ExitedWithCode(1),
                "ERROR: Unknown sorna_call fmt type x");
    // An error inside the call is unprotected: the panic handler reports it.
    EXPECT_EXIT(_call_f_on_bare_thread(), ::testing::ExitedWithCode(1),
                "PANIC: unprotected error in call to Lua API \\(\\[string \"function f\\(\\) "
                "error\\('inside f'\\) end x = 3\"\\]:1: inside f\\)");
}

TEST_F(SornaTest, GcStepsReclaimGarbageOverSeveralCalls) {
    run("local t = {} for i = 1, 200000 do t[i] = {i} end t = nil");
    int before = lua_gc(l, LUA_GCCOUNT, 0);
    // Each call takes at least one step and stops when a step frees nothing
    // (marking) or the budget is spent; repeated calls finish the cycle.
    int calls = 0;
    // LUA_GCCOUNT is in kilobytes. The limit on calls turns a collector that makes no progress
    // into a failed check instead of an endless loop.
    while (lua_gc(l, LUA_GCCOUNT, 0) > before / 2 && calls < 100000) {
        sorna_gc(1);
        ++calls;
    }
    EXPECT_LE(lua_gc(l, LUA_GCCOUNT, 0), before / 2) << calls << " calls";
    // More than one call shows that the work was spread out and not done as a full collection in
    // the first.
    EXPECT_GT(calls, 1);
    int after = lua_gc(l, LUA_GCCOUNT, 0);
    sorna_full_gc();
    EXPECT_LE(lua_gc(l, LUA_GCCOUNT, 0), after);
}

// The exit report names every block still allocated in "memory.txt".
TEST(MemoryReport, LeaksAreListedInMemoryTxt) {
    // The child works in its own temporary directory, so memory.txt cannot clash with another run.
    // It exits with 3 when the directory cannot be set up, 2 when the leaked 24 bytes are not
    // listed, and 0 otherwise; the totals vary and are matched only as digits.
    EXPECT_EXIT(
        {
            char dir[] = "/tmp/trevan-memreport-XXXXXX";
            if (!mkdtemp(dir) || chdir(dir) != 0)
                exit(3);
            void* leak = MEM_ALLOC(24);
            int leak_line = __LINE__ - 1;
            (void)leak;
            trevan_memory_report();
            char* report = txtfile_read("memory.txt");
            std::string expected = std::string(MEM_FILE) + ":" + std::to_string(leak_line) + ":\t24\t";
            bool listed = strstr(report, expected.c_str()) != nullptr &&
                          strncmp(report, "Memory allocations dump:\n", 25) == 0;
            remove("memory.txt");
            chdir("/tmp");
            rmdir(dir);
            exit(listed ? 0 : 2);
        },
        ::testing::ExitedWithCode(0),
        "INFO: Memory usage stats:\nINFO:  Total allocations: [0-9]+\n"
        "INFO:  Peak dynamic memory usage: [0-9]+B\nINFO:  Bytes still allocted: [0-9]+\n"
        "INFO:  Dumping allocations info to memory.txt\n");
}

}  // namespace
