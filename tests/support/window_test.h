// What unit tests that open a window share: the private display as a test
// step, and a fixture holding one window and the pixels of its last frame.
#ifndef TREVAN_TESTS_WINDOW_TEST_H
#define TREVAN_TESTS_WINDOW_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "sys_gfx_sdl.h"
#include "xvfb_env.h"

// Sets DISPLAY to a private Xvfb server and SDL to use it; a fatal failure
// of the calling test when it does not start.
inline void start_xvfb_display() {
    ASSERT_TRUE(xvfb_env::start_display()) << "Xvfb did not start";
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline std::ostream& operator<<(std::ostream& o, const Rgb& c) {
    return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class WindowTest : public testing::Test {
protected:
    // Opens a w x h window (view of the same size) on the private display,
    // cleared to black. False when there is no display.
    bool start_window(uint32_t w, uint32_t h, const char* window_title) {
        start_xvfb_display();
        if (HasFatalFailure())
            return false;
        title = window_title;
        // The clear colour outlives a window; another test may have set it.
        video_clear_color(0xFF000000u);
        open_window(w, h, w, h);
        return true;
    }

    // Replaces the open window with a w x h one showing a vw x vh view.
    void open_window(uint32_t w, uint32_t h, uint32_t vw, uint32_t vh) {
        if (opened)
            video_close();
        video_init_ex(w, h, vw, vh, title, false);
        opened = true;
        win_w = w;
        win_h = h;
    }

    void TearDown() override {
        if (opened)
            video_close();
    }

    // Draws the frame and reads back its pixels.
    void present() {
        video_present();
        frame.assign(static_cast<size_t>(win_w) * win_h * 4, 0);
        video_read_pixels(0, 0, win_w, win_h, frame.data());
    }

    Rgb at(uint32_t x, uint32_t y) const {
        const uint8_t* p = frame.data() + (static_cast<size_t>(y) * win_w + x) * 4;
        return Rgb{p[0], p[1], p[2]};
    }

    bool opened = false;
    const char* title = "";
    uint32_t win_w = 0, win_h = 0;
    std::vector<uint8_t> frame;
};

#endif
