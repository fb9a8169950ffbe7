// GUI widgets: the widget table (keys, probing, defaults, overflow), style
// validation, and buttons, switches and sliders in a real window on a
// private Xvfb display, driven by real pointer events from xdotool and read
// back as pixels of the default skin.
#define MEM_FILE "tests\\gui_test"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "gui.h"
#include "image.h"
#include "memory.h"
#include "sys_misc_sdl.h"
#include "test_files.h"
#include "window_test.h"
#include "xdotool_input.h"

namespace {

std::string _repo_root() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("tests/unit/"));
}

const std::string ASSETS = _repo_root() + "assets/";

WidgetState* _slot_of(uint32_t type, Vector2 pos) {
    uint32_t key = gui_widget_key(type, &pos);
    for (WidgetState& w : gui_state)
        if (w.key == key)
            return &w;
    return nullptr;
}

// A style that draws nothing: for table tests without a window.
GuiDesc _blank_style() {
    GuiDesc d = {};
    d.first_layer = 1;
    d.second_layer = 2;
    d.text_layer = 3;
    return d;
}

}  // namespace

// ---- The widget table ----

TEST(GuiTable, KeysFollowTheHashOfTypeAndPositionBits) {
    // Worked out independently from the formula.
    struct Case {
        uint32_t type;
        Vector2 pos;
        uint32_t key;
    } cases[] = {{GUI_BUTTON, {0.0f, 0.0f}, 0x21c971aau},
                 {GUI_SWITCH, {10.5f, 20.0f}, 0xd728485eu},
                 {GUI_SLIDER, {-3.25f, 1e6f}, 0xc50e0301u}};
    for (const Case& c : cases)
        EXPECT_EQ(gui_widget_key(c.type, &c.pos), c.key) << c.type;
    // Same place, other type: another key; -0 and 0 differ in their bits.
    Vector2 zero = {0.0f, 0.0f}, negative_zero = {-0.0f, 0.0f};
    EXPECT_NE(gui_widget_key(GUI_SWITCH, &zero), gui_widget_key(GUI_BUTTON, &zero));
    EXPECT_NE(gui_widget_key(GUI_BUTTON, &negative_zero), gui_widget_key(GUI_BUTTON, &zero));
}

TEST(GuiTable, SlotsProbeOnFromTheKeyAndStartWithDefaults) {
    GuiDesc style = _blank_style();
    gui_init(&style);
    const Vector2 a = {7, 100};
    EXPECT_FALSE(gui_getstate_switch(&a));  // a fresh switch is off
    EXPECT_EQ(unique_widgets, 1u);
    EXPECT_EQ(gui_getstate_slider(&a), 0.5f);  // a slider there is another widget, at 0.5
    EXPECT_EQ(unique_widgets, 2u);
    gui_setstate_slider(&a, 1.75f);  // stored as given
    EXPECT_EQ(gui_getstate_slider(&a), 1.75f);
    gui_setstate_switch(&a, true);
    EXPECT_TRUE(gui_getstate_switch(&a));
    EXPECT_EQ(unique_widgets, 2u);
    EXPECT_EQ(_slot_of(GUI_SLIDER, a)->type, uint32_t(GUI_SLIDER));

    // Two sliders with the same home slot: the second takes the next one.
    gui_init(&style);
    gui_setstate_slider(&a, 0.25f);
    uint32_t home = gui_widget_key(GUI_SLIDER, &a) % GUI_SLOTS;
    Vector2 b = a;
    for (b.x = a.x + 1; gui_widget_key(GUI_SLIDER, &b) % GUI_SLOTS != home; b.x += 1) {
    }
    gui_setstate_slider(&b, 0.75f);
    EXPECT_EQ(&gui_state[home], _slot_of(GUI_SLIDER, a));
    EXPECT_EQ(&gui_state[(home + 1) % GUI_SLOTS], _slot_of(GUI_SLIDER, b));
    EXPECT_EQ(gui_getstate_slider(&a), 0.25f);
    EXPECT_EQ(gui_getstate_slider(&b), 0.75f);
    EXPECT_EQ(unique_widgets, 2u);

    // gui_init forgets everything.
    gui_init(&style);
    EXPECT_EQ(unique_widgets, 0u);
    EXPECT_EQ(gui_getstate_slider(&b), 0.5f);
}

TEST(GuiTable, AWidgetWhoseHashIsZeroKeepsItsSlot) {
    // The hash of this slider comes out 0, the free-slot mark: it is keyed 1
    // instead, so a widget homed on slot 0 cannot take its slot.
    const Vector2 zero_hash = {41835.75f, -84.5f}, home_zero = {6, 10}, key_one_home = {24, 10};
    EXPECT_EQ(gui_widget_key(GUI_SLIDER, &zero_hash), 1u);
    EXPECT_EQ(gui_widget_key(GUI_SLIDER, &home_zero) % GUI_SLOTS, 0u);
    EXPECT_EQ(gui_widget_key(GUI_SLIDER, &key_one_home) % GUI_SLOTS, 1u);
    GuiDesc style = _blank_style();
    gui_init(&style);
    gui_setstate_slider(&zero_hash, 0.9f);
    gui_setstate_slider(&home_zero, 0.2f);
    gui_setstate_slider(&key_one_home, 0.7f);
    EXPECT_EQ(gui_getstate_slider(&zero_hash), 0.9f);
    EXPECT_EQ(gui_getstate_slider(&home_zero), 0.2f);
    EXPECT_EQ(gui_getstate_slider(&key_one_home), 0.7f);
    EXPECT_EQ(unique_widgets, 3u);
    gui_init(&style);
}

TEST(GuiTable, WarnsFromTheHundredthWidgetAndEndsAtTheLastSlot) {
    GuiDesc style = _blank_style();
    gui_init(&style);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 99; ++i) {
        Vector2 p = {float(i), 0};
        gui_getstate_switch(&p);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    Vector2 hundredth = {99, 0};
    gui_getstate_switch(&hundredth);
    gui_getstate_switch(&hundredth);  // found, not allocated: no warning
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: More than 75% of gui_state is being used\n");
    EXPECT_EQ(unique_widgets, 100u);

    auto fill_up = [] {
        for (int i = 100; i < 132; ++i) {
            Vector2 p = {float(i), 0};
            gui_getstate_switch(&p);
        }
    };
    EXPECT_EXIT(fill_up(), testing::ExitedWithCode(1), "ERROR: GUI hash map overflow");
    gui_init(&style);
}

TEST(GuiTable, ValidationWantsRisingLayersAndMatchingImages) {
    GuiDesc good = {};
    good.first_layer = 1;
    good.second_layer = 2;
    good.text_layer = 3;
    good.src_button_up = good.src_switch_on_up = good.src_switch_off_up = RectF{1, 1, 129, 25};
    good.src_button_down = good.src_switch_on_down = RectF{1, 26, 129, 50};
    good.src_switch_off_down = RectF{1, 139, 129, 163};
    good.src_slider = RectF{1, 51, 197, 67};
    good.src_slider_knob_up = RectF{1, 68, 33, 84};
    good.src_slider_knob_down = RectF{34, 68, 66, 84};
    EXPECT_TRUE(gui_validate_desc(&good));

    struct Case {
        const char* name;
        void (*spoil)(GuiDesc*);
    } cases[] = {
        {"text layer 16", [](GuiDesc* d) { d->text_layer = 16; }},
        {"first equals second", [](GuiDesc* d) { d->second_layer = 1; }},
        {"text below second", [](GuiDesc* d) { d->first_layer = 0, d->second_layer = 5, d->text_layer = 4; }},
        {"button down taller", [](GuiDesc* d) { d->src_button_down.bottom += 1; }},
        {"switch off narrower", [](GuiDesc* d) { d->src_switch_off_up.right -= 1; }},
        {"switch on down shorter", [](GuiDesc* d) { d->src_switch_on_down.top += 0.5f; }},
        {"knob down wider", [](GuiDesc* d) { d->src_slider_knob_down.left -= 2; }},
        {"track taller than the knob", [](GuiDesc* d) { d->src_slider.bottom += 1; }},
    };
    for (const Case& c : cases) {
        GuiDesc d = good;
        c.spoil(&d);
        EXPECT_FALSE(gui_validate_desc(&d)) << c.name;
    }
    GuiDesc highest = good;
    highest.first_layer = 13, highest.second_layer = 14, highest.text_layer = 15;
    highest.src_slider.left += 7;  // the track's width is free
    EXPECT_TRUE(gui_validate_desc(&highest));
}

// ---- Widgets in a real window ----

namespace {

class GuiWindow : public WindowTest {
protected:
    static constexpr uint32_t W = 640, H = 480;

    void SetUp() override {
        if (!start_window(W, H, "gui test"))
            return;
        window = command_output("xdotool search --sync --name '^gui test$' | head -n 1");
        ASSERT_FALSE(window.empty());
        xdo("windowfocus --sync " + window);
        uint32_t w = 0, h = 0, format = 0;
        skin = static_cast<Color*>(image_load((ASSETS + "gui.png").c_str(), &w, &h, &format));
        ASSERT_NE(skin, nullptr);
        skin_w = w;
        // The skin's font names its atlas "nova.png", found from the
        // working directory as a game finds it from its folder.
        char* here = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(ASSETS.c_str()), 0);
        gui_default_style(&style, "");
        ASSERT_EQ(chdir(here), 0);
        free(here);
        gui_init(&style);
        park_pointer();
    }

    void TearDown() override {
        // The engine keeps the button's state across windows: release it
        // here, where the release still reaches this window.
        xdo("mouseup 1");
        pump_until([] { return !mouse_pressed(MOUSE_PRIMARY); });
        gui_close();
        mem_free(skin);
        WindowTest::TearDown();
    }

    // Moves the pointer to window pixel (x, y) and pumps frames, drawing
    // nothing, until the engine sees it there.
    void point_at(uint32_t x, uint32_t y) {
        xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
        ASSERT_TRUE(pump_until([&] {
            uint32_t px, py;
            mouse_pos(&px, &py);
            return px == x && py == y;
        })) << x << "," << y;
    }

    void park_pointer() { point_at(W - 5, H - 5); }

    // One frame: the input pump, the widgets, the picture.
    void frame(const std::function<void()>& widgets) {
        ASSERT_TRUE(system_update());
        widgets();
        present();
    }

    // The skin's colour at texel (x, y).
    Rgb texel(uint32_t x, uint32_t y) const {
        Color c = skin[y * skin_w + x];
        return Rgb{int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)};
    }

    // Whether window pixel (x, y) shows a texel of the skin within 2 per channel.
    ::testing::AssertionResult shows(uint32_t x, uint32_t y, Rgb want) const {
        Rgb got = at(x, y);
        if (std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 && std::abs(got.b - want.b) <= 2)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got << ", expected " << want;
    }

    std::string window;
    Color* skin = nullptr;
    uint32_t skin_w = 0;
    GuiDesc style{};
};

}  // namespace

TEST_F(GuiWindow, DefaultStyleLoadsSkinAndFontFromTheFolder) {
    uint32_t w = 0, h = 0;
    tex_size(style.texture, &w, &h);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 256u);
    EXPECT_TRUE(fonts[style.font].active);
    EXPECT_EQ(style.text_color, 0xFFFFFFFFu);
    EXPECT_TRUE(gui_validate_desc(&style));
    EXPECT_EQ(style.src_slider.right, 197.0f);
    EXPECT_EQ(style.src_slider_knob_down.left, 34.0f);

    // A folder whose path is longer than any fixed buffer would hold, with
    // a font that names its atlas by its whole path: the stored name is
    // used as it stands, not under the prefix.
    std::string folder = "gui_style_" + std::string(150, 'a');
    mkdir(folder.c_str(), 0755);
    folder += "/" + std::string(150, 'b');
    mkdir(folder.c_str(), 0755);
    folder += "/";
    for (const char* name : {"gui.png", "nova.png"})
        write_all(folder + name, read_all(ASSETS + name));
    std::string font = read_all(ASSETS + "nova.bft");
    uint16_t old_len = uint8_t(font[6]) | uint8_t(font[7]) << 8;
    std::string atlas = folder + "nova.png";
    std::string named = font.substr(0, 6) + char(atlas.size() & 0xFF) + char(atlas.size() >> 8) + atlas +
                        font.substr(8 + old_len);
    write_all(folder + "nova.bft", named);
    GuiDesc other;
    gui_default_style(&other, folder.c_str());
    EXPECT_TRUE(fonts[other.font].active);
    EXPECT_FLOAT_EQ(font_height(other.font), font_height(style.font));
    // The first default style stays loaded beside the second.
    EXPECT_TRUE(fonts[style.font].active);
    EXPECT_NE(other.font, style.font);
    tex_size(style.texture, &w, &h);
    EXPECT_EQ(w, 256u);
    for (const char* name : {"gui.png", "nova.bft", "nova.png"})
        remove((folder + name).c_str());
    rmdir(folder.c_str());
    rmdir(folder.substr(0, folder.find('/')).c_str());
}

TEST_F(GuiWindow, HoverFadesTheHighlightInAndOut) {
    const Vector2 pos = {100, 100};
    auto button = [&] { gui_button(&pos, ""); };
    const Rgb up = texel(64, 12), down = texel(64, 37);  // body centres of the two panels
    ASSERT_FALSE(up == down);

    frame(button);
    EXPECT_TRUE(shows(163, 111, up));
    EXPECT_TRUE(shows(100 + 0, 100 + 0, Rgb{0, 0, 0}));  // the rounded corner leaves black

    point_at(150, 110);
    WidgetState* w = _slot_of(GUI_BUTTON, pos);
    ASSERT_NE(w, nullptr);
    for (int n = 1; n <= 13; ++n) {
        frame(button);
        EXPECT_NEAR(w->fade, std::fmin(1.0f, 0.08f * n), 1e-5) << n;
        if (n == 6) {
            // Half way: the down panel blended over the up one by 0.48.
            float t = 0.48f;
            Rgb mixed = {int(std::lround(up.r + (down.r - up.r) * t)), int(std::lround(up.g + (down.g - up.g) * t)),
                         int(std::lround(up.b + (down.b - up.b) * t))};
            EXPECT_TRUE(shows(163, 111, mixed));
        }
    }
    EXPECT_TRUE(shows(163, 111, down));

    park_pointer();
    for (int n = 1; n <= 3; ++n) {
        frame(button);
        EXPECT_NEAR(w->fade, 1.0f - 0.032f * n, 1e-5) << n;
    }
    for (int n = 0; n < 40; ++n)
        frame(button);
    EXPECT_EQ(w->fade, 0.0f);
    EXPECT_TRUE(shows(163, 111, up));
}

TEST_F(GuiWindow, ButtonAnswersOnePressOnceAndShowsItsText) {
    const Vector2 pos = {200, 50};
    int clicks = 0;
    auto button = [&] { clicks += gui_button(&pos, "Start") ? 1 : 0; };
    point_at(260, 60);
    xdo("mousedown 1");
    for (int n = 0; n < 30; ++n)
        frame(button);
    EXPECT_EQ(clicks, 1);
    xdo("mouseup 1");
    for (int n = 0; n < 30; ++n)
        frame(button);
    EXPECT_EQ(clicks, 1);

    // A press outside does nothing.
    point_at(200 + 130, 60);
    xdo("mousedown 1");
    for (int n = 0; n < 10; ++n)
        frame(button);
    xdo("mouseup 1");
    EXPECT_EQ(clicks, 1);

    // The label: white glyph pixels inside the panel, centred on it.
    uint32_t white_left = W, white_right = 0;
    for (uint32_t y = 50; y < 74; ++y)
        for (uint32_t x = 200; x < 328; ++x)
            if (at(x, y).r > 240 && at(x, y).g > 240 && at(x, y).b > 240) {
                white_left = std::min(white_left, x);
                white_right = std::max(white_right, x);
            }
    ASSERT_LT(white_left, white_right) << "no text";
    float text_w = font_width(style.font, "Start");
    EXPECT_NEAR((white_left + white_right) / 2.0, 200 + 64, 3.0);
    // The glyphs' ink is a little narrower than their advances.
    EXPECT_LE(white_right - white_left, text_w);
    EXPECT_GE(white_right - white_left, text_w - 8);
}

TEST_F(GuiWindow, SwitchFlipsOnEachPressAndShowsItsState) {
    const Vector2 pos = {40, 300};
    bool on = false;
    auto toggle = [&] { on = gui_switch(&pos, "Sound"); };
    frame(toggle);
    EXPECT_FALSE(on);
    EXPECT_TRUE(shows(40 + 20, 300 + 12, texel(21, 13)));  // off at rest: the slate panel

    point_at(60, 310);
    for (bool expected : {true, false, true}) {
        xdo("mousedown 1");
        ASSERT_TRUE(pump_until([&] {
            toggle();
            return mouse_pressed(MOUSE_PRIMARY);
        }));
        EXPECT_EQ(on, expected);
        for (int n = 0; n < 3; ++n)
            frame(toggle);
        EXPECT_EQ(on, expected);
        xdo("mouseup 1");
        ASSERT_TRUE(pump_until([&] {
            toggle();
            return !mouse_pressed(MOUSE_PRIMARY);
        }));
    }
    EXPECT_TRUE(gui_getstate_switch(&pos));
    // Fully lit while hovered: the on switch's highlighted image.
    for (int n = 0; n < 14; ++n)
        frame(toggle);
    EXPECT_TRUE(shows(40 + 20, 300 + 12, texel(21, 164 + 12)));
    park_pointer();
    for (int n = 0; n < 40; ++n)
        frame(toggle);
    EXPECT_TRUE(shows(40 + 20, 300 + 12, texel(21, 26 + 12)));  // on at rest: the teal panel
}

TEST_F(GuiWindow, NarrowSwitchTakesClicksOnItsLabel) {
    // The same images cut to 80 and to 81 texels wide; the press lands just
    // right of the image, on the label.
    const char* label = "Music";
    float text_w = font_width(style.font, label);
    ASSERT_GT(text_w, 10.0f);
    for (float width : {80.0f, 81.0f}) {
        GuiDesc narrow = style;
        for (RectF* r : {&narrow.src_switch_on_up, &narrow.src_switch_on_down, &narrow.src_switch_off_up,
                         &narrow.src_switch_off_down})
            r->right = r->left + width;
        gui_init(&narrow);
        const Vector2 pos = {300, 200};
        bool on = false;
        point_at(300 + uint32_t(width) + 5, 210);
        xdo("mousedown 1");
        for (int n = 0; n < 20; ++n)
            frame([&] { on = gui_switch(&pos, label); });
        xdo("mouseup 1");
        EXPECT_EQ(on, width <= 80.0f) << width;
    }
}

TEST_F(GuiWindow, SliderFollowsADragAndStopsAtItsEnds) {
    const Vector2 pos = {100, 200};
    const float track_w = 196, knob_w = 32;
    float value = -1;
    auto slider = [&] { value = gui_slider(&pos); };
    frame(slider);
    EXPECT_EQ(value, 0.5f);
    // The knob's grip at rest: centred on the track's middle.
    const Rgb knob_body = texel(1 + 6, 68 + 8);
    EXPECT_TRUE(shows(uint32_t(100 + (track_w - knob_w) * 0.5f + 6), 208, knob_body));

    point_at(149, 208);
    xdo("mousedown 1");
    ASSERT_TRUE(pump_until([&] {
        slider();
        return mouse_pressed(MOUSE_PRIMARY);
    }));
    EXPECT_FLOAT_EQ(value, 49.0f / track_w);

    struct Step {
        uint32_t x;
        float value;
    } drag[] = {{247, 147.0f / track_w}, {296, 1.0f}, {330, 1.0f}, {100, 0.0f}, {60, 0.0f}};
    for (const Step& s : drag) {
        xdo("mousemove --window " + window + " " + std::to_string(s.x) + " 208");
        ASSERT_TRUE(pump_until([&] {
            slider();
            return mouse_vec().x == float(s.x);
        }));
        frame(slider);
        EXPECT_FLOAT_EQ(value, s.value) << s.x;
    }
    xdo("mouseup 1");
    // The knob sits at the track's left end: its light grip pixels at pos.x.
    park_pointer();
    for (int n = 0; n < 40; ++n)
        frame(slider);
    EXPECT_TRUE(shows(100 + 6, 208, knob_body));
    EXPECT_FALSE(shows(uint32_t(100 + (track_w - knob_w) * 0.5f + 6), 208, knob_body));

    // Moving without the button held changes nothing.
    point_at(200, 208);
    frame(slider);
    EXPECT_EQ(value, 0.0f);
}
