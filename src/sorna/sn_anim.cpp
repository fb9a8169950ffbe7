#define MEM_FILE "src\\sorna\\sn_anim"

#include "sorna/sn_anim.h"

#include "anim.h"
#include "sorna/sn_sprsheet.h"

namespace {

// An instance reaches scripts as a userdata holding its address and its
// serial: the pool hands a deleted instance's block to the next one, and
// the serial tells a stale handle from the instance now in that block.
// Anything else, and an instance that was deleted or outlived anim.close,
// is refused with an argument error.
constexpr const char* ANIM_MT = "_Anim.mt";

struct AnimRef {
    Anim* anim;
    uint32_t serial;
};

void _push_anim(lua_State* l, Anim* a) {
    AnimRef* ref = static_cast<AnimRef*>(lua_newuserdata(l, sizeof(AnimRef)));
    *ref = AnimRef{a, a->serial};
    luaL_getmetatable(l, ANIM_MT);
    lua_setmetatable(l, -2);
}

Anim* _check_anim(lua_State* l, int index) {
    AnimRef* ref = static_cast<AnimRef*>(lua_touserdata(l, index));
    bool ours = ref && lua_type(l, index) == LUA_TUSERDATA && lua_getmetatable(l, index);
    if (ours) {
        luaL_getmetatable(l, ANIM_MT);
        ours = lua_rawequal(l, -1, -2);
        lua_pop(l, 2);
    }
    if (!ours)
        luaL_typerror(l, index, "anim instance");
    if (!anim_is_live(ref->anim) || ref->anim->serial != ref->serial)
        luaL_argerror(l, index, "not a live anim instance");
    return ref->anim;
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
    _push_anim(l, anim_new(luaL_checkstring(l, 1)));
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
    sorna_new_handle_mt(l, ANIM_MT);
    sorna_register_table(l, "anim", anim_funcs);
    return 0;
}
