#define MEM_FILE "src\\sorna\\sn_anim"

#include "sorna/sn_anim.h"

#include "anim.h"
#include "sorna/sn_sprsheet.h"

namespace {

// Instances are light userdata; anything else, and an instance that was
// deleted or outlived anim.close, is refused with an argument error.
Anim* _check_anim(lua_State* l, int index) {
    if (lua_type(l, index) != LUA_TLIGHTUSERDATA)
        luaL_typerror(l, index, "anim instance");
    void* p = lua_touserdata(l, index);
    if (!anim_is_live(p))
        luaL_argerror(l, index, "not a live anim instance");
    return static_cast<Anim*>(p);
}

int sn_anim_init(lua_State* l) {
    anim_init(luaL_checkstring(l, 1));
    return 0;
}

int sn_anim_close(lua_State*) {
    anim_close();
    return 0;
}

int sn_anim_new(lua_State* l) {
    lua_pushlightuserdata(l, anim_new(luaL_checkstring(l, 1)));
    return 1;
}

int sn_anim_del(lua_State* l) {
    anim_del(_check_anim(l, 1));
    return 0;
}

int sn_anim_play(lua_State* l) {
    Anim* a = _check_anim(l, 1);
    anim_play(a, luaL_checkstring(l, 2));
    return 0;
}

int sn_anim_frame(lua_State* l) {
    lua_pushinteger(l, anim_frame(_check_anim(l, 1)));
    return 1;
}

// anim.draw(a, spr, layer, pos, ...) is sprsheet.draw_anim_centered(spr,
// frame of a, layer, pos, ...).
int sn_anim_draw(lua_State* l) {
    uint32_t frame = anim_frame(_check_anim(l, 1));
    if (lua_gettop(l) < 2)
        lua_settop(l, 2);
    lua_remove(l, 1);
    lua_pushinteger(l, frame);
    lua_insert(l, 2);
    return sn_sprsheet_draw_anim_centered(l);
}

const luaL_Reg anim_funcs[] = {
    {"init", sn_anim_init},
    {"close", sn_anim_close},
    {"new", sn_anim_new},
    {"del", sn_anim_del},
    {"play", sn_anim_play},
    {"frame", sn_anim_frame},
    {"draw", sn_anim_draw},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_anim(lua_State* l) {
    sorna_register_table(l, "anim", anim_funcs);
    return 0;
}
