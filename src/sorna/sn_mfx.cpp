// Forwards script calls to the effects module after checking and converting their arguments.
// Effects and sounds are picked by name, and a trigger may add a position and a direction. The
// module keeps the state between calls; nothing is stored here.
#define MEM_FILE "src\\sorna\\sn_mfx"

#include "sorna/sn_mfx.h"

#include "mfx.h"
#include "sorna/sn_vec2.h"

namespace {

int sn_mfx_init(lua_State* l) {
    mfx_init(luaL_checklstring(l, 1, nullptr));
    return 0;
}

int sn_mfx_close(lua_State*) {
    mfx_close();
    return 0;
}

int sn_mfx_update(lua_State*) {
    mfx_update();
    return 0;
}

// mfx.trigger(name [, pos [, dir]]); with four or more arguments nothing
// happens.
int sn_mfx_trigger(lua_State* l) {
    // An explicit nil counts as an argument, so trigger(name, nil) still takes the branch that
    // reads a position.
    int n = lua_gettop(l);
    const char* name = luaL_checklstring(l, 1, nullptr);
    if (n == 1) {
        mfx_trigger(name);
        return 0;
    }
    // Tested before the position is read, so a bad position among four arguments raises nothing;
    // the name has been checked by then.
    if (n > 3)
        return 0;
    Vector2 pos;
    if (!sorna_vec2_read(l, 2, &pos))
        return sorna_error(l, SORNA_BADARGS, "mfx.trigger");
    // Without a third argument the direction is 0.
    mfx_trigger_ex(name, pos, n == 3 ? sorna_check_float(l, 3) : 0.0f);
    return 0;
}

int sn_mfx_snd_volume(lua_State* l) {
    lua_pushnumber(l, mfx_snd_volume());
    return 1;
}

int sn_mfx_snd_set_volume(lua_State* l) {
    mfx_snd_set_volume(sorna_check_float(l, 1));
    return 0;
}

int sn_mfx_snd_play(lua_State* l) {
    mfx_snd_play(luaL_checklstring(l, 1, nullptr));
    return 0;
}

int sn_mfx_snd_ambient(lua_State* l) {
    const char* name = luaL_checklstring(l, 1, nullptr);
    mfx_snd_set_ambient(name, sorna_check_float(l, 2));
    return 0;
}

const luaL_Reg mfx_fns[] = {
    {"init", sn_mfx_init},
    {"close", sn_mfx_close},
    {"update", sn_mfx_update},
    {"trigger", sn_mfx_trigger},
    {"snd_volume", sn_mfx_snd_volume},
    {"snd_set_volume", sn_mfx_snd_set_volume},
    {"snd_play", sn_mfx_snd_play},
    {"snd_ambient", sn_mfx_snd_ambient},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_mfx(lua_State* l) {
    sorna_register_table(l, "mfx", mfx_fns);
    return 0;
}
