#define MEM_FILE "src\\sorna\\sn_sprsheet"

#include "sorna/sn_sprsheet.h"

#include "sorna/sn_utils.h"
#include "sprsheet.h"

namespace {

constexpr const char* SPR_MT = "_SprHandle.mt";
constexpr const char* TEX_MT = "_TexHandle.mt";
constexpr Color WHITE = 0xFFFFFFFFu;

// An image argument: a name (a number stands for its string form) or a
// handle. Names are looked up only once every argument has been read, so a
// call with bad arguments raises its script error first.
struct Spr {
    const char* name;
    SprHandle handle;
};

Spr _check_spr(lua_State* l, int index) {
    int type = lua_type(l, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        return Spr{lua_tostring(l, index), 0};
    return Spr{nullptr, sorna_check_handle(l, index, SPR_MT)};
}

SprHandle _handle(const Spr& spr) { return spr.name ? sprsheet_get_handle(spr.name) : spr.handle; }

uint32_t _check_layer(lua_State* l, int index) { return static_cast<uint32_t>(luaL_checkinteger(l, index)); }

// A point (drawn at natural size) or a rectangle.
RectF _check_dest(lua_State* l, int index, const char* fname) {
    RectF r = {0.0f, 0.0f, 0.0f, 0.0f};
    Vector2 p;
    if (_check_rect(l, index, &r))
        return r;
    if (!_check_vec2(l, index, &p))
        sorna_error_badargs(l, fname);
    r.left = p.x;
    r.top = p.y;
    return r;
}

Color _opt_color(lua_State* l, int index, int n, const char* fname) {
    Color c = WHITE;
    if (index <= n && !_check_color(l, index, &c))
        sorna_error_badargs(l, fname);
    return c;
}

struct Placement {
    Vector2 pos;
    float rotation;
    float scale;
    Color tint;
};

// pos [, rotation] [, scale] [, color] from `index` on: one optional
// argument is the rotation when it is a number, else the colour; of two,
// the second is the scale when it is a number, else the colour.
Placement _check_placement(lua_State* l, int index, int n, const char* fname) {
    Placement p = {{0.0f, 0.0f}, 0.0f, 1.0f, WHITE};
    if (!_check_vec2(l, index, &p.pos))
        sorna_error_badargs(l, fname);
    int extra = n - index;
    int i = index + 1;
    if (extra >= 2 || (extra == 1 && lua_type(l, i) == LUA_TNUMBER))
        p.rotation = sorna_check_float(l, i++);
    if (extra == 3 || (extra == 2 && lua_type(l, i) == LUA_TNUMBER))
        p.scale = sorna_check_float(l, i++);
    if (i <= n && !_check_color(l, i, &p.tint))
        sorna_error_badargs(l, fname);
    return p;
}

int sn_sprsheet_init(lua_State* l) {
    sprsheet_init(luaL_checkstring(l, 1));
    return 0;
}

int sn_sprsheet_close(lua_State*) {
    sprsheet_close();
    return 0;
}

int sn_sprsheet_get_handle(lua_State* l) {
    sorna_push_handle(l, SPR_MT, sprsheet_get_handle(luaL_checkstring(l, 1)));
    return 1;
}

int sn_sprsheet_get(lua_State* l) {
    Spr spr = _check_spr(l, 1);
    TexHandle tex;
    RectF src;
    sprsheet_get_h(_handle(spr), &tex, &src);
    sorna_push_handle(l, TEX_MT, tex);
    _new_rect(l, src.left, src.top, src.right, src.bottom);
    return 2;
}

int sn_sprsheet_get_anim(lua_State* l) {
    Spr spr = _check_spr(l, 1);
    uint32_t frame = static_cast<uint32_t>(luaL_checkinteger(l, 2));
    TexHandle tex;
    RectF rect;
    sprsheet_get_anim_h(_handle(spr), frame, &tex, &rect);
    sorna_push_handle(l, TEX_MT, tex);
    _new_rect(l, rect.left, rect.top, rect.right, rect.bottom);
    return 2;
}

int sn_sprsheet_anim_frames(lua_State* l) {
    Spr spr = _check_spr(l, 1);
    lua_pushinteger(l, sprsheet_get_anim_frames_h(_handle(spr)));
    return 1;
}

int sn_sprsheet_draw(lua_State* l) {
    const char* fname = "sprsheet.draw";
    int n = lua_gettop(l);
    if (n != 3 && n != 4)
        return sorna_error_badargs(l, fname);
    Spr spr = _check_spr(l, 1);
    uint32_t layer = _check_layer(l, 2);
    RectF dest = _check_dest(l, 3, fname);
    Color tint = _opt_color(l, 4, n, fname);
    spr_draw_h(_handle(spr), layer, dest, tint);
    return 0;
}

int sn_sprsheet_draw_anim(lua_State* l) {
    const char* fname = "sprsheet.draw_anim";
    int n = lua_gettop(l);
    if (n != 4 && n != 5)
        return sorna_error_badargs(l, fname);
    Spr spr = _check_spr(l, 1);
    uint32_t frame = static_cast<uint32_t>(luaL_checkinteger(l, 2));
    uint32_t layer = _check_layer(l, 3);
    RectF dest = _check_dest(l, 4, fname);
    Color tint = _opt_color(l, 5, n, fname);
    spr_draw_anim_h(_handle(spr), frame, layer, dest, tint);
    return 0;
}

int sn_sprsheet_draw_centered(lua_State* l) {
    const char* fname = "sprsheet.draw_centered";
    int n = lua_gettop(l);
    if (n < 3 || n > 6)
        return sorna_error_badargs(l, fname);
    Spr spr = _check_spr(l, 1);
    uint32_t layer = _check_layer(l, 2);
    Placement p = _check_placement(l, 3, n, fname);
    spr_draw_cntr_h(_handle(spr), layer, p.pos, p.rotation, p.scale, p.tint);
    return 0;
}

const luaL_Reg sprsheet_funcs[] = {
    {"init", sn_sprsheet_init},
    {"close", sn_sprsheet_close},
    {"get_handle", sn_sprsheet_get_handle},
    {"get", sn_sprsheet_get},
    {"get_anim", sn_sprsheet_get_anim},
    {"anim_frames", sn_sprsheet_anim_frames},
    {"draw", sn_sprsheet_draw},
    {"draw_anim", sn_sprsheet_draw_anim},
    {"draw_centered", sn_sprsheet_draw_centered},
    {"draw_anim_centered", sn_sprsheet_draw_anim_centered},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sn_sprsheet_draw_anim_centered(lua_State* l) {
    const char* fname = "sprsheet.draw_anim_centered";
    int n = lua_gettop(l);
    if (n < 4 || n > 7)
        return sorna_error_badargs(l, fname);
    Spr spr = _check_spr(l, 1);
    uint32_t frame = static_cast<uint32_t>(luaL_checkinteger(l, 2));
    uint32_t layer = _check_layer(l, 3);
    Placement p = _check_placement(l, 4, n, fname);
    spr_draw_anim_cntr_h(_handle(spr), frame, layer, p.pos, p.rotation, p.scale, p.tint);
    return 0;
}

extern "C" int sorna_open_sprsheet(lua_State* l) {
    sorna_new_handle_mt(l, SPR_MT);
    sorna_register_table(l, "sprsheet", sprsheet_funcs);
    return 0;
}
