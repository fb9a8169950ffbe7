// Binds textures, fonts, the window and drawing on layers to the script tables tex, font and
// video. A binding checks its arguments, raises a Lua error on a bad one, and then passes plain
// values to the engine. Handles carry a serial, so one whose object is gone is detected when it is
// next used. Most image and text calls gather their leading arguments in _rect_args or _text_args,
// which leave the variable tail to sorna_video_check_placement. State kept between calls is the
// video_initialized flag and one transform matrix per layer.
#define MEM_FILE "src\\sorna\\sn_video"

#include "sorna/sn_video.h"

#include <cstring>

#include "font_bake.h"
#include "gfx_utils.h"
#include "sorna/sn_color.h"
#include "sorna/sn_rect.h"
#include "sorna/sn_shapes.h"
#include "sorna/sn_vec2.h"
#include "sys_misc_sdl.h"

namespace {

// Creating the metatable, pushing a handle and checking one all go by these names, so each kind of
// handle must use its own name throughout.
constexpr const char* TEX_MT = "_TexHandle.mt";
constexpr const char* FONT_MT = "_FontHandle.mt";

// Defaults for an omitted colour: white for images, segments and the clear colour, black for text.
constexpr Color WHITE = 0xFFFFFFFFu;
constexpr Color BLACK = 0xFF000000u;

// Set by the init bindings and cleared by video.close, to refuse a second init or a close without
// one. It does not follow a window opened from C code, which is why sorna_video_require asks the
// engine instead.
bool video_initialized;
// Sprite sheets and the GUI's default style hand out their textures (the
// style its font too) without a reference of the script's own: such a
// handle carries this bit, and tex.free and font.free refuse it.
constexpr uint32_t BORROWED = 0x40000000u;
// What the slot of a (possibly borrowed) handle holds now; textures and
// fonts are serial handles, so one whose object is gone is a freed handle:
// a closed sheet's texture, a texture of a closed window, a replaced style.
uint32_t _tex_serial_of(uint32_t handle) { return tex_serial(handle & ~BORROWED); }
uint32_t _font_serial_of(uint32_t handle) { return font_serial(handle & ~BORROWED); }

// The serial is taken at the moment of pushing. Later checks pass the same _tex_serial_of, so a
// slot that has since been emptied or reused no longer matches the handle.
void _tex_push(lua_State* l, uint32_t handle) {
    sorna_push_serial_handle(l, TEX_MT, handle, _tex_serial_of(handle));
}

void _font_push(lua_State* l, uint32_t handle) {
    sorna_push_serial_handle(l, FONT_MT, handle, _font_serial_of(handle));
}

// The video layer keeps a pointer to a layer's transform while it is set.
float sn_transforms[VIDEO_LAYERS][6];

// lua_tonumber gives 0 for a value that is not a number, so callers test the type first wherever
// that must be an error.
float _number(lua_State* l, int index) { return static_cast<float>(lua_tonumber(l, index)); }

// A destination: a point (drawn at natural size) or, when allowed, a rect.
bool _read_dest(lua_State* l, int index, bool rect_allowed, RectF* out) {
    // The rect is tried first. Where rects are not allowed, a table of four entries fails the vec2
    // read below as well and is refused.
    if (rect_allowed && sorna_rect_read(l, index, out))
        return true;
    Vector2 p;
    if (!sorna_vec2_read(l, index, &p))
        return false;
    *out = RectF{p.x, p.y, 0.0f, 0.0f};
    return true;
}

// The options table of an image draw: every key must be one of these, so a
// misspelt option is an error rather than silently ignored.
void _read_options(lua_State* l, int index, SornaPlacement* p, const char* fname) {
    // Callers test has_options before has_rotation. Both are set even for an empty table, which
    // then draws with rotation 0 and scales of 1.
    p->has_options = true;
    p->has_rotation = true;
    lua_pushnil(l);
    // The index has to be an absolute one, because the key and value pushed during the walk would
    // shift a negative index.
    while (lua_next(l, index)) {
        // lua_tostring would turn a numeric key into a string in place and confuse lua_next, so it
        // is called on string keys only. Any other key becomes "" and ends as an unknown option.
        const char* key = lua_type(l, -2) == LUA_TSTRING ? lua_tostring(l, -2) : "";
        float* number = strcmp(key, "rotation") == 0  ? &p->rotation
                        : strcmp(key, "scale_x") == 0 ? &p->scale_x
                        : strcmp(key, "scale_y") == 0 ? &p->scale_y
                        : strcmp(key, "scale") == 0   ? &p->scale
                                                      : nullptr;
        if (number) {
            if (!sorna_is_number(l, -1))
                luaL_error(l, "%s: option '%s' must be a number", fname, key);
            *number = _number(l, -1);
        } else if (strcmp(key, "tint") == 0) {
            if (!sorna_color_read(l, -1, &p->tint))
                luaL_error(l, "%s: option 'tint' must be a colour", fname);
        } else {
            luaL_error(l, "%s: unknown drawing option '%s'", fname, key);
        }
        // Drops the value but leaves the key, which lua_next needs to find the next pair.
        lua_pop(l, 1);
    }
    // scale sets both axes; scale_x and scale_y, where given, win.
    lua_getfield(l, index, "scale_x");
    bool has_x = !lua_isnil(l, -1);
    lua_getfield(l, index, "scale_y");
    bool has_y = !lua_isnil(l, -1);
    lua_pop(l, 2);
    // Presence is tested, not the value, because 1 may be given on purpose. {scale = 2, scale_x =
    // -1} gives -1 across and 2 down, while {scale = 2} gives 2 for both.
    if (!has_x)
        p->scale_x = p->scale;
    if (!has_y)
        p->scale_y = p->scale;
}

// Window sizes: whole numbers the window system can take; fractions are
// truncated.
uint32_t _check_size(lua_State* l, int index, const char* fname) {
    // The range test is written as a negated "inside" so that NaN, which fails every comparison,
    // is refused too. It comes before the cast, where an out-of-range value would be undefined:
    // 1.9 becomes 1, while 0.5 and 2147483648 raise.
    lua_Number n = luaL_checknumber(l, index);
    // At least 1: a size of 0 would scale the pointer by a division by zero.
    if (!(n >= 1.0 && n < 2147483648.0))
        sorna_error(l, SORNA_BADARG, fname);
    return static_cast<uint32_t>(n);
}

// ---- tex ----

int sn_tex_load(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    // Comes before tex_load, so that a script without a window gets a Lua error instead of
    // reaching the loader.
    sorna_video_require(l);
    sorna_tex_push(l, tex_load(path));
    return 1;
}

int sn_tex_size(lua_State* l) {
    TexHandle tex = sorna_tex_check(l, 1, "tex.size");
    uint32_t w, h;
    tex_size(tex, &w, &h);
    sorna_vec2_push(l, w, h);
    return 1;
}

int sn_tex_free(lua_State* l) {
    // Liveness has to be read before sorna_take_handle marks the handle as freed. The ownership
    // test uses sorna_check_handle because sorna_tex_check strips the BORROWED bit it looks for.
    bool live = sorna_serial_handle_live(l, 1, TEX_MT, _tex_serial_of);
    if (live && (sorna_check_handle(l, 1, TEX_MT, "tex.free") & BORROWED))
        return luaL_error(l, "tex.free: the texture belongs to a sprite sheet or the GUI style");
    // A handle whose texture is gone already (its window closed) is marked
    // freed as well.
    TexHandle tex;
    // The take stands first in the condition so that it also runs for a dead handle. A live handle
    // that gets here has no BORROWED bit, so tex_free receives the engine's own handle value.
    if (sorna_take_handle(l, 1, TEX_MT, &tex) && live)
        tex_free(tex);
    return 0;
}

int sn_tex_scale(lua_State* l) {
    TexHandle tex = sorna_tex_check(l, 1, "tex.scale");
    tex_scale(tex, sorna_check_float(l, 2));
    return 0;
}

const luaL_Reg tex_fns[] = {
    {"load", sn_tex_load},
    {"size", sn_tex_size},
    {"free", sn_tex_free},
    {"scale", sn_tex_scale},
    {nullptr, nullptr},
};

// ---- font ----

int sn_font_load(lua_State* l) {
    // The count decides how the arguments are read, and an explicit nil counts: font.load(path,
    // nil) has two arguments and fails the string check.
    int n = lua_gettop(l);
    if (n < 1 || n > 3)
        return sorna_error(l, SORNA_NARGS, "font.load");
    const char* path = luaL_checkstring(l, 1);
    float scale = 1.0f;
    const char* prefix = nullptr;
    // With two arguments the second may be either the scale or the prefix, told apart by its type.
    // With three the order is fixed: scale, then prefix.
    if (n == 2) {
        if (sorna_is_number(l, 2))
            scale = _number(l, 2);
        else
            prefix = luaL_checkstring(l, 2);
    } else if (n == 3) {
        scale = sorna_check_float(l, 2);
        prefix = luaL_checkstring(l, 3);
    }
    sorna_video_require(l);
    sorna_font_push(l, font_load_exp(path, scale, prefix));
    return 1;
}

int sn_font_load_ttf(lua_State* l) {
    const char* fname = "font.load_ttf";
    sorna_check_nargs(l, 2, 3, fname);
    const char* path = luaL_checkstring(l, 1);
    lua_Integer size = luaL_checkinteger(l, 2);
    // Checked on the signed Lua integer, since a negative size would turn into a huge one in the
    // cast to uint32_t.
    sorna_argcheck(l, size >= 1 && size <= FONT_BAKE_MAX_PIXEL_SIZE, SORNA_BADARG, fname);
    // An omitted or nil character list is passed on as a null pointer.
    const char* chars = lua_isnoneornil(l, 3) ? nullptr : luaL_checkstring(l, 3);
    sorna_video_require(l);
    sorna_font_push(l, font_load_ttf(path, static_cast<uint32_t>(size), chars));
    return 1;
}

int sn_font_size(lua_State* l) {
    FontHandle font = sorna_font_check(l, 1, "font.size");
    const char* text = luaL_checkstring(l, 2);
    lua_pushnumber(l, font_width(font, text));
    lua_pushnumber(l, font_height(font));
    return 2;
}

int sn_font_rect(lua_State* l) {
    const char* fname = "font.rect";
    int n = lua_gettop(l);
    if (n != 3 && n != 4)
        return sorna_error(l, SORNA_NARGS, fname);
    FontHandle font = sorna_font_check(l, 1, fname);
    const char* text = luaL_checkstring(l, 2);
    // Any value with numeric fields x and y: a vec2 or a plain table.
    int type = lua_type(l, 3);
    // Tested before the fields are fetched, because indexing a nil or a number would raise Lua's
    // own error and not this function's. Userdata is let through so that its __index can supply x
    // and y.
    if (type != LUA_TTABLE && type != LUA_TUSERDATA)
        return sorna_error(l, SORNA_BADARG, fname);
    lua_getfield(l, 3, "x");
    lua_getfield(l, 3, "y");
    if (!sorna_is_number(l, -2) || !sorna_is_number(l, -1))
        return sorna_error(l, SORNA_BADARG, fname);
    // x was pushed first and so lies at -2, below y at -1. Both are copied out before the pop.
    Vector2 center = {_number(l, -2), _number(l, -1)};
    lua_pop(l, 2);
    float scale = n == 4 ? sorna_check_float(l, 4) : 1.0f;
    RectF r;
    font_rect_ex(&r, font, text, &center, scale);
    sorna_rect_push(l, r.left, r.top, r.right, r.bottom);
    return 1;
}

int sn_font_free(lua_State* l) {
    // Follows the same steps as tex.free: read liveness, refuse a borrowed font, then mark the
    // handle freed and release the font if it was still live.
    bool live = sorna_serial_handle_live(l, 1, FONT_MT, _font_serial_of);
    if (live && (sorna_check_handle(l, 1, FONT_MT, "font.free") & BORROWED))
        return luaL_error(l, "font.free: the font belongs to the GUI style");
    FontHandle font;
    if (sorna_take_handle(l, 1, FONT_MT, &font) && live)
        font_free(font);
    return 0;
}

const luaL_Reg font_fns[] = {
    {"load", sn_font_load},
    {"load_ttf", sn_font_load_ttf},
    {"size", sn_font_size},
    {"rect", sn_font_rect},
    {"free", sn_font_free},
    {nullptr, nullptr},
};

// ---- video: window and frame ----

int sn_video_native_resolution(lua_State* l) {
    uint32_t w, h;
    video_get_native_resolution(&w, &h);
    lua_pushinteger(l, w);
    lua_pushinteger(l, h);
    return 2;
}

int sn_video_init(lua_State* l) {
    const char* fname = "video.init";
    if (video_initialized)
        return luaL_error(l, "video already initialized");
    lua_Integer w = luaL_checkinteger(l, 1);
    lua_Integer h = luaL_checkinteger(l, 2);
    const char* name = luaL_checkstring(l, 3);
    // Tested before the casts, so zero and negative sizes never reach the engine as unsigned
    // numbers.
    if (w < 1 || w > INT32_MAX || h < 1 || h > INT32_MAX)
        return sorna_error(l, SORNA_BADARG, fname);
    video_init(static_cast<uint32_t>(w), static_cast<uint32_t>(h), name);
    video_initialized = true;
    return 0;
}

using InitEx = void (*)(uint32_t, uint32_t, uint32_t, uint32_t, const char*, bool);

// Shared body of init_ex and init_exr, which differ in the engine function passed as `init`.
// Arguments are checked before that call, so a bad one leaves video_initialized false and the
// script can try again.
int _init_ex(lua_State* l, InitEx init, const char* fname) {
    if (video_initialized)
        return luaL_error(l, "video already initialized");
    uint32_t w = _check_size(l, 1, fname);
    uint32_t h = _check_size(l, 2, fname);
    uint32_t vw = _check_size(l, 3, fname);
    uint32_t vh = _check_size(l, 4, fname);
    const char* name = luaL_checkstring(l, 5);
    // Lua truth applies: a missing argument, nil or false means windowed, while any other value, 0
    // included, means fullscreen.
    bool fullscreen = lua_toboolean(l, 6);
    init(w, h, vw, vh, name, fullscreen);
    video_initialized = true;
    return 0;
}

int sn_video_init_ex(lua_State* l) { return _init_ex(l, video_init_ex, "video.init_ex"); }

int sn_video_init_exr(lua_State* l) { return _init_ex(l, video_init_exr, "video.init_exr"); }

int sn_video_close(lua_State* l) {
    if (!video_initialized)
        return luaL_error(l, "video not initialized");
    // Handles the script still holds to the window's textures are not visited here. Their serials
    // stop matching, so later checks see them as freed.
    video_close();
    video_initialized = false;
    return 0;
}

int sn_video_clear_color(lua_State* l) {
    Color c;
    // An argument that is no colour is not an error here: a missing or unreadable one clears to
    // white.
    if (!sorna_color_read(l, 1, &c))
        c = WHITE;
    video_clear_color(c);
    return 0;
}

int sn_video_present(lua_State* l) {
    // Runs before the frame is presented, and its result is what the script gets back, so a main
    // loop can use video.present() as its condition.
    bool running = system_update();
    video_present();
    lua_pushboolean(l, running);
    return 1;
}

int sn_video_set_blendmode(lua_State* l) {
    // `names` and `modes` are parallel: the position of the matched name picks the mode, so an
    // entry added to one needs its partner at the same place in the other.
    static const char* const names[] = {"add", "multiply", "normal", nullptr};
    static const BlendMode modes[] = {BM_ADD, BM_MULTIPLY, BM_NORMAL};
    uint32_t layer = sorna_video_check_layer(l, 1, "video.set_blendmode");
    video_set_blendmode(layer, modes[sorna_check_option(l, 2, names, "unrecognised blending mode")]);
    return 0;
}

int sn_video_set_fullscreen(lua_State* l) {
    // lua_toboolean reads a missing argument as false, so without this check a bare
    // video.set_fullscreen() would silently leave fullscreen. An explicit nil passes and means
    // false.
    luaL_checkany(l, 1);
    sorna_video_require(l);
    lua_pushboolean(l, video_set_fullscreen(lua_toboolean(l, 1)));
    return 1;
}

int sn_video_is_fullscreen(lua_State* l) {
    lua_pushboolean(l, video_is_fullscreen());
    return 1;
}

int sn_video_set_transform(lua_State* l) {
    uint32_t layer = sorna_video_check_layer(l, 1, "video.set_transform");
    // Any value that is not a table, a missing one included, removes the layer's transform.
    if (!lua_istable(l, 2)) {
        video_set_transform(layer, nullptr);
        return 0;
    }
    // Read whole before the layer's matrix changes: a bad element leaves
    // the transform in use as it was.
    float m[6];
    for (int i = 0; i < 6; ++i) {
        lua_rawgeti(l, 2, i + 1);
        // Numeric strings count, as for every other number argument.
        if (!lua_isnumber(l, -1))
            return luaL_argerror(l, 2, "table of six numbers expected");
        m[i] = _number(l, -1);
        lua_pop(l, 1);
    }
    // The engine is given the address of the layer's row in sn_transforms, not of `m`, which is
    // gone when this function returns. With one row per layer, setting one layer leaves the
    // matrices of the others alone.
    memcpy(sn_transforms[layer], m, sizeof(m));
    video_set_transform(layer, sn_transforms[layer]);
    return 0;
}

// ---- video: drawing ----

// texture and layer at 1-2, then the placement from 3 on.
struct RectArgs {
    TexHandle tex;
    uint32_t layer;
    SornaPlacement at;
};

// The count is checked before the placement is read, so there is at least a destination at
// argument 3. max_args has to match the form: draw_rect's 6 are texture, layer, source,
// destination, rotation and colour, and the scale makes it 7 for draw_rect_centered.
RectArgs _rect_args(lua_State* l, int max_args, int form, const char* fname) {
    RectArgs a;
    a.tex = sorna_tex_check(l, 1, fname);
    a.layer = sorna_video_check_layer(l, 2, fname);
    sorna_check_nargs(l, 3, max_args, fname);
    a.at = sorna_video_check_placement(l, 3, SORNA_PLACE_SOURCE | form, WHITE, SORNA_BADARG, fname);
    return a;
}

int sn_video_draw_rect(lua_State* l) {
    RectArgs a = _rect_args(l, 6, SORNA_PLACE_RECT | SORNA_PLACE_ROTATION | SORNA_PLACE_OPTIONS, "video.draw_rect");
    // Points into the local `a`, so it is valid for this call only. A null source stands for no
    // source rect given, and has_source must decide that, since `source` may be filled without it.
    const RectF* src = a.at.has_source ? &a.at.source : nullptr;
    if (a.at.has_options)
        gfx_draw_textured_rect_xy(a.tex, a.layer, src, &a.at.dest, a.at.rotation, a.at.scale_x, a.at.scale_y,
                                  a.at.tint);
    else if (a.at.has_rotation)
        video_draw_rect_rotated(a.tex, a.layer, src, &a.at.dest, a.at.rotation, a.at.tint);
    else
        video_draw_rect(a.tex, a.layer, src, &a.at.dest, a.at.tint);
    return 0;
}

int sn_video_draw_rect_centered(lua_State* l) {
    RectArgs a = _rect_args(l, 7, SORNA_PLACE_ROTATION | SORNA_PLACE_SCALE | SORNA_PLACE_OPTIONS,
                            "video.draw_rect_centered");
    // Options may scale the axes differently, which the single scale of the plain call below
    // cannot express. The destination is therefore built here from the unscaled source size, and
    // the scales go to the draw separately.
    if (a.at.has_options) {
        RectF src = gfx_source_or_whole(a.tex, a.at.has_source ? &a.at.source : nullptr);
        RectF dest = gfx_centered_dest(&a.at.pos, src.right - src.left, src.bottom - src.top);
        gfx_draw_textured_rect_xy(a.tex, a.layer, &src, &dest, a.at.rotation, a.at.scale_x, a.at.scale_y,
                                  a.at.tint);
        return 0;
    }
    gfx_draw_textured_rect(a.tex, a.layer, a.at.has_source ? &a.at.source : nullptr, &a.at.pos, a.at.rotation,
                           a.at.scale, a.at.tint);
    return 0;
}

int sn_video_draw_seg(lua_State* l) {
    const char* fname = "video.draw_seg";
    uint32_t layer = sorna_video_check_layer(l, 1, fname);
    int n = sorna_check_nargs(l, 3, 4, fname);
    Vector2 a, b;
    Color color = WHITE;
    // The operands run left to right. With three arguments, n == 3 skips the colour read and the
    // segment stays white.
    sorna_argcheck(l,
                   sorna_vec2_read(l, 2, &a) && sorna_vec2_read(l, 3, &b) &&
                       (n == 3 || sorna_color_read(l, 4, &color)),
                   SORNA_BADARG, fname);
    video_draw_line(layer, &a, &b, color);
    return 0;
}

// font, layer and text at 1-3, then the placement of the text from 4 on.
struct TextArgs {
    FontHandle font;
    uint32_t layer;
    const char* text;
    SornaPlacement at;
};

// The lower limit is 4 arguments (font, layer, text, position), or 5 for a form with a rotation.
TextArgs _text_args(lua_State* l, int max_args, int form, const char* fname) {
    TextArgs a;
    a.font = sorna_font_check(l, 1, fname);
    a.layer = sorna_video_check_layer(l, 2, fname);
    sorna_check_nargs(l, form & SORNA_PLACE_ROTATION ? 5 : 4, max_args, fname);
    // The string belongs to Lua and stays valid while it is on the stack, which covers the draw
    // call but no longer. A number is accepted and turned into its text.
    a.text = luaL_checkstring(l, 3);
    a.at = sorna_video_check_placement(l, 4, form, BLACK, SORNA_BADARG, fname);
    return a;
}

int sn_video_draw_text(lua_State* l) {
    TextArgs a = _text_args(l, 5, 0, "video.draw_text");
    font_draw(a.font, a.text, a.layer, &a.at.pos, a.at.tint);
    return 0;
}

int sn_video_draw_text_centered(lua_State* l) {
    TextArgs a = _text_args(l, 6, SORNA_PLACE_SCALE, "video.draw_text_centered");
    font_draw_ex(a.font, a.text, a.layer, &a.at.pos, a.at.scale, a.at.tint);
    return 0;
}

int sn_video_draw_text_rotated(lua_State* l) {
    const char* fname = "video.draw_text_rotated";
    TextArgs a = _text_args(l, 7, SORNA_PLACE_ROTATION | SORNA_PLACE_SCALE, fname);
    // The count alone cannot prove a rotation was given: a font, layer, text, position and colour
    // also make five arguments. That call leaves has_rotation false and is refused here.
    sorna_argcheck(l, a.at.has_rotation, SORNA_BADARG, fname);
    font_draw_rot(a.font, a.text, a.layer, &a.at.pos, a.at.scale, a.at.rotation, a.at.tint);
    return 0;
}

const luaL_Reg video_fns[] = {
    {"native_resolution", sn_video_native_resolution},
    {"init", sn_video_init},
    {"init_ex", sn_video_init_ex},
    {"init_exr", sn_video_init_exr},
    {"close", sn_video_close},
    {"clear_color", sn_video_clear_color},
    {"present", sn_video_present},
    {"draw_rect", sn_video_draw_rect},
    {"draw_rect_centered", sn_video_draw_rect_centered},
    {"draw_seg", sn_video_draw_seg},
    {"draw_text", sn_video_draw_text},
    {"draw_text_centered", sn_video_draw_text_centered},
    {"draw_text_rotated", sn_video_draw_text_rotated},
    {"set_blendmode", sn_video_set_blendmode},
    {"set_transform", sn_video_set_transform},
    {"set_fullscreen", sn_video_set_fullscreen},
    {"is_fullscreen", sn_video_is_fullscreen},
    {nullptr, nullptr},
};

}  // namespace

extern "C" void sorna_tex_push(lua_State* l, TexHandle tex) { _tex_push(l, tex); }

// The bit travels inside the script's handle value. The check functions remove it before the
// engine sees the handle, and the free functions look for it.
extern "C" void sorna_tex_push_borrowed(lua_State* l, TexHandle tex) { _tex_push(l, tex | BORROWED); }

// Returns the engine's plain handle, so callers need not know whether it was borrowed.
extern "C" TexHandle sorna_tex_check(lua_State* l, int index, const char* fname) {
    return sorna_check_serial_handle(l, index, TEX_MT, fname, _tex_serial_of) & ~BORROWED;
}

extern "C" void sorna_video_require(lua_State* l) {
    // The engine's own state: C code may have opened the window.
    if (!video_is_open())
        luaL_error(l, "video not initialized");
}

extern "C" void sorna_font_push(lua_State* l, FontHandle font) { _font_push(l, font); }

extern "C" void sorna_font_push_borrowed(lua_State* l, FontHandle font) { _font_push(l, font | BORROWED); }

extern "C" FontHandle sorna_font_check(lua_State* l, int index, const char* fname) {
    return sorna_check_serial_handle(l, index, FONT_MT, fname, _font_serial_of) & ~BORROWED;
}

extern "C" uint32_t sorna_video_check_layer(lua_State* l, int index, const char* fname) {
    // Kept signed until the range is checked, so that -1 is refused and not wrapped into a large
    // layer number.
    lua_Integer layer = luaL_checkinteger(l, index);
    sorna_argcheck(l, layer >= 0 && layer < VIDEO_LAYERS, SORNA_BADARG, fname);
    return static_cast<uint32_t>(layer);
}

// Walks the arguments with `i`, from `first` to the last one, n. For draw_rect(tex, 0, src, dest,
// 0.5, tint), first is 3 and n is 6: source and destination take 3 and 4, the loop reads 0.5 at 5
// as the rotation, and the colour is taken at 6.
extern "C" SornaPlacement sorna_video_check_placement(lua_State* l, int first, int form, Color default_tint,
                                                      SornaArgError error, const char* fname) {
    SornaPlacement p = {};
    p.scale = 1.0f;
    p.tint = default_tint;
    int n = lua_gettop(l);
    bool rect_dest = form & SORNA_PLACE_RECT;
    int i = first;
    // A rect counts as the source only when a destination follows it. In draw_rect(tex, 0, dest,
    // 0.5) the rect reads as a source first, but 0.5 is no destination, so the same rect is read
    // again as the destination. p.source has been written by then, hence the separate has_source.
    if ((form & SORNA_PLACE_SOURCE) && i < n && sorna_rect_read(l, i, &p.source) &&
        _read_dest(l, i + 1, rect_dest, &p.dest)) {
        p.has_source = true;
        i += 2;
    } else {
        sorna_argcheck(l, _read_dest(l, i, rect_dest, &p.dest), error, fname);
        i += 1;
    }
    // For a rect destination this is its left top corner, for a point the point itself.
    p.pos = Vector2{p.dest.left, p.dest.top};
    // Stay at 1 when the scale is given as a plain number: that one goes to `scale`, which callers
    // without an options table use.
    p.scale_x = p.scale_y = 1.0f;
    // A colour is a table too, so it is tried first. Otherwise a plain tint would be taken for
    // options and rejected for its keys.
    if ((form & SORNA_PLACE_OPTIONS) && i == n && lua_istable(l, i) && !sorna_color_read(l, i, &p.tint)) {
        _read_options(l, i, &p, fname);
        return p;
    }

    // The numbers the form allows, in order, then at most one colour.
    float* slots[2];
    // Slots fill in order, so a single number is the rotation where the form allows one, and a
    // scale then needs a rotation before it. In a form with scale alone, the first number is the
    // scale.
    int n_slots = 0;
    if (form & SORNA_PLACE_ROTATION)
        slots[n_slots++] = &p.rotation;
    if (form & SORNA_PLACE_SCALE)
        slots[n_slots++] = &p.scale;
    // Also keeps the loop inside `slots`: with at most n_slots + 1 arguments left, no more than
    // n_slots of them come before the last. With two slots, rotation, scale and colour fit and a
    // fourth argument raises.
    sorna_argcheck(l, n - i + 1 <= n_slots + 1, error, fname);
    int used = 0;
    for (; i < n; ++i, ++used) {
        if (form & SORNA_PLACE_CHECKED_NUMBERS)
            *slots[used] = sorna_check_float(l, i);
        else {
            sorna_argcheck(l, sorna_is_number(l, i), error, fname);
            *slots[used] = _number(l, i);
        }
    }
    // The last argument may be a number or the colour. Once the slots are full a number is no
    // longer accepted, so it fails the colour read and raises.
    if (i == n) {
        if (sorna_is_number(l, i) && used < n_slots)
            *slots[used++] = _number(l, i);
        else
            sorna_argcheck(l, sorna_color_read(l, i, &p.tint), error, fname);
    }
    // Rotation takes the first slot whenever the form has it, so one number used means it was
    // given. An explicit 0 counts as well.
    p.has_rotation = (form & SORNA_PLACE_ROTATION) && used > 0;
    return p;
}

extern "C" int sorna_open_tex(lua_State* l) {
    // The metatable is made before the table is registered, so it exists by the time a script can
    // call tex.load and have a handle pushed.
    sorna_new_handle_mt(l, TEX_MT);
    sorna_register_table(l, "tex", tex_fns);
    return 0;
}

extern "C" int sorna_open_font(lua_State* l) {
    sorna_new_handle_mt(l, FONT_MT);
    sorna_register_table(l, "font", font_fns);
    return 0;
}

// Makes no metatable, because the handles that the drawing calls take belong to tex and font,
// which are opened earlier.
extern "C" int sorna_open_video(lua_State* l) {
    sorna_register_table(l, "video", video_fns);
    sorna_open_shapes(l);
    return 0;
}
