// Input: real X events sent with xdotool to a window on a private Xvfb
// display, and writes to SDL's key-state array; read back through the C
// functions and the script tables.
#define MEM_FILE "tests\\input_test"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sorna/sorna.h"
#include "sys_gfx_sdl.h"
#include "sys_misc_sdl.h"
#include "sys_pad_sdl.h"
#include "window_test.h"
#include "xdotool_input.h"

namespace {

// Fixture that gives each test a new window, an initialised engine and released input. Tests send
// input through xdotool or put it straight into SDL, call system_update to poll it, then compare
// the C functions with the same reads from a script. Edges such as key_down and mouse_up last for
// one update, so they have to be checked before the next one.
class Input : public testing::Test {
protected:
    void SetUp() override {
        start_xvfb_display();
        // A fatal assertion inside a helper returns only from that helper, so SetUp checks for it
        // here before opening a window on a display that did not start.
        if (HasFatalFailure())
            return;
        // 320x240 virtual pixels over a 640x480 window.
        video_init_ex(640, 480, 320, 240, "input test", false);
        sorna_init();
        // The search waits until a window with this title exists. The pattern must match the title
        // passed to video_init_ex, and head keeps a single id.
        window = command_output("xdotool search --sync --name '^input test$' | head -n 1");
        ASSERT_FALSE(window.empty());
        // xdotool sends key events without a window argument to whatever has the focus, so without
        // this step the keys would not reach the window.
        xdo("windowfocus --sync " + window);
        // Start each test from released keys and buttons.
        clear_keys();
        // Two updates are needed: the first can report up edges for keys that were just cleared,
        // and the second makes those edges expire.
        system_update();
        system_update();
    }

    // Runs even when an assertion ends a test early, so a key or button the test still held is
    // released before the window closes.
    void TearDown() override {
        xdo("keyup z keyup Escape keyup x keyup a keyup Shift_L");
        for (int b = 1; b <= 4; ++b)
            xdo("mouseup " + std::to_string(b));
        sorna_close();
        video_close();
    }

    // SDL_GetKeyState returns SDL's own array, not a copy, so these writes change what the next
    // update reads. The call stores the array's length in n.
    static void clear_keys() {
        int n = 0;
        Uint8* keys = SDL_GetKeyState(&n);
        for (int i = 0; i < n; ++i)
            keys[i] = 0;
    }

    // Runs a script expression and returns its value as text.
    static std::string lua(const std::string& expr) {
        lua_State* l = sorna_lua_state();
        // The expression is assigned to one local, so only its first result survives. A table with
        // an array part comes back as "x,y"; anything else goes through tostring, so nil becomes
        // "nil" and true becomes "true".
        std::string chunk = "local v = " + expr + "\n" +
                            "if type(v) == 'table' and v[1] then return v[1] .. ',' .. v[2] end\n"
                            "return tostring(v)";
        // A failed load and a failed call both leave their message on top of the stack, so one
        // branch handles both.
        if (luaL_loadstring(l, chunk.c_str()) != 0 || lua_pcall(l, 0, 1, 0) != 0) {
            std::string error = std::string("error: ") + lua_tostring(l, -1);
            lua_pop(l, 1);
            return error;
        }
        // The text is copied before the pop, because Lua guarantees the pointer only while the
        // value is on the stack.
        std::string r = lua_tostring(l, -1);
        lua_pop(l, 1);
        return r;
    }

    // Whether the expression raises a script error ending in `message`.
    static bool raises(const std::string& expr, const std::string& message) {
        // Lua puts the chunk position in front of a message, so only the end is compared. The size
        // test comes before the subtraction, which would wrap around for a result shorter than the
        // message.
        std::string r = lua(expr);
        return r.rfind("error: ", 0) == 0 && r.size() >= message.size() &&
               r.compare(r.size() - message.size(), message.size(), message) == 0;
    }

    // X window id as text, pasted into xdotool commands so that pointer positions are relative to
    // the window.
    std::string window;
};

TEST_F(Input, HeldKeyIsDownInItsFirstFrameOnlyAndUpWhenReleased) {
    xdo("keydown z");
    ASSERT_TRUE(pump_until([] { return key_pressed(KEY_A); }));
    EXPECT_TRUE(key_down(KEY_A));
    EXPECT_FALSE(key_up(KEY_A));
    EXPECT_TRUE(char_pressed('z'));
    EXPECT_TRUE(char_down('z'));
    EXPECT_EQ(lua("key.down(key.a)"), "true");
    EXPECT_EQ(lua("char.pressed('z')"), "true");

    // The key stays physically down with no new events, so the held state must last while the down
    // edge is gone from the second frame on.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(system_update());
        EXPECT_TRUE(key_pressed(KEY_A));
        EXPECT_FALSE(key_down(KEY_A));
        EXPECT_EQ(lua("key.pressed(key.a)"), "true");
        EXPECT_EQ(lua("key.down(key.a)"), "false");
        // 122 is the character code of 'z', so this also covers passing a number instead of a
        // string.
        EXPECT_EQ(lua("char.down(122)"), "false");
    }

    xdo("keyup z");
    ASSERT_TRUE(pump_until([] { return !key_pressed(KEY_A); }));
    EXPECT_TRUE(key_up(KEY_A));
    EXPECT_TRUE(char_up('z'));
    EXPECT_EQ(lua("key.up(key.a)"), "true");
    ASSERT_TRUE(system_update());
    EXPECT_FALSE(key_up(KEY_A));
    EXPECT_EQ(lua("key.up(key.a)"), "false");
}

// A tap or a click shorter than a frame (a touchpad tap) must not be lost:
// it is down and up in the frame that polls it, though never held.
TEST_F(Input, PressAndReleaseBetweenTwoFramesIsDownAndUpButNotPressed) {
    // The closing sleep gives the events time to arrive, so that the single update below finds all
    // the presses and releases together. Pumping in between would spread them over several frames.
    xdo("keydown Escape keyup Escape keydown z keyup z keydown z keyup z sleep 0.2");
    ASSERT_TRUE(system_update());
    EXPECT_FALSE(key_pressed(KEY_QUIT));
    EXPECT_TRUE(key_down(KEY_QUIT));
    EXPECT_TRUE(key_up(KEY_QUIT));
    EXPECT_TRUE(key_down(KEY_A));
    EXPECT_TRUE(char_down('z'));
    EXPECT_TRUE(char_up('z'));
    EXPECT_EQ(lua("key.down('escape')"), "true");
    EXPECT_EQ(lua("key.pressed('escape')"), "false");
    ASSERT_TRUE(system_update());
    EXPECT_FALSE(key_down(KEY_QUIT));
    EXPECT_FALSE(key_up(KEY_QUIT));

    xdo("mousemove --window " + window + " 101 51 mousedown 1 sleep 0.005 mouseup 1 sleep 0.2");
    ASSERT_TRUE(system_update());
    EXPECT_FALSE(mouse_pressed(MOUSE_PRIMARY));
    EXPECT_TRUE(mouse_down(MOUSE_PRIMARY));
    EXPECT_TRUE(mouse_up(MOUSE_PRIMARY));
    EXPECT_EQ(lua("mouse.down(mouse.primary)"), "true");
    ASSERT_TRUE(system_update());
    EXPECT_FALSE(mouse_down(MOUSE_PRIMARY));
}

TEST_F(Input, KeysByNameWheelExtraButtonsAndTypedText) {
    EXPECT_EQ(keysym_from_name("space"), static_cast<uint32_t>(SDLK_SPACE));
    EXPECT_EQ(keysym_from_name("left shift"), static_cast<uint32_t>(SDLK_LSHIFT));
    EXPECT_EQ(keysym_from_name("f1"), static_cast<uint32_t>(SDLK_F1));
    // Zero means that no key has this name; the script side turns the same case into an error.
    EXPECT_EQ(keysym_from_name("no such key"), 0u);
    EXPECT_TRUE(raises("key.pressed('no such key')", "bad key"));

    xdo("keydown Shift_L");
    ASSERT_TRUE(pump_until([] { return keysym_pressed(SDLK_LSHIFT); }));
    EXPECT_EQ(lua("key.pressed('left shift')"), "true");
    EXPECT_EQ(lua("key.down('left shift')"), "true");
    xdo("keyup Shift_L");
    ASSERT_TRUE(pump_until([] { return keysym_up(SDLK_LSHIFT); }));
    EXPECT_EQ(lua("key.up('left shift')"), "true");

    // Wheel steps count up positive; back and forward are the extra buttons.
    xdo("click 4 click 4 click 5 click 4 sleep 0.2");
    ASSERT_TRUE(system_update());
    // The four clicks add up within the frame: 1 + 1 - 1 + 1 = 2. The next update starts again
    // from zero.
    EXPECT_EQ(mouse_wheel(), 2);
    EXPECT_EQ(lua("mouse.wheel()"), "2");
    ASSERT_TRUE(system_update());
    EXPECT_EQ(mouse_wheel(), 0);
    xdo("mousedown 8");
    // Extra buttons count from 0 in C and from 1 in scripts, so X button 8 is mouse_extra(0) here
    // and extra button 1 below.
    ASSERT_TRUE(pump_until([] { return mouse_extra(0)->held; }));
    EXPECT_EQ(lua("mouse.extra_down(1)"), "true");
    EXPECT_EQ(lua("mouse.extra_pressed(2)"), "false");
    EXPECT_TRUE(raises("mouse.extra_pressed(3)", "bad mouse button"));
    xdo("mouseup 8");
    ASSERT_TRUE(pump_until([] { return mouse_extra(0)->went_up; }));

    // Typed text keeps its order inside the frame; control keys add none.
    xdo("type --delay 0 'Hi, 5'");
    xdo("key BackSpace Return sleep 0.2");
    std::string text;
    // text_typed covers only the latest frame, so the pieces are joined until all 5 characters are
    // in. The limit of 60 frames ends the loop if a character never arrives.
    for (int frame = 0; frame < 60 && text.size() < 5; ++frame) {
        ASSERT_TRUE(system_update());
        text += text_typed();
    }
    EXPECT_EQ(text, "Hi, 5");
}

// Held down long enough for key repeat: the text repeats, the down edge not.
TEST_F(Input, KeyRepeatTypesTextWithoutNewDownEdges) {
    xdo("keydown a");
    ASSERT_TRUE(pump_until([] { return char_pressed('a'); }));
    std::string text = text_typed();
    // Starts at 1 for the press that pump_until already consumed. Each later down edge would add
    // 1, so the total must still be 1 at the end.
    int downs = 1;
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_TRUE(system_update());
        downs += char_down('a');
        text += text_typed();
    }
    xdo("keyup a");
    EXPECT_EQ(downs, 1);
    // One press alone gives a single character, so more than 3 shows that repeats arrived during
    // the 60 updates.
    EXPECT_GT(text.size(), 3u) << text;
    EXPECT_EQ(text.find_first_not_of('a'), std::string::npos) << text;
}

// The events of a frame in the order they came, as the input hooks get them.
TEST_F(Input, FrameEventsKeepTheirOrder) {
    xdo("mousemove --window " + window + " 21 41 sleep 0.1");
    // Waits until the pointer is known at window pixel 21,41, which is view position 10,20, so
    // that the button events below report that position.
    ASSERT_TRUE(pump_until([] { return mouse_vec().x == 10.0f; }));
    // x stays down while q is tapped, so the expected list has q released before x. Sorting by key
    // or by kind of event would break that order.
    xdo("keydown x type --delay 0 q");
    xdo("keyup x mousedown 3 mouseup 3 click 5 sleep 0.2");
    ASSERT_TRUE(system_update());
    std::vector<std::string> seen;
    for (uint32_t i = 0; i < input_events_count(); ++i) {
        const InputEvent* e = input_event(i);
        switch (e->type) {
        case INPUT_KEY_PRESSED:
            seen.push_back(std::string("+") + keysym_name(e->code));
            break;
        case INPUT_KEY_RELEASED:
            seen.push_back(std::string("-") + keysym_name(e->code));
            break;
        case INPUT_TEXT:
            seen.push_back(std::string("'") + e->text);
            break;
        case INPUT_MOUSE_PRESSED:
        case INPUT_MOUSE_RELEASED:
            // The code is the button slot, not the X number: X button 3 is the secondary button
            // and shows up as 1.
            seen.push_back((e->type == INPUT_MOUSE_PRESSED ? "press " : "release ") + std::to_string(e->code) +
                           " at " + std::to_string(static_cast<int>(e->x)) + "," +
                           std::to_string(static_cast<int>(e->y)));
            break;
        case INPUT_WHEEL:
            // The code field is unsigned, so the cast brings back the sign; without it a step of
            // -1 would print as 4294967295.
            seen.push_back("wheel " + std::to_string(static_cast<int32_t>(e->code)));
            break;
        // Other kinds, such as pointer moves, are left out so that the list holds only what the
        // test sent on purpose.
        default:
            break;
        }
    }
    const std::vector<std::string> expected = {"+x", "'x", "+q", "'q", "-q", "-x", "press 1 at 10,20",
                                               "release 1 at 10,20", "wheel -1"};
    EXPECT_EQ(seen, expected);
}

// Moves in a row reach the hooks as one, so a fast mouse cannot crowd the
// frame's presses out of the event list.
TEST_F(Input, MovesInARowAreOneMove) {
    for (int i = 0; i < 100; ++i) {  // SDL 1.2's queue holds 128
        SDL_Event m{};
        m.type = SDL_MOUSEMOTION;
        m.motion.x = static_cast<Uint16>(100 + i % 50);
        m.motion.y = 60;
        m.motion.xrel = 2;
        ASSERT_EQ(SDL_PushEvent(&m), 0);
    }
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = SDL_BUTTON_LEFT;
    ASSERT_EQ(SDL_PushEvent(&b), 0);
    ASSERT_TRUE(system_update());
    // The 100 moves collapse into one event, and the press behind them keeps its own place as the
    // second.
    ASSERT_EQ(input_events_count(), 2u);
    EXPECT_EQ(input_event(0)->type, static_cast<uint32_t>(INPUT_MOUSE_MOVED));
    // The merged move sums the relative steps, 100 times 2, and does not subtract positions. x
    // runs from 100 to 149 twice, so first to last position would give only 49 pixels.
    EXPECT_FLOAT_EQ(input_event(0)->dx, 100.0f);  // 200 window pixels, half a view pixel each
    EXPECT_EQ(input_event(1)->type, static_cast<uint32_t>(INPUT_MOUSE_PRESSED));
}

// There is no joystick device on a test machine: the pad's events are pushed
// into SDL's own queue and read through the engine's real pump.
TEST_F(Input, PadButtonsAxesAndHatsFollowTheirEvents) {
    // SDL copies the event into its queue, so the same variable can be changed and pushed again.
    auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0); };
    SDL_Event e{};
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.which = 1;
    e.jbutton.button = 3;
    push(e);
    // Button 3 goes down and up before the update, while button 0 below is left held, so one frame
    // covers both a tap and a hold.
    e.type = SDL_JOYBUTTONUP;
    push(e);
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.button = 0;
    push(e);
    SDL_Event a{};
    a.type = SDL_JOYAXISMOTION;
    a.jaxis.which = 1;
    a.jaxis.axis = 2;
    // Axis values are divided by 32767, so this one reads as exactly -1.
    a.jaxis.value = -32767;
    push(a);
    a.jaxis.axis = 0;
    a.jaxis.value = 3000;
    push(a);
    SDL_Event h{};
    h.type = SDL_JOYHATMOTION;
    h.jhat.which = 1;
    // Right and up together read as 1,-1, since up is negative on the vertical axis.
    h.jhat.value = SDL_HAT_RIGHTUP;
    push(h);
    ASSERT_TRUE(system_update());

    EXPECT_EQ(lua("pad.count()"), std::to_string(pad_count()));
    EXPECT_EQ(lua("pad.down(1, 3)") + lua("pad.up(1, 3)") + lua("pad.pressed(1, 3)"), "truetruefalse");
    EXPECT_EQ(lua("pad.pressed(1, 0)") + lua("pad.down(1, 0)"), "truetrue");
    EXPECT_EQ(lua("pad.axis(1, 2)"), "-1");
    EXPECT_EQ(lua("pad.axis(1, 0)"), "0");  // inside the dead zone
    // This call is also a setting: with no dead zone, the 3000 that read as 0 above comes through
    // on the next line as about 0.0916.
    EXPECT_EQ(lua("pad.dead_zone(0)"), "0");
    EXPECT_NEAR(pad_axis(1, 0), 3000 / 32767.0f, 1e-6);
    // pad.hat returns two values. The braces gather them into a table, because the lua helper
    // would otherwise keep only the first.
    EXPECT_EQ(lua("{pad.hat(1, 0)}"), "1,-1");
    EXPECT_TRUE(raises("pad.pressed(8, 0)", "bad pad"));
    EXPECT_TRUE(raises("pad.pressed(0, 32)", "bad pad button"));
    // Takes back the zero set through the script, so that it does not stay in force after these
    // checks.
    pad_set_dead_zone(0.15);

    ASSERT_TRUE(system_update());
    // No new event came for button 0, so it is still held but its down edge has expired.
    EXPECT_EQ(lua("pad.pressed(1, 0)") + lua("pad.down(1, 0)"), "truefalse");
}

TEST_F(Input, KeyBindingsAndCharactersReadTheKeyStateArray) {
    // The order must follow the KEY_ constants, since the loop uses the same index for the binding
    // and for its SDL key.
    const SDLKey bound[KEY_COUNT] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT,
                                     SDLK_z,  SDLK_x,    SDLK_p,    SDLK_ESCAPE};
    Uint8* keys = SDL_GetKeyState(nullptr);
    for (uint32_t k = 0; k < KEY_COUNT; ++k) {
        SCOPED_TRACE(k);
        keys[bound[k]] = 1;
        ASSERT_TRUE(system_update());
        // Checks all the bindings, so a key that also triggered a neighbour's slot would fail
        // here.
        for (uint32_t other = 0; other < KEY_COUNT; ++other)
            EXPECT_EQ(key_pressed(other), other == k) << other;
        EXPECT_TRUE(key_down(k));
        keys[bound[k]] = 0;
        ASSERT_TRUE(system_update());
        EXPECT_TRUE(key_up(k));
        EXPECT_FALSE(key_pressed(k));
    }
    // KEY_COUNT is one past the last binding and must read as not pressed.
    EXPECT_FALSE(key_pressed(KEY_COUNT));

    keys[SDLK_a] = 1;
    keys[SDLK_1] = 1;
    ASSERT_TRUE(system_update());
    EXPECT_TRUE(char_pressed('a'));
    EXPECT_TRUE(char_pressed('1'));
    EXPECT_FALSE(char_pressed('b'));
    // Script numbers keep their low 8 bits: 0x161 is "a".
    EXPECT_EQ(lua("char.pressed(0x161)"), "true");
    EXPECT_EQ(lua("char.pressed('a')"), "true");
    EXPECT_EQ(lua("char.pressed('1')"), "true");
    // Codes 128-255 are no keys.
    EXPECT_FALSE(char_pressed(static_cast<char>(0xE1)));
    // 0xE1 with its top bit dropped is 0x61, the 'a' held at this point, so cutting codes to 7
    // bits would wrongly give true.
    EXPECT_EQ(lua("char.pressed(0xE1)"), "false");
    keys[SDLK_a] = 0;
    keys[SDLK_1] = 0;
}

TEST_F(Input, PointerInVirtualCoordinatesAndButtonMapping) {
    xdo("mousemove --window " + window + " 101 51");
    // The window is twice the view size and fractions are dropped: 101 / 2 gives 50 and 51 / 2
    // gives 25.
    ASSERT_TRUE(pump_until([] {
        uint32_t x, y;
        mouse_pos(&x, &y);
        return x == 50 && y == 25;
    }));
    Vector2 v = mouse_vec();
    EXPECT_EQ(v.x, 50.0f);
    EXPECT_EQ(v.y, 25.0f);
    EXPECT_EQ(lua("mouse.pos()"), "50,25");

    // X buttons 1, 3 and 2 are the primary, secondary and middle slots; the
    // wheel (4) lands in the fourth slot, which scripts cannot ask for.
    const struct {
        int x_button;
        uint32_t slot;
        const char* script_name;
    } cases[] = {{1, MOUSE_PRIMARY, "primary"}, {3, MOUSE_SECONDARY, "secondary"},
                 {2, MOUSE_MIDDLE, "middle"},   {4, MOUSE_OTHER, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x_button);
        xdo("mousedown " + std::to_string(c.x_button));
        ASSERT_TRUE(pump_until([&] { return mouse_pressed(c.slot); }));
        EXPECT_TRUE(mouse_down(c.slot));
        for (uint32_t other = 0; other < 4; ++other)
            EXPECT_EQ(mouse_pressed(other), other == c.slot) << other;
        // The fourth slot has no script name, so its script checks are skipped. The others are
        // read both by name and by slot number.
        if (c.script_name) {
            EXPECT_EQ(lua(std::string("mouse.down(mouse.") + c.script_name + ")"), "true");
            EXPECT_EQ(lua(std::string("mouse.pressed(") + std::to_string(c.slot) + ")"), "true");
        }
        ASSERT_TRUE(system_update());
        EXPECT_FALSE(mouse_down(c.slot));
        EXPECT_TRUE(mouse_pressed(c.slot));
        xdo("mouseup " + std::to_string(c.x_button));
        ASSERT_TRUE(pump_until([&] { return !mouse_pressed(c.slot); }));
        EXPECT_TRUE(mouse_up(c.slot));
    }
}

TEST_F(Input, TouchFollowsThePrimaryButton) {
    EXPECT_EQ(touches_count(), 0u);
    EXPECT_EQ(touches_get(), nullptr);
    EXPECT_EQ(lua("touch.get(0)"), "nil");

    xdo("mousemove --window " + window + " 101 51");
    ASSERT_TRUE(pump_until([] { return mouse_vec().x == 50.0f; }));
    xdo("mousedown 1");
    // The stamp current while the pump polls the press.
    float stamp_before = 0;
    // A plain loop replaces pump_until because the clock has to be read just before each update;
    // the last value read belongs to the update that saw the press.
    for (int frame = 0; frame < 120 && !mouse_pressed(MOUSE_PRIMARY); ++frame) {
        stamp_before = time_ms();
        ASSERT_TRUE(system_update());
    }
    ASSERT_TRUE(mouse_pressed(MOUSE_PRIMARY));
    EXPECT_EQ(touches_count(), 1u);
    const Touch* t = touches_get();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->hit_pos.x, 50.0f);
    EXPECT_EQ(t->hit_pos.y, 25.0f);
    // hit_time is in seconds and time_ms in milliseconds. The press carries the stamp from before
    // its update, so the clock moves on only after the events are polled.
    EXPECT_FLOAT_EQ(t->hit_time, stamp_before / 1000.0f);
    EXPECT_EQ(lua("touch.count()"), "1");
    EXPECT_EQ(lua("touch.get(0).hit_pos"), "50,25");
    EXPECT_EQ(lua("touch.get(1)"), "nil");
    EXPECT_EQ(lua("touch.get(-1)"), "nil");

    // While held, pos follows the pointer and hit_pos stays.
    xdo("mousemove --window " + window + " 201 101");
    ASSERT_TRUE(pump_until([] { return mouse_vec().x == 100.0f; }));
    // Fetched again after the updates, so the test does not depend on the earlier pointer still
    // being current.
    t = touches_get();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pos.x, 100.0f);
    EXPECT_EQ(t->pos.y, 50.0f);
    EXPECT_EQ(t->hit_pos.x, 50.0f);
    EXPECT_EQ(lua("touch.get(0).pos"), "100,50");
    EXPECT_EQ(lua("touch.get(0).hit_pos"), "50,25");
    EXPECT_EQ(lua("type(touch.get(0).hit_time)"), "number");

    // A wheel step moves the press position too, from the stored pointer.
    xdo("mousedown 4");
    ASSERT_TRUE(pump_until([] { return mouse_pressed(MOUSE_OTHER); }));
    // The press position was 50,25 until now. The wheel step replaces it with the pointer's last
    // position, although the primary button was never released.
    EXPECT_EQ(lua("touch.get(0).hit_pos"), "100,50");
    xdo("mouseup 4");

    xdo("mouseup 1");
    ASSERT_TRUE(pump_until([] { return !mouse_pressed(MOUSE_PRIMARY); }));
    EXPECT_EQ(touches_count(), 0u);
    EXPECT_EQ(touches_get(), nullptr);
    EXPECT_EQ(lua("touch.get(0)"), "nil");
}

TEST_F(Input, CloseRequestStopsThePumpWithoutAdvancingTheClock) {
    ASSERT_TRUE(system_update());
    float stamp = time_ms();
    SDL_Event quit;
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    SDL_Event later;
    // A harmless marker queued behind the close request, used below to find out where the pump
    // stopped reading.
    later.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&later), 0);
    EXPECT_FALSE(system_update());
    // An exact comparison is right here: the stopped update must leave the stamp untouched, not
    // merely close.
    EXPECT_EQ(time_ms(), stamp);
    // The events behind the close request stay queued.
    SDL_Event left;
    ASSERT_EQ(SDL_PollEvent(&left), 1);
    EXPECT_EQ(left.type, SDL_USEREVENT);
    // The close request is reported once; with it gone from the queue, the next update succeeds
    // and the clock advances again.
    EXPECT_TRUE(system_update());
    EXPECT_GT(time_ms(), stamp);
}

}  // namespace
