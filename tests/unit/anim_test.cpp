// Frame animations over time, driven by stamping the frame clock by hand.
#define MEM_FILE "tests\\anim_test"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim.h"
#include "image.h"
#include "sorna/sorna.h"
#include "sprsheet.h"
#include "sys_gfx_sdl.h"
#include "sys_misc_sdl.h"
#include "test_files.h"
#include "window_test.h"

namespace {

// A sequence name long enough that its key needs more than any small
// fixed buffer.
const std::string LONG_SEQ(200, 's');

// At 10 fps a frame of hero lasts 100 ms, at 4 fps one of plain lasts 250 ms; the times in the
// tests follow from these. The list of halt mixes a space, a tab and a newline as separators. The
// name walk occurs in both hero and plain, so a sequence must be looked up within its animation.
// The pair ping and pong play each other without end, and in blur a period is a quarter of a
// nanosecond.
const std::string DESC = "( anims _\n"
                         "    ( a hero\n"
                         "        ( fps 10 )\n"
                         "        ( start_seq walk )\n"
                         "        ( seq walk ( frames \"3 4 5 6\" ) ( on_finish loop ) )\n"
                         "        ( seq halt ( frames \"3 4\t5\n6\" ) ( on_finish stop ) )\n"
                         "        ( seq jump ( frames \"1 2\" ) ( on_finish play.walk ) )\n"
                         "        ( seq blink ( frames 7 ) ( on_finish play.blink2 ) )\n"
                         "        ( seq blink2 ( frames 8 ) ( on_finish play.blink3 ) )\n"
                         "        ( seq blink3 ( frames 9 ) ( on_finish play.halt ) )\n"
                         "        ( seq wide ( frames \"300 1 2 x 3\" ) )\n"
                         "        ( seq odd ( frames \"5\" ) ( on_finish bounce ) )\n"
                         "        ( seq " + LONG_SEQ + " ( frames 42 ) )\n"
                         "    )\n"
                         "    ( a plain\n"
                         "        ( fps 4 )\n"
                         "        ( seq first ( frames \"0 1\" ) ( on_finish stop ) )\n"
                         "        ( seq walk ( frames 9 ) )\n"
                         "        ( seq ping ( frames 1 ) ( on_finish play.pong ) )\n"
                         "        ( seq pong ( frames 2 ) ( on_finish play.ping ) )\n"
                         "    )\n"
                         "    ( a blur\n"
                         "        ( fps 4000000000 )\n"
                         "        ( seq ping ( frames 1 ) ( on_finish play.pong ) )\n"
                         "        ( seq pong ( frames 2 ) ( on_finish play.ping ) )\n"
                         "    )\n"
                         ")\n";

// Gives each test the animations of DESC and a clock that starts afresh. The clock is shared by
// the whole process, so it is reset on both sides: before, against stamps left by other tests, and
// after, so that none are left for them.
class AnimClock : public testing::Test {
protected:
    void SetUp() override {
        _time_reset();
        write_all("anim_test.mml", DESC);
        anim_init("anim_test.mml");
    }

    void TearDown() override {
        anim_close();
        _time_reset();
    }
};

}  // namespace

TEST_F(AnimClock, SequencesOverTime) {
    struct Step {
        uint32_t ms;
        uint32_t frame;
    };
    struct Case {
        const char* name;
        const char* anim;
        const char* seq;  // null: the start sequence
        std::vector<Step> steps;
    };
    const std::string long_seq = LONG_SEQ;
    // Steps within a case must go forward in time, as one instance lives through all of them. For
    // the long cycle, 3601375 ms is 3600.375 s after the start, 14401.5 periods at 4 fps; the odd
    // count of finished periods leaves pong showing, and 250 ms later ping is back.
    const Case cases[] = {
        {"loop (start_seq)", "hero", nullptr, {{1000, 3}, {1050, 3}, {1150, 4}, {1350, 6}, {1450, 3}, {1950, 4}}},
        {"stop", "hero", "halt", {{1050, 3}, {1250, 5}, {1350, 6}, {1450, 6}, {100000, 6}}},
        // At 0.25 s the jump has ended; walk started at 0.2 s.
        {"play. chaining", "hero", "jump", {{1150, 2}, {1250, 3}, {1350, 4}, {1650, 3}}},
        // Three one-frame sequences end between two frames: halt started at
        // 0.3 s and keeps its time.
        {"several end within one frame", "hero", "blink", {{1350, 3}, {1450, 4}, {2000, 6}}},
        // 300 keeps its low 8 bits; "x" ends the list; no rule loops.
        {"frames past 255 and words", "hero", "wide", {{1050, 44}, {1150, 1}, {1250, 2}, {1350, 44}}},
        // An unknown rule leaves the default, loop.
        {"unknown rule", "hero", "odd", {{1050, 5}, {5050, 5}}},
        {"long sequence name", "hero", long_seq.c_str(), {{1050, 42}}},
        // No start_seq: the first sequence. Exact boundaries round to even:
        // at 0.25 s, 4 fps, 0.5 periods round to 0.
        {"first sequence", "plain", nullptr, {{1000, 0}, {1250, 0}, {1375, 1}, {1750, 1}}},
        {"same seq name, other animation", "plain", "walk", {{1050, 9}}},
        // An hour of a two-sequence cycle, in one step: 14401 periods end
        // in pong.
        {"long idle cycle", "plain", "ping", {{1100, 1}, {3601375, 2}, {3601625, 1}}},
        // One period is below the clock's precision: the chain cannot move
        // the start time, and holds the frame it is at.
        {"periods below the clock's precision", "blur", nullptr, {{1100, 1}, {2000, 1}}},
    };
    for (const Case& c : cases) {
        // Moves the clock back to 1 s after the previous case. The instance of that case is
        // already deleted, so no instance sees time run backwards.
        _time_update(1000);
        Anim* a = anim_new(c.anim);
        // Without a name the instance stays in the sequence that anim_new chose, which is what
        // those cases check.
        if (c.seq)
            anim_play(a, c.seq);
        for (const Step& s : c.steps) {
            _time_update(s.ms);
            EXPECT_EQ(anim_frame(a), s.frame) << c.name << " at " << s.ms << " ms";
        }
        anim_del(a);
    }
}

// Playing the sequence that is already running must start it over. At 1250 ms walk is 2.5 periods
// in and shows 5; after the restart it shows 3 at the same time stamp. At 1360 ms the restarted
// sequence is 1.1 periods in and shows 4, where the old start time would give 3.6 periods and
// frame 6.
TEST_F(AnimClock, PlayRestartsTheSequenceNow) {
    _time_update(1000);
    Anim* a = anim_new("hero");
    _time_update(1250);
    EXPECT_EQ(anim_frame(a), 5u);
    anim_play(a, "walk");
    EXPECT_EQ(anim_frame(a), 3u);
    _time_update(1360);  // inside walk's second frame period
    EXPECT_EQ(anim_frame(a), 4u);
    anim_del(a);
}

TEST_F(AnimClock, FramesKeepTheirTimingAfterDaysOfUptime) {
    // Nine days in, a float of seconds is 62 ms coarse: at 10 fps frames
    // would come in bursts. Spans are taken in double, so every 100 ms
    // period still shows its own frame.
    const uint32_t start = 9u * 24 * 3600 * 1000 + 7;
    // The stamp is 777600007 ms, which still fits in 32 bits. The samples below are taken 50 ms
    // into each period, so the fifth and sixth wrap round to 3 and 4.
    _time_update(start);
    Anim* a = anim_new("hero");
    anim_play(a, "walk");
    const uint32_t walk[] = {3, 4, 5, 6, 3, 4};
    for (uint32_t i = 0; i < 6; ++i) {
        _time_update(start + 50 + 100 * i);
        EXPECT_EQ(anim_frame(a), walk[i]) << i;
    }
    anim_del(a);
}

// A holder that remembers an instance by address and serial can tell that its block now belongs to
// another one. A deleted block has serial 0, and reading it here relies on the pool keeping the
// memory after anim_del.
TEST_F(AnimClock, ABlockReusedByALaterInstanceHasANewSerial) {
    _time_update(1000);
    Anim* first = anim_new("hero");
    uint32_t first_serial = first->serial;
    anim_del(first);
    EXPECT_EQ(first->serial, 0u);
    Anim* again = anim_new("hero");
    // An assertion that ends the test, because with a different block the serial comparison below
    // would say nothing about reuse.
    ASSERT_EQ(again, first);  // the pool hands the same block out again
    EXPECT_NE(again->serial, first_serial);
    EXPECT_TRUE(anim_is_live(again));
    anim_del(again);
}

TEST_F(AnimClock, InstancesComeFromThePoolAndAreCheckedLive) {
    std::vector<Anim*> all;
    for (int i = 0; i < 100; ++i)  // more than one 1024-byte chunk
        all.push_back(anim_new(i % 2 ? "hero" : "plain"));
    // Checked only after all were created, so the instances in earlier chunks must stay live while
    // the pool grows.
    for (Anim* a : all)
        EXPECT_TRUE(anim_is_live(a));
    Anim* first = all[0];
    anim_del(first);
    EXPECT_FALSE(anim_is_live(first));
    anim_del(first);  // a second delete changes nothing
    Anim* again = anim_new("hero");
    // Shows that the second delete did not free the block twice: a block listed twice as free
    // would be handed out for both again and third.
    Anim* third = anim_new("hero");
    EXPECT_EQ(again, first);
    EXPECT_NE(third, first);

    // The copy carries the serial of a live instance but lies outside the pool, so the contents
    // alone must not make it count as live.
    Anim local = *all[1];
    EXPECT_FALSE(anim_is_live(&local));
    EXPECT_FALSE(anim_is_live(nullptr));
    // An address inside a live block but not at its start is no instance either.
    EXPECT_FALSE(anim_is_live(reinterpret_cast<char*>(all[1]) + 4));
    // Closing ends the instances that were not deleted too. The module is then opened again so
    // that the close in TearDown has something to close.
    anim_close();
    EXPECT_FALSE(anim_is_live(all[1]));
    anim_init("anim_test.mml");
}

TEST(AnimFatal, DescriptionsAndNamesThatCannotBeUsed) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    // The messages are regular expressions, so the escaped dollar matches the plain one that joins
    // animation and sequence names, as in x$s. In "next in another animation" the sequence t
    // exists, but in z, and y must not find it there.
    const Case cases[] = {
        {"unparsable", "( anims _ ( a x )", "ERROR: Unable to parse anim desc anim_fatal.mml"},
        {"wrong root", "( anim _ )", "ERROR: Invalid anim desc anim_fatal.mml"},
        {"same animation twice", "( anims _ ( a x ( fps 1 ) ( seq s ( frames 1 ) ) ) ( b x ) )",
         "ERROR: Anim x already exists."},
        {"same sequence twice", "( anims _ ( a x ( fps 1 ) ( seq s ( frames 1 ) ) ( seq s ( frames 2 ) ) ) )",
         "ERROR: Seq x\\$s already exists."},
        {"unknown start", "( anims _ ( a x ( fps 1 ) ( start_seq t ) ( seq s ( frames 1 ) ) ) )",
         "ERROR: No such seq x\\$t to start in"},
        {"unknown next", "( anims _ ( a x ( fps 1 ) ( seq s ( frames 1 ) ( on_finish play.t ) ) ) )",
         "ERROR: No such seq x\\$t to play"},
        {"next in another animation",
         "( anims _ ( a x ( fps 1 ) ( seq s ( frames 1 ) ) ) ( a y ( fps 1 ) ( seq s ( frames 1 ) ( on_finish "
         "play.t ) ) ) ( a z ( fps 1 ) ( seq t ( frames 1 ) ) ) )",
         "ERROR: No such seq y\\$t to play"},
        {"no fps", "( anims _ ( a x ( seq s ( frames 1 ) ) ) )", "ERROR: No/wrong 'fps' field in anim x"},
        {"fps 0", "( anims _ ( a x ( fps 0 ) ( seq s ( frames 1 ) ) ) )", "ERROR: No/wrong 'fps' field in anim x"},
        {"no frames", "( anims _ ( a x ( fps 1 ) ( seq s ( on_finish loop ) ) ) )", "ERROR: No frames in seq x\\$s"},
        {"no number first", "( anims _ ( a x ( fps 1 ) ( seq s ( frames \"x 1\" ) ) ) )",
         "ERROR: No frames in seq x\\$s"},
        {"no sequences", "( anims _ ( a x ( fps 1 ) ) )", "ERROR: No seqs in anim x"},
    };
    for (const Case& c : cases) {
        // A fatal error ends the process, so each description is loaded in a child. If the
        // description is accepted, exit(0) gives a status other than the expected 1 and the case
        // fails.
        EXPECT_EXIT(
            {
                write_all("anim_fatal.mml", c.text);
                anim_init("anim_fatal.mml");
                exit(0);
            },
            testing::ExitedWithCode(1), c.message)
            << c.name;
    }

    write_all("anim_names.mml", DESC);
    EXPECT_EXIT(
        {
            anim_init("anim_names.mml");
            anim_new("ghost");
        },
        testing::ExitedWithCode(1), "ERROR: No such anim ghost");
    // The sequence jump belongs to hero, so an instance of plain must refuse it.
    EXPECT_EXIT(
        {
            anim_init("anim_names.mml");
            anim_play(anim_new("plain"), "jump");
        },
        testing::ExitedWithCode(1), "ERROR: No such seq plain\\$jump to play");
    // No description is loaded at this point: the anim_init calls above ran in child processes and
    // the fixture closes its own. Even hero is therefore unknown.
    EXPECT_EXIT(anim_new("hero"), testing::ExitedWithCode(1), "ERROR: No such anim hero");
}

// Draws one animation by sheet name, by sheet handle and from Lua, and reads the pixels back. Each
// frame has its own colour, so the colour on screen tells which frame was drawn.
TEST(AnimWindow, DrawsTheCurrentFrameThroughTheSheet) {
    start_xvfb_display();
    // Four 16x16 frames in a row, each of its own colour.
    const Color colors[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    // The image is 64x64, but only its top 16 rows hold the frames; the rest stays black.
    std::vector<Color> px(64 * 64, 0xFF000000u);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            px[y * 64 + x] = colors[x / 16];
    image_write_png("anim_strip.png", 64, 64, px.data());
    write_all("anim_sheet.mml",
                "( sprsheet _ ( anim strip ( tex anim_strip.png ) ( src 0,0,16,16 ) ( frames 4 )"
                " ( offset 16,16 ) ) )\n");
    write_all("anim_draw.mml",
                "( anims _ ( a blink ( fps 10 ) ( seq s ( frames \"0 1 2 3\" ) ) ) )\n");

    video_clear_color(0xFF000000u);
    video_init_ex(64, 64, 64, 64, "anim test", false);
    sprsheet_init("anim_sheet.mml");
    anim_init("anim_draw.mml");
    _time_reset();
    _time_update(1000);
    Anim* a = anim_new("blink");
    std::vector<uint8_t> frame(64 * 64 * 4);
    for (uint32_t i = 0; i < 4; ++i) {
        _time_update(1050 + 100 * i);
        anim_draw(a, "strip", 2, Vector2{20, 20}, 0, 1, 0xFFFFFFFFu);
        // At scale 2 this sprite covers 28 to 60 on both axes, while the one above covers 12 to
        // 28, so they do not overlap.
        anim_draw_h(a, sprsheet_get_handle("strip"), 2, Vector2{44, 44}, 0, 2, 0xFFFFFFFFu);
        video_present();
        video_read_pixels(0, 0, 64, 64, frame.data());
        for (uint32_t at : {20u, 44u}) {
            const uint8_t* p = frame.data() + (static_cast<size_t>(at) * 64 + at) * 4;
            // Puts the bytes in the order of Color, red lowest, and forces full alpha, so the
            // alpha read back does not matter.
            Color c = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
            EXPECT_EQ(c, colors[i]) << "frame " << i << " at " << at;
        }
    }

    // anim.draw: unrotated, scale 1 and white unless given.
    sorna_init();
    lua_State* l = sorna_lua_state();
    // Sets the clock back so that the Lua instance also starts at 1 s; at 1150 ms it is 1.5
    // periods in and shows frame 1, the green one.
    _time_update(1000);
    // The instance is kept in a global, which the drawing script below finds in the same Lua
    // state.
    ASSERT_EQ(luaL_dostring(l, "a = anim.new('blink')"), 0) << lua_tostring(l, -1);
    _time_update(1150);
    // The tint leaves green at full strength, so the green frame keeps its colour.
    ASSERT_EQ(luaL_dostring(l, "anim.draw(a, 'strip', 2, vec2(20, 20))\n"
                               "anim.draw(a, sprsheet.get_handle('strip'), 2, vec2(44, 44), 0, 2, rgba(0, 1, 1, 1))"),
              0)
        << lua_tostring(l, -1);
    video_present();
    video_read_pixels(0, 0, 64, 64, frame.data());
    auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = frame.data() + (static_cast<size_t>(y) * 64 + x) * 4;
        return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
    };
    EXPECT_EQ(at(20, 20), colors[1]);
    // Near the corner of the 16x16 sprite centred on (20, 20), while (10, 20) lies just outside
    // its left edge at 12. The point (30, 58) is covered only at scale 2, since at scale 1 that
    // sprite would span 36 to 52.
    EXPECT_EQ(at(13, 13), colors[1]);
    EXPECT_EQ(at(10, 20), 0xFF000000u);
    EXPECT_EQ(at(44, 44), colors[1]);
    EXPECT_EQ(at(30, 58), colors[1]);
    // The modules are closed in the reverse of the order they were opened. The instance a was not
    // deleted and ends with anim_close.
    sorna_close();

    anim_close();
    sprsheet_close();
    video_close();
    _time_reset();
}
