#include <gtest/gtest.h>

#include <vector>

#include "sys_misc_sdl.h"

namespace {

// A scripted tick counter: every read costs `read_cost` ms, every sleep
// advances the counter by its length.
uint32_t now;
uint32_t read_cost;
uint32_t reads;
std::vector<uint32_t> sleeps;

uint32_t script_ticks() {
    ++reads;
    uint32_t t = now;
    now += read_cost;
    return t;
}

void script_delay(uint32_t ms) {
    sleeps.push_back(ms);
    now += ms;
}

class FrameClock : public testing::Test {
protected:
    void SetUp() override {
        _time_reset();
        now = 0;
        read_cost = 1;
        reads = 0;
        sleeps.clear();
        _time_set_source(script_ticks, script_delay);
    }
    void TearDown() override {
        _time_set_source(nullptr, nullptr);
        _time_reset();
    }
};

TEST_F(FrameClock, StartsAtZero) {
    EXPECT_EQ(time_ms(), 0.0f);
    EXPECT_EQ(time_s(), 0.0f);
    EXPECT_EQ(time_fps(), 0u);
    EXPECT_EQ(time_delta(), 16.0f);
}

TEST_F(FrameClock, FramesEvery16MsCount63PerWindow) {
    uint32_t t = 0;
    // The window that closes first started at 0 and ends at 1008.
    for (t = 16; t <= 1008; t += 16)
        _time_update(t);
    EXPECT_EQ(time_fps(), 62u);
    for (; t <= 2016; t += 16)
        _time_update(t);
    EXPECT_EQ(time_fps(), 63u);
    EXPECT_EQ(time_ms(), 2016.0f);
}

TEST_F(FrameClock, WindowClosesOnlyStrictlyAfter1000Ms) {
    _time_update(500);
    _time_update(1000);  // not after 0 + 1000
    EXPECT_EQ(time_fps(), 0u);
    _time_update(1001);  // closes the window: two stamps were counted
    EXPECT_EQ(time_fps(), 2u);
    _time_update(2001);
    EXPECT_EQ(time_fps(), 2u);  // 1001 and 2001 are in one window
    _time_update(2002);
    EXPECT_EQ(time_fps(), 2u);
    _time_update(2003);
    EXPECT_EQ(time_fps(), 2u);
}

TEST_F(FrameClock, FirstLateFramePublishesZeroFps) {
    _time_update(1500);
    EXPECT_EQ(time_fps(), 0u);
    _time_update(1516);
    _time_update(2600);
    EXPECT_EQ(time_fps(), 2u);
}

TEST_F(FrameClock, StampInMillisecondsAndSeconds) {
    _time_update(1234);
    EXPECT_EQ(time_ms(), 1234.0f);
    EXPECT_EQ(time_s(), 1.234f);
    EXPECT_EQ(time_delta(), 16.0f);
    // Past 2^24 ms a float stamp no longer holds every millisecond.
    _time_update((1u << 24) + 1);
    EXPECT_EQ(time_ms(), static_cast<float>(1u << 24));
}

TEST_F(FrameClock, AFrameSleepsThroughAllButTheLastMillisecondLeft) {
    now = 100;
    _time_pace_frame();  // late: no wait
    EXPECT_EQ(time_ms(), 100.0f);
    EXPECT_TRUE(sleeps.empty());

    now = 100;  // the counter has not moved: 16 ms to go
    _time_pace_frame();
    EXPECT_EQ(sleeps, std::vector<uint32_t>{15});
    EXPECT_EQ(time_ms(), 116.0f);

    now = 119;
    reads = 0;
    _time_pace_frame();
    EXPECT_EQ(sleeps, std::vector<uint32_t>({15, 12}));
    EXPECT_EQ(reads, 2u);
    EXPECT_EQ(time_ms(), 132.0f);
}

TEST_F(FrameClock, TheLastMillisecondIsWaitedOutInShortPauses) {
    // A sleep ends somewhere in the millisecond before the mark; reading the
    // counter costs nothing here, and five pauses make a millisecond.
    read_cost = 0;
    _time_set_source(script_ticks, [](uint32_t ms) {
        sleeps.push_back(ms);
        if (ms == 0 && sleeps.size() % 5 == 0)
            now += 1;
        now += ms;
    });
    _time_update(100);
    now = 115;
    _time_pace_frame();
    EXPECT_EQ(sleeps, std::vector<uint32_t>(5, 0));
    EXPECT_EQ(time_ms(), 116.0f);
}

TEST_F(FrameClock, LateFrameDoesNotWait) {
    now = 100;
    _time_pace_frame();
    now = 140;
    reads = 0;
    _time_pace_frame();
    EXPECT_EQ(reads, 1u);
    EXPECT_EQ(time_ms(), 140.0f);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(FrameClock, PacingSurvivesTheCounterWrapping) {
    _time_update(0xFFFFFFF8u);
    now = 0xFFFFFFFAu;
    _time_pace_frame();
    EXPECT_EQ(sleeps, std::vector<uint32_t>{13});
    EXPECT_EQ(time_ms(), 8.0f);  // 16 ms after the previous stamp
}

TEST_F(FrameClock, StampKeepsEveryMillisecondAfterHoursOfUptime) {
    // 2^24 + 1 ms (4.7 hours): no longer a float, still exact in double.
    const uint32_t late = (1u << 24) + 1;
    _time_update(late);
    EXPECT_EQ(time_stamp_ms(), double(late));
    EXPECT_EQ(time_ms(), float(late));  // the float form as before
    _time_update(late + 16);
    EXPECT_EQ(time_stamp_ms() - double(late), 16.0);
}

TEST_F(FrameClock, LiveCounterIsTheTickSource) {
    now = 4242;
    EXPECT_EQ(time_ms_current(), 4242u);
    EXPECT_EQ(time_ms(), 0.0f);  // reading the counter leaves the stamp alone
}

TEST(FrameClockDefault, CounterStartsNearZero) {
    // The default counter counts from its first use (or SDL's start), so
    // due times computed from it stay far from the signed 32-bit limit.
    uint32_t first = time_ms_current();
    EXPECT_LT(first, 10u * 60u * 1000u);
    EXPECT_GE(time_ms_current(), first);
}

}  // namespace
