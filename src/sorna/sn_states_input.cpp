#define MEM_FILE "src\\sorna\\sn_states_input"

// Input hooks: a state may take the frame's input events one by one, in the
// order they came, before its update runs (keypressed, keyreleased,
// textinput, mousepressed, mousereleased, mousemoved, wheelmoved). Each
// event goes to the state on top when it is handed out.

#include "sorna/sn_states_stack.h"
#include "sorna/sorna.h"
#include "sys_misc_sdl.h"

namespace {

const char* _hook_name(uint32_t type) {
    switch (type) {
    case INPUT_KEY_PRESSED:
        return "keypressed";
    case INPUT_KEY_RELEASED:
        return "keyreleased";
    case INPUT_TEXT:
        return "textinput";
    case INPUT_MOUSE_PRESSED:
        return "mousepressed";
    case INPUT_MOUSE_RELEASED:
        return "mousereleased";
    case INPUT_MOUSE_MOVED:
        return "mousemoved";
    default:
        return "wheelmoved";
    }
}

int _push_arguments(lua_State* l, const InputEvent& e) {
    switch (e.type) {
    case INPUT_KEY_PRESSED:
    case INPUT_KEY_RELEASED:
        if (const char* name = keysym_name(e.code))
            lua_pushstring(l, name);
        else
            lua_pushinteger(l, e.code);
        return 1;
    case INPUT_TEXT:
        lua_pushstring(l, e.text);
        return 1;
    case INPUT_MOUSE_PRESSED:
    case INPUT_MOUSE_RELEASED:
        lua_pushnumber(l, e.x);
        lua_pushnumber(l, e.y);
        lua_pushinteger(l, e.code);
        return 3;
    case INPUT_MOUSE_MOVED:
        lua_pushnumber(l, e.x);
        lua_pushnumber(l, e.y);
        lua_pushnumber(l, e.dx);
        lua_pushnumber(l, e.dy);
        return 4;
    default:
        lua_pushinteger(l, static_cast<int32_t>(e.code));
        return 1;
    }
}

}  // namespace

extern "C" void states_dispatch_input(void) {
    lua_State* l = sorna_lua_state();
    for (uint32_t i = 0; i < input_events_count(); ++i) {
        if (states.size == 0)
            return;
        const InputEvent& e = *input_event(i);
        int top = lua_gettop(l);
        if (states_push_script_hook(states_top(), _hook_name(e.type)))
            lua_call(l, _push_arguments(l, e), 0);
        lua_settop(l, top);
    }
}
