// States written in C: their hooks in the main loop, saving and loading their
// strings, the fatal limits, and the loop's screenshot hook in a real window.
#define MEM_FILE "tests\\states_test"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image.h"
#include "memory.h"
#include "sorna/sn_states.h"
#include "sorna/sorna.h"
#include "sys_gfx_sdl.h"
#include "sys_misc_sdl.h"
#include "test_files.h"
#include "utils.h"
#include "window_test.h"

namespace {

// The hooks are lambdas that capture nothing, so whatever they record or draw with has to live out
// here. SetUp resets the trace and the counter before each test.
std::vector<std::string> trace;
int a_updates;
TexHandle white;

void _log(const std::string& s) { trace.push_back(s); }

StateDesc _logging_state(const char* tag) {
    StateDesc d{};
    if (strcmp(tag, "A") == 0) {
        d.init = [] { _log("init A"); };
        d.close = [] { _log("close A"); };
        d.preenter = [] { _log("preenter A"); };
        d.enter = [] { _log("enter A"); };
        d.leave = [] { _log("leave A"); };
        d.postleave = [] { _log("postleave A"); };
        d.update = [] {
            _log("update A");
            if (++a_updates == 2)
                sorna_states_push("cB");
            return true;
        };
        d.render = [](float t) {
            _log("render A " + std::to_string(t));
            RectF whole = {0, 0, 64, 48};
            video_draw_rect(white, 0, nullptr, &whole, 0xFF0000FFu);  // red
            return true;
        };
    } else {
        // B has no init, close or render: missing hooks are skipped.
        d.preenter = [] { _log("preenter B"); };
        d.enter = [] { _log("enter B"); };
        // Returning false ends sn_states_run, which is how the loop test stops.
        d.update = [] {
            _log("update B");
            return false;
        };
        d.save = [] { return strclone("hp=7"); };
        d.load = [](const char* data) { _log(std::string("load B ") + data); };
    }
    return d;
}

class CStates : public testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        a_updates = 0;
        sorna_init();
    }
    void TearDown() override { sorna_close(); }
};

TEST_F(CStates, RunInTheLoopWithTheirHooksAndAScreenshot) {
    start_xvfb_display();
    // A failed assertion in the helper returns from the helper alone, so it is checked for here
    // before a window is opened.
    ASSERT_FALSE(HasFatalFailure());
    video_clear_color(0xFF000000u);
    video_init(64, 48, "states test");
    white = tex_create(4, 4);
    std::vector<Color> px(16, 0xFFFFFFFFu);
    tex_blit(white, px.data(), 0, 0, 4, 4);

    StateDesc a = _logging_state("A"), b = _logging_state("B");
    sorna_states_register("cA", &a);
    sorna_states_register("cB", &b);
    sorna_states_push("cA");
    EXPECT_EQ(sorna_states_transition_len(), 0.0f);

    std::string shot = "states_test_shot_" + std::to_string(getpid()) + ".png";
    // The value is a file name and a frame number. It is set before the loop starts and removed
    // after it, so that later loops in this process take no screenshot.
    setenv("TREVAN_SCREENSHOT", (shot + ":1").c_str(), 1);
    sn_states_run(sorna_lua_state());
    unsetenv("TREVAN_SCREENSHOT");

    // The second update of A pushes cB, so leave A and preenter B come inside that step and A is
    // still rendered. With a transition length of 0 the change is complete right after, and B is
    // entered before its first update.
    const std::vector<std::string> order = {
        "preenter A", "init A", "preenter A", "enter A",
        "update A", "render A 0.000000",
        "update A", "leave A", "preenter B", "render A 0.000000",
        "postleave A", "enter B",
        "update B",
        // The end: B has no leave or postleave, and only A has a close.
        "close A",
    };
    EXPECT_EQ(trace, order);

    // Frame 1 was the first one presented: all red.
    uint32_t w = 0, h = 0, format = 0;
    void* pixels = image_load(shot.c_str(), &w, &h, &format);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    // The index is row * 64 + column: the first pixel, (20, 31) and the last, (63, 47), each of
    // four bytes with red first.
    for (uint32_t i : {0u, 31u * 64 + 20, 47u * 64 + 63}) {
        EXPECT_EQ(p[i * 4 + 0], 255) << i;
        EXPECT_EQ(p[i * 4 + 1], 0) << i;
        EXPECT_EQ(p[i * 4 + 2], 0) << i;
    }
    mem_free(pixels);
    remove(shot.c_str());

    sorna_states_pop();
    sorna_states_pop();
    tex_free(white);
    video_close();
}

TEST_F(CStates, SaveAndLoadTheirStrings) {
    StateDesc a = _logging_state("A"), b = _logging_state("B");
    sorna_states_register("cA", &a);
    sorna_states_register("cB", &b);
    sorna_states_push("cA");
    sorna_states_push("cB");
    std::string path = "states_test_" + std::to_string(getpid()) + ".msv";
    sorna_states_save(path.c_str());
    // After the tag come the number of states and then, bottom state first, a name and a data
    // string for each, both with a four-byte length, lowest byte first. A has no save hook, so its
    // data has length 0.
    const char expected[] = "MSV0\x02\0\0\0\x02\0\0\0cA\0\0\0\0\x02\0\0\0cB\x04\0\0\0hp=7";
    // The explicit length keeps the embedded zero bytes and drops the literal's own terminator.
    EXPECT_EQ(read_all(path), std::string(expected, sizeof(expected) - 1));

    sorna_states_pop();
    sorna_states_pop();
    trace.clear();
    EXPECT_TRUE(sorna_states_load(path.c_str()));
    // Loading puts both states back without running their enter hooks; the two pops below would be
    // fatal on an empty stack.
    EXPECT_EQ(trace, std::vector<std::string>{"load B hp=7"});
    sorna_states_pop();
    sorna_states_pop();
    remove(path.c_str());
}

TEST_F(CStates, TransitionLengthAndTimesBeforeAnyEntry) {
    StateDesc a = _logging_state("A"), b = _logging_state("B");
    sorna_states_register("cA", &a);
    sorna_states_register("cB", &b);
    // Null means the top state; with nothing pushed the time is 0 rather than an error, as it is
    // for a registered state never entered.
    EXPECT_EQ(sorna_state_time(nullptr), 0.0f);
    EXPECT_EQ(sorna_state_time("cB"), 0.0f);
    sorna_states_set_transition_len(0.25f);
    EXPECT_EQ(sorna_states_transition_len(), 0.25f);
}

// The frame clock set by hand: the stamp is set directly; the counter the
// pacing at the end of a step reads moves 1 ms a read.
uint32_t clock_now;
// Moving on with each read lets a wait that polls this clock come to an end.
uint32_t clock_ticks() { return clock_now++; }
void clock_sleep(uint32_t ms) { clock_now += ms; }
void set_clock(uint32_t ms) {
    clock_now = ms;
    _time_update(ms);
}

// After hours or weeks of uptime a state's time and a transition's progress
// are as exact as after a second: a float of seconds would move in steps of
// 2 ms after five hours and of a quarter second after forty days.
TEST_F(CStates, TimesAndTransitionsStayExactAfterWeeksOfUptime) {
    // 40 days are 3456000000 ms, which fits in 32 unsigned bits but not in a signed int, so the
    // factors have to be unsigned.
    const uint32_t uptimes_ms[] = {1000, 5u * 3600 * 1000, 40u * 24 * 3600 * 1000};
    _time_set_source(clock_ticks, clock_sleep);
    for (uint32_t base : uptimes_ms) {
        SCOPED_TRACE(base);
        sorna_close();
        sorna_init();
        trace.clear();
        StateDesc a = _logging_state("A"), b = _logging_state("B");
        sorna_states_register("cA", &a);
        sorna_states_register("cB", &b);
        set_clock(base);
        sorna_states_push("cA");
        sorna_states_start();

        set_clock(base + 16);
        EXPECT_NEAR(sorna_state_time(nullptr), 0.016f, 1e-6f);
        lua_State* l = sorna_lua_state();
        ASSERT_EQ(luaL_dostring(l, "return states.time()"), 0);
        EXPECT_NEAR(lua_tonumber(l, -1), 0.016, 1e-6);
        lua_pop(l, 1);

        // A one-second transition to B, 0.3 s in: A renders with t = 0.3.
        sorna_states_set_transition_len(1.0f);
        // Pushed at base + 16, so at base + 316 the transition is 300 of 1000 ms along. The step
        // only renders A, and A's time stays at the 16 ms it had when it was left.
        sorna_states_push("cB");
        set_clock(base + 316);
        trace.clear();
        sorna_states_step();
        EXPECT_EQ(trace, std::vector<std::string>{"render A 0.300000"});
        EXPECT_NEAR(sorna_state_time("cA"), 0.016f, 1e-6f);
    }
    _time_set_source(nullptr, nullptr);
    _time_reset();
}

using CStatesDeath = CStates;

// Each EXPECT_EXIT statement runs in a child process, so what it registers or pushes does not
// reach the parent.
TEST_F(CStatesDeath, LimitsAndUnknownNamesAreFatal) {
    StateDesc d{};
    EXPECT_EXIT(sorna_states_push("nowhere"), testing::ExitedWithCode(1), "No such state! \\(nowhere\\)");
    EXPECT_EXIT(sorna_states_replace("nowhere"), testing::ExitedWithCode(1), "No such state!");
    EXPECT_EXIT(sorna_state_time("nowhere"), testing::ExitedWithCode(1), "No such state!");
    EXPECT_EXIT(sorna_states_pop(), testing::ExitedWithCode(1), "States stack is already empty!");
    EXPECT_EXIT(sorna_states_register("sixteen_chars_xy", &d), testing::ExitedWithCode(1),
                "State name is too long! \\(sixteen_chars_xy\\)");
    // c0 to c31 are accepted; the message has to name c32, which puts the limit at 32 states.
    EXPECT_EXIT(
        {
            static char names[33][8];
            for (int i = 0; i < 33; ++i) {
                snprintf(names[i], sizeof(names[i]), "c%d", i);
                sorna_states_register(names[i], &d);
            }
        },
        testing::ExitedWithCode(1), "Too many states registered! \\(c32\\)");
    EXPECT_EXIT(
        {
            sorna_states_register("c", &d);
            for (int i = 0; i < 17; ++i)
                sorna_states_push("c");
        },
        testing::ExitedWithCode(1), "States stack is full!");
    // Registered in the parent so that the replace gets past the name check and reaches the one
    // for an empty stack.
    sorna_states_register("c", &d);
    EXPECT_EXIT(sorna_states_replace("c"), testing::ExitedWithCode(1), "Trying to replace the top of empty stack!");
}

}  // namespace
