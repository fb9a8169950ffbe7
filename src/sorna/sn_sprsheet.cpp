#define MEM_FILE "src\\sorna\\sn_sprsheet"

#include "sorna/sn_sprsheet.h"

#include "sorna/sn_rect.h"
#include "sorna/sn_video.h"
#include "sprsheet.h"

namespace {

constexpr const char* SPR_MT = "_SprHandle.mt";
constexpr Color WHITE = 0xFFFFFFFFu;

// An image argument: a name (a number stands for its string form) or a
// handle. Names are looked up only once every argument has been read, so a
// call with bad arguments raises its script error first.
struct Spr {
    const char* name;
    SprHandle handle;
};

// A script's sprite handle holds the sheet it came from (16 bits of the
// sheet's serial) above the image's index, so it dies with that sheet
// instead of naming an image of the next one.
constexpr uint32_t INDEX_BITS = 0xFFFFu;

uint32_t _sheet_tag() { return (sprsheet_serial() % INDEX_BITS) << 16; }

Spr _check_spr(lua_State* l, int index, const char* fname) {
    int type = lua_type(l, index);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        return Spr{lua_tostring(l, index), 0};
    uint32_t h = sorna_check_handle(l, index, SPR_MT, fname);
    if ((h & ~INDEX_BITS) != _sheet_tag() || !sprsheet_handle_live(h & INDEX_BITS))
        luaL_error(l, "sprite handle of a closed sheet passed to %s", fname);
    return Spr{nullptr, h & INDEX_BITS};
}

SprHandle _handle(const Spr& spr) { return spr.name ? sprsheet_get_handle(spr.name) : spr.handle; }

// The image for a call that loads its texture when the image is of the
// kind the call takes (an animation or a sprite), which needs the window.
// A name the sheet lacks and an image of the other kind keep their own
// errors, which come first.
SprHandle _loading(lua_State* l, const Spr& spr, bool anim) {
    SprHandle h = _handle(spr);
    if (sprsheet_is_anim(h) == anim)
        sorna_video_require(l);
    return h;
}

// Layers reach the renderer unchecked: it refuses a bad one with a warning.
uint32_t _layer(lua_State* l, int index) { return static_cast<uint32_t>(luaL_checkinteger(l, index)); }

// Centred calls: pos [, rotation] [, scale] [, color] from `index` on. One
// optional argument is the rotation when it is a number, else the colour;
// of two, the first is the rotation and the second the scale when it is a
// number, else the colour.
SornaPlacement _centered(lua_State* l, int index, const char* fname) {
    return sorna_video_check_placement(
        l, index, SORNA_PLACE_ROTATION | SORNA_PLACE_SCALE | SORNA_PLACE_CHECKED_NUMBERS | SORNA_PLACE_OPTIONS,
        WHITE, SORNA_BADARGS, fname);
}

// dest [, color] from `index` on: dest is a point or a rect.
SornaPlacement _at(lua_State* l, int index, const char* fname) {
    return sorna_video_check_placement(l, index, SORNA_PLACE_RECT | SORNA_PLACE_OPTIONS, WHITE, SORNA_BADARGS,
                                       fname);
}

// The options form of every image draw.
void _draw_xy(SprHandle h, bool anim, uint32_t frame, uint32_t layer, bool centered, const SornaPlacement& p) {
    SprPlacement at = {centered, p.dest, p.rotation, p.scale_x, p.scale_y, p.tint};
    spr_draw_xy_h(h, anim, frame, layer, &at);
}

// Images in "preload" load now, which needs the window; without one the
// sheet is closed again before the error.
int sn_sprsheet_init(lua_State* l) {
    if (sprsheet_open_unloaded(luaL_checkstring(l, 1))) {
        if (!video_is_open())
            sprsheet_close();
        sorna_video_require(l);
        sprsheet_preload();
    }
    return 0;
}

int sn_sprsheet_close(lua_State*) {
    sprsheet_close();
    return 0;
}

int sn_sprsheet_get_handle(lua_State* l) {
    SprHandle h = sprsheet_get_handle(luaL_checkstring(l, 1));
    if (h > INDEX_BITS)
        return luaL_error(l, "sprsheet.get_handle: the sheet has more than %u images", INDEX_BITS);
    sorna_push_handle(l, SPR_MT, _sheet_tag() | h);
    return 1;
}

int sn_sprsheet_get(lua_State* l) {
    Spr spr = _check_spr(l, 1, "sprsheet.get");
    TexHandle tex;
    RectF src;
    sprsheet_get_h(_loading(l, spr, false), &tex, &src);
    sorna_tex_push_borrowed(l, tex);
    sorna_rect_push(l, src.left, src.top, src.right, src.bottom);
    return 2;
}

int sn_sprsheet_get_anim(lua_State* l) {
    Spr spr = _check_spr(l, 1, "sprsheet.get_anim");
    uint32_t frame = static_cast<uint32_t>(luaL_checkinteger(l, 2));
    TexHandle tex;
    RectF rect;
    sprsheet_get_anim_h(_loading(l, spr, true), frame, &tex, &rect);
    sorna_tex_push_borrowed(l, tex);
    sorna_rect_push(l, rect.left, rect.top, rect.right, rect.bottom);
    return 2;
}

int sn_sprsheet_anim_frames(lua_State* l) {
    Spr spr = _check_spr(l, 1, "sprsheet.anim_frames");
    lua_pushinteger(l, sprsheet_get_anim_frames_h(_handle(spr)));
    return 1;
}

int sn_sprsheet_draw(lua_State* l) {
    const char* fname = "sprsheet.draw";
    sorna_argcheck(l, lua_gettop(l) == 3 || lua_gettop(l) == 4, SORNA_BADARGS, fname);
    Spr spr = _check_spr(l, 1, fname);
    uint32_t layer = _layer(l, 2);
    SornaPlacement p = _at(l, 3, fname);
    if (p.has_options)
        _draw_xy(_loading(l, spr, false), false, 0, layer, false, p);
    else
        spr_draw_h(_loading(l, spr, false), layer, p.dest, p.tint);
    return 0;
}

int sn_sprsheet_draw_anim(lua_State* l) {
    const char* fname = "sprsheet.draw_anim";
    sorna_argcheck(l, lua_gettop(l) == 4 || lua_gettop(l) == 5, SORNA_BADARGS, fname);
    Spr spr = _check_spr(l, 1, fname);
    uint32_t frame = static_cast<uint32_t>(luaL_checkinteger(l, 2));
    uint32_t layer = _layer(l, 3);
    SornaPlacement p = _at(l, 4, fname);
    if (p.has_options)
        _draw_xy(_loading(l, spr, true), true, frame, layer, false, p);
    else
        spr_draw_anim_h(_loading(l, spr, true), frame, layer, p.dest, p.tint);
    return 0;
}

int sn_sprsheet_draw_centered(lua_State* l) {
    const char* fname = "sprsheet.draw_centered";
    sorna_argcheck(l, lua_gettop(l) >= 3 && lua_gettop(l) <= 6, SORNA_BADARGS, fname);
    Spr spr = _check_spr(l, 1, fname);
    uint32_t layer = _layer(l, 2);
    SornaPlacement p = _centered(l, 3, fname);
    if (p.has_options)
        _draw_xy(_loading(l, spr, false), false, 0, layer, true, p);
    else
        spr_draw_cntr_h(_loading(l, spr, false), layer, p.pos, p.rotation, p.scale, p.tint);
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
    sorna_argcheck(l, lua_gettop(l) >= 4 && lua_gettop(l) <= 7, SORNA_BADARGS, fname);
    Spr spr = _check_spr(l, 1, fname);
    uint32_t frame = static_cast<uint32_t>(luaL_checkinteger(l, 2));
    uint32_t layer = _layer(l, 3);
    SornaPlacement p = _centered(l, 4, fname);
    if (p.has_options)
        _draw_xy(_loading(l, spr, true), true, frame, layer, true, p);
    else
        spr_draw_anim_cntr_h(_loading(l, spr, true), frame, layer, p.pos, p.rotation, p.scale, p.tint);
    return 0;
}

extern "C" int sorna_open_sprsheet(lua_State* l) {
    sorna_new_handle_mt(l, SPR_MT);
    sorna_register_table(l, "sprsheet", sprsheet_funcs);
    return 0;
}
