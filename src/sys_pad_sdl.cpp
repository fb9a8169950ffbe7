// Keeps a polled picture of the gamepads, built from SDL joystick events. pad_event writes the
// tables and the getters read them back, asking SDL only for the pad count and names. Held
// buttons, axes and hats persist until another event changes them, while edges pile up until
// pad_start_frame, which therefore has to run before a frame's events are fed in. Opening and
// closing both zero the tables.
#define MEM_FILE "src\\sys_pad_sdl"

#include "sys_pad_sdl.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

#include "utils.h"

namespace {

struct Pad {
    Edges buttons[PAD_BUTTONS];
    int16_t axes[PAD_AXES];
    uint8_t hats[PAD_HATS];
};

Pad pads[PAD_MAX];
SDL_Joystick* opened[PAD_MAX];
double dead_zone = 0.15;

}  // namespace

extern "C" uint32_t pad_count(void) {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK))
        return 0;
    int n = SDL_NumJoysticks();
    return n < 0 ? 0 : static_cast<uint32_t>(n < PAD_MAX ? n : PAD_MAX);
}

extern "C" const char* pad_name(uint32_t pad) {
    return pad < pad_count() ? SDL_JoystickName(static_cast<int>(pad)) : nullptr;
}

extern "C" const Edges* pad_button(uint32_t pad, uint32_t button) {
    // Points into the static table, so a kept pointer sees later events and edge clears.
    return pad < PAD_MAX && button < PAD_BUTTONS ? &pads[pad].buttons[button] : nullptr;
}

extern "C" float pad_axis(uint32_t pad, uint32_t axis) {
    if (pad >= PAD_MAX || axis >= PAD_AXES)
        return 0.0f;
    double v = pads[pad].axes[axis] / 32767.0;
    double magnitude = std::fabs(v);
    if (magnitude <= dead_zone)
        return 0.0f;
    // With a zone of 0.15, a raw 16384 is about 0.5 and gives 0.35 / 0.85, about 0.41.
    double stretched = (magnitude - dead_zone) / (1.0 - dead_zone);
    // A raw -32768 divides to slightly beyond -1, so the magnitude needs this cap.
    if (stretched > 1.0)
        stretched = 1.0;
    return static_cast<float>(v < 0 ? -stretched : stretched);
}

extern "C" void pad_set_dead_zone(double zone) {
    // The negated test also refuses NaN.
    if (!(zone >= 0.0))
        zone = 0.0;
    // The 0.99 cap keeps pad_axis from dividing by zero.
    dead_zone = zone > 0.99 ? 0.99 : zone;
}

extern "C" double pad_dead_zone(void) { return dead_zone; }

extern "C" void pad_hat(uint32_t pad, uint32_t hat, int32_t* x, int32_t* y) {
    *x = *y = 0;
    if (pad >= PAD_MAX || hat >= PAD_HATS)
        return;
    // Diagonals set two bits: right with up gives 1, -1.
    uint8_t h = pads[pad].hats[hat];
    *x = (h & SDL_HAT_RIGHT) ? 1 : (h & SDL_HAT_LEFT) ? -1 : 0;
    *y = (h & SDL_HAT_DOWN) ? 1 : (h & SDL_HAT_UP) ? -1 : 0;
}

extern "C" void pad_start_frame(void) {
    for (Pad& p : pads)
        for (Edges& b : p.buttons)
            b.went_down = b.went_up = false;
}

extern "C" void pad_event(const void* sdl_event) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
    switch (e.type) {
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (e.jbutton.which < PAD_MAX && e.jbutton.button < PAD_BUTTONS) {
            Edges& b = pads[e.jbutton.which].buttons[e.jbutton.button];
            bool pressed = e.type == SDL_JOYBUTTONDOWN;
            // Only a change of held makes an edge, so a repeated down event adds none.
            if (pressed && !b.held)
                b.went_down = true;
            if (!pressed && b.held)
                b.went_up = true;
            b.held = pressed;
        }
        break;
    case SDL_JOYAXISMOTION:
        if (e.jaxis.which < PAD_MAX && e.jaxis.axis < PAD_AXES)
            pads[e.jaxis.which].axes[e.jaxis.axis] = e.jaxis.value;
        break;
    case SDL_JOYHATMOTION:
        if (e.jhat.which < PAD_MAX && e.jhat.hat < PAD_HATS)
            pads[e.jhat.which].hats[e.jhat.hat] = e.jhat.value;
        break;
    default:
        break;
    }
}

extern "C" void pad_open_all(void) {
    memset(pads, 0, sizeof(pads));
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0) {
        LOG_WARNING("Gamepads unavailable: %s", SDL_GetError());
        return;
    }
    // The tables are filled from events alone, so without this they would stay at zero.
    SDL_JoystickEventState(SDL_ENABLE);
    for (uint32_t i = 0; i < pad_count(); ++i) {
        opened[i] = SDL_JoystickOpen(static_cast<int>(i));
        if (opened[i])
            LOG_INFO("Gamepad %u: %s", i, SDL_JoystickName(static_cast<int>(i)));
    }
}

extern "C" void pad_close_all(void) {
    for (SDL_Joystick*& j : opened) {
        // Once the joystick subsystem has shut down, the handle is only forgotten, not closed.
        if (j && SDL_WasInit(SDL_INIT_JOYSTICK))
            SDL_JoystickClose(j);
        j = nullptr;
    }
    memset(pads, 0, sizeof(pads));
}
