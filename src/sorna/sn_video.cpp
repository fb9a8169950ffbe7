#define MEM_FILE "src\\sorna\\sn_video"

#include "sorna/sn_video.h"

#include <cstring>

#include "gfx_utils.h"
#include "sorna/sn_utils.h"
#include "sys_misc_sdl.h"

namespace {

constexpr const char* TEX_MT = "_TexHandle.mt";
constexpr const char* FONT_MT = "_FontHandle.mt";
// Written into a handle's block by tex.free / font.free. The engine hands
// freed slots out again, so a stale number could otherwise free or draw
// another script's texture or font.
constexpr uint32_t FREED = 0xFFFFFFFFu;

constexpr Color WHITE = 0xFFFFFFFFu;
constexpr Color BLACK = 0xFF000000u;

bool video_initialized;
// The video layer keeps a pointer to a layer's transform while it is set.
float sn_transforms[VIDEO_LAYERS][6];

uint32_t* _handle_block(lua_State* l, int index, const char* mt) {
    return static_cast<uint32_t*>(luaL_checkudata(l, index, mt));
}

uint32_t _check_live(lua_State* l, int index, const char* mt, const char* fname) {
    uint32_t handle;
    memcpy(&handle, _handle_block(l, index, mt), sizeof(handle));
    if (handle == FREED)
        luaL_error(l, "freed handle passed to %s", fname);
    return handle;
}

// Marks the handle freed; false when it already was.
bool _take(lua_State* l, int index, const char* mt, uint32_t* handle) {
    uint32_t* block = _handle_block(l, index, mt);
    memcpy(handle, block, sizeof(*handle));
    if (*handle == FREED)
        return false;
    const uint32_t freed = FREED;
    memcpy(block, &freed, sizeof(freed));
    return true;
}

bool _is_number(lua_State* l, int index) { return lua_type(l, index) == LUA_TNUMBER; }

float _number(lua_State* l, int index) { return static_cast<float>(lua_tonumber(l, index)); }

uint32_t _check_layer(lua_State* l, int index, const char* fname) {
    lua_Integer layer = luaL_checkinteger(l, index);
    if (layer < 0 || layer >= VIDEO_LAYERS)
        sorna_error_badarg(l, fname);
    return static_cast<uint32_t>(layer);
}

// A vec2 (drawn at the texture's natural size) or a rect.
bool _dest(lua_State* l, int index, RectF* out) {
    if (_check_rect(l, index, out))
        return true;
    Vector2 p;
    if (!_check_vec2(l, index, &p))
        return false;
    *out = RectF{p.x, p.y, 0.0f, 0.0f};
    return true;
}

// Window sizes: whole numbers the window system can take; fractions are
// truncated.
uint32_t _check_size(lua_State* l, int index, const char* fname) {
    lua_Number n = luaL_checknumber(l, index);
    if (!(n >= 0.0 && n < 2147483648.0))
        sorna_error_badarg(l, fname);
    return static_cast<uint32_t>(n);
}

// ---- tex ----

int sn_tex_load(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    if (!video_initialized)
        return luaL_error(l, "video not initialized");
    _new_texhandle(l, tex_load(path));
    return 1;
}

int sn_tex_size(lua_State* l) {
    TexHandle tex = _check_texhandle(l, 1, "tex.size");
    uint32_t w, h;
    tex_size(tex, &w, &h);
    _new_vec2(l, w, h);
    return 1;
}

int sn_tex_free(lua_State* l) {
    TexHandle tex;
    if (_take(l, 1, TEX_MT, &tex))
        tex_free(tex);
    return 0;
}

int sn_tex_scale(lua_State* l) {
    TexHandle tex = _check_texhandle(l, 1, "tex.scale");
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
    int n = lua_gettop(l);
    if (n < 1 || n > 3)
        return sorna_error_nargs(l, "font.load");
    const char* path = luaL_checkstring(l, 1);
    float scale = 1.0f;
    const char* prefix = nullptr;
    if (n == 2) {
        if (_is_number(l, 2))
            scale = _number(l, 2);
        else
            prefix = luaL_checkstring(l, 2);
    } else if (n == 3) {
        scale = sorna_check_float(l, 2);
        prefix = luaL_checkstring(l, 3);
    }
    if (!video_initialized)
        return luaL_error(l, "video not initialized");
    _new_fonthandle(l, font_load_exp(path, scale, prefix));
    return 1;
}

int sn_font_size(lua_State* l) {
    FontHandle font = _check_fonthandle(l, 1, "font.size");
    const char* text = luaL_checkstring(l, 2);
    lua_pushnumber(l, font_width(font, text));
    lua_pushnumber(l, font_height(font));
    return 2;
}

int sn_font_rect(lua_State* l) {
    const char* fname = "font.rect";
    int n = lua_gettop(l);
    if (n != 3 && n != 4)
        return sorna_error_nargs(l, fname);
    FontHandle font = _check_fonthandle(l, 1, fname);
    const char* text = luaL_checkstring(l, 2);
    // Any value with numeric fields x and y: a vec2 or a plain table.
    int type = lua_type(l, 3);
    if (type != LUA_TTABLE && type != LUA_TUSERDATA)
        return sorna_error_badarg(l, fname);
    lua_getfield(l, 3, "x");
    lua_getfield(l, 3, "y");
    if (!_is_number(l, -2) || !_is_number(l, -1))
        return sorna_error_badarg(l, fname);
    Vector2 center = {_number(l, -2), _number(l, -1)};
    lua_pop(l, 2);
    float scale = n == 4 ? sorna_check_float(l, 4) : 1.0f;
    RectF r;
    font_rect_ex(&r, font, text, &center, scale);
    _new_rect(l, r.left, r.top, r.right, r.bottom);
    return 1;
}

int sn_font_free(lua_State* l) {
    FontHandle font;
    if (_take(l, 1, FONT_MT, &font))
        font_free(font);
    return 0;
}

const luaL_Reg font_fns[] = {
    {"load", sn_font_load},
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
    if (w < 0 || w > INT32_MAX || h < 0 || h > INT32_MAX)
        return sorna_error_badarg(l, fname);
    video_init(static_cast<uint32_t>(w), static_cast<uint32_t>(h), name);
    video_initialized = true;
    return 0;
}

using InitEx = void (*)(uint32_t, uint32_t, uint32_t, uint32_t, const char*, bool);

int _init_ex(lua_State* l, InitEx init, const char* fname) {
    if (video_initialized)
        return luaL_error(l, "video already initialized");
    uint32_t w = _check_size(l, 1, fname);
    uint32_t h = _check_size(l, 2, fname);
    uint32_t vw = _check_size(l, 3, fname);
    uint32_t vh = _check_size(l, 4, fname);
    const char* name = luaL_checkstring(l, 5);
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
    video_close();
    video_initialized = false;
    return 0;
}

int sn_video_clear_color(lua_State* l) {
    Color c;
    if (!_check_color(l, 1, &c))
        c = WHITE;
    video_clear_color(c);
    return 0;
}

int sn_video_present(lua_State* l) {
    bool running = system_update();
    video_present();
    lua_pushboolean(l, running);
    return 1;
}

int sn_video_set_blendmode(lua_State* l) {
    uint32_t layer = _check_layer(l, 1, "video.set_blendmode");
    size_t len;
    const char* mode = luaL_checklstring(l, 2, &len);
    auto is = [&](const char* name) { return len == strlen(name) && memcmp(mode, name, len) == 0; };
    if (is("add"))
        video_set_blendmode(layer, BM_ADD);
    else if (is("multiply"))
        video_set_blendmode(layer, BM_MULTIPLY);
    else if (is("normal"))
        video_set_blendmode(layer, BM_NORMAL);
    else
        return luaL_error(l, "unrecognised blending mode");
    return 0;
}

int sn_video_set_transform(lua_State* l) {
    uint32_t layer = _check_layer(l, 1, "video.set_transform");
    if (!lua_istable(l, 2)) {
        video_set_transform(layer, nullptr);
        return 0;
    }
    // Read whole before the layer's matrix changes: a bad element leaves
    // the transform in use as it was.
    float m[6];
    for (int i = 0; i < 6; ++i) {
        lua_rawgeti(l, 2, i + 1);
        if (!_is_number(l, -1))
            return luaL_argerror(l, 2, "table of six numbers expected");
        m[i] = _number(l, -1);
        lua_pop(l, 1);
    }
    memcpy(sn_transforms[layer], m, sizeof(m));
    video_set_transform(layer, sn_transforms[layer]);
    return 0;
}

// ---- video: drawing ----

int sn_video_draw_rect(lua_State* l) {
    const char* fname = "video.draw_rect";
    TexHandle tex = _check_texhandle(l, 1, fname);
    uint32_t layer = _check_layer(l, 2, fname);
    RectF source, dest;
    bool has_source = false, rotated = false;
    float rotation = 0.0f;
    Color tint = WHITE;
    switch (lua_gettop(l)) {
    case 3:
        if (!_dest(l, 3, &dest))
            return sorna_error_badarg(l, fname);
        break;
    case 4:
        if (_is_number(l, 4)) {
            if (!_dest(l, 3, &dest))
                return sorna_error_badarg(l, fname);
            rotation = _number(l, 4);
            rotated = true;
        } else if (_check_rect(l, 3, &source) && _dest(l, 4, &dest)) {
            has_source = true;
        } else if (!_dest(l, 3, &dest) || !_check_color(l, 4, &tint)) {
            return sorna_error_badarg(l, fname);
        }
        break;
    case 5:
        if (_is_number(l, 4) && _check_color(l, 5, &tint)) {
            if (!_dest(l, 3, &dest))
                return sorna_error_badarg(l, fname);
            rotation = _number(l, 4);
            rotated = true;
            break;
        }
        if (!_check_rect(l, 3, &source) || !_dest(l, 4, &dest))
            return sorna_error_badarg(l, fname);
        has_source = true;
        if (_is_number(l, 5)) {
            rotation = _number(l, 5);
            rotated = true;
        } else if (!_check_color(l, 5, &tint)) {
            return sorna_error_badarg(l, fname);
        }
        break;
    case 6:
        if (!_check_rect(l, 3, &source) || !_dest(l, 4, &dest) || !_is_number(l, 5) ||
            !_check_color(l, 6, &tint))
            return sorna_error_badarg(l, fname);
        has_source = true;
        rotation = _number(l, 5);
        rotated = true;
        break;
    default:
        return sorna_error_nargs(l, fname);
    }
    const RectF* src = has_source ? &source : nullptr;
    if (rotated)
        video_draw_rect_rotated(tex, layer, src, &dest, rotation, tint);
    else
        video_draw_rect(tex, layer, src, &dest, tint);
    return 0;
}

int sn_video_draw_rect_centered(lua_State* l) {
    const char* fname = "video.draw_rect_centered";
    TexHandle tex = _check_texhandle(l, 1, fname);
    uint32_t layer = _check_layer(l, 2, fname);
    RectF source;
    Vector2 center;
    bool has_source = false;
    float rotation = 0.0f, scale = 1.0f;
    Color tint = WHITE;
    // source (rect) and center (vec2) at 3 and 4
    auto source_center = [&]() {
        if (!_check_rect(l, 3, &source) || !_check_vec2(l, 4, &center))
            sorna_error_badarg(l, fname);
        has_source = true;
    };
    auto center_at = [&](int index) {
        if (!_check_vec2(l, index, &center))
            sorna_error_badarg(l, fname);
    };
    switch (lua_gettop(l)) {
    case 3:
        center_at(3);
        break;
    case 4:
        if (_is_number(l, 4)) {
            center_at(3);
            rotation = _number(l, 4);
        } else if (_check_color(l, 4, &tint)) {
            center_at(3);
        } else {
            source_center();
        }
        break;
    case 5:
        if (!_is_number(l, 4)) {
            source_center();
            if (_is_number(l, 5))
                rotation = _number(l, 5);
            else if (!_check_color(l, 5, &tint))
                return sorna_error_badarg(l, fname);
        } else {
            center_at(3);
            rotation = _number(l, 4);
            if (_is_number(l, 5))
                scale = _number(l, 5);
            else if (!_check_color(l, 5, &tint))
                return sorna_error_badarg(l, fname);
        }
        break;
    case 6:
        if (_is_number(l, 5) && _is_number(l, 6)) {
            source_center();
            rotation = _number(l, 5);
            scale = _number(l, 6);
        } else if (_is_number(l, 4) && _is_number(l, 5)) {
            center_at(3);
            rotation = _number(l, 4);
            scale = _number(l, 5);
            if (!_check_color(l, 6, &tint))
                return sorna_error_badarg(l, fname);
        } else {
            source_center();
            if (!_is_number(l, 5) || !_check_color(l, 6, &tint))
                return sorna_error_badarg(l, fname);
            rotation = _number(l, 5);
        }
        break;
    case 7:
        source_center();
        if (!_is_number(l, 5) || !_is_number(l, 6) || !_check_color(l, 7, &tint))
            return sorna_error_badarg(l, fname);
        rotation = _number(l, 5);
        scale = _number(l, 6);
        break;
    default:
        return sorna_error_nargs(l, fname);
    }
    gfx_draw_textured_rect(tex, layer, has_source ? &source : nullptr, &center, rotation, scale, tint);
    return 0;
}

int sn_video_draw_seg(lua_State* l) {
    const char* fname = "video.draw_seg";
    uint32_t layer = _check_layer(l, 1, fname);
    int n = lua_gettop(l);
    if (n != 3 && n != 4)
        return sorna_error_nargs(l, fname);
    Vector2 a, b;
    Color color = WHITE;
    if (!_check_vec2(l, 2, &a) || !_check_vec2(l, 3, &b) || (n == 4 && !_check_color(l, 4, &color)))
        return sorna_error_badarg(l, fname);
    video_draw_line(layer, &a, &b, color);
    return 0;
}

// font, layer and text at 1-3, the count within [min_args, max_args].
struct TextArgs {
    FontHandle font;
    uint32_t layer;
    const char* text;
    int n;
};

TextArgs _text_args(lua_State* l, int min_args, int max_args, const char* fname) {
    TextArgs a;
    a.font = _check_fonthandle(l, 1, fname);
    a.layer = _check_layer(l, 2, fname);
    a.n = lua_gettop(l);
    if (a.n < min_args || a.n > max_args)
        sorna_error_nargs(l, fname);
    a.text = luaL_checkstring(l, 3);
    return a;
}

// [scale] [color] from `index` to the last argument: one is a scale when it
// is a number, else a colour; two are scale and colour.
void _scale_color(lua_State* l, int index, int n, float* scale, Color* tint, const char* fname) {
    if (n == index) {
        if (_is_number(l, index))
            *scale = _number(l, index);
        else if (!_check_color(l, index, tint))
            sorna_error_badarg(l, fname);
    } else if (n == index + 1) {
        if (!_is_number(l, index) || !_check_color(l, index + 1, tint))
            sorna_error_badarg(l, fname);
        *scale = _number(l, index);
    }
}

int sn_video_draw_text(lua_State* l) {
    const char* fname = "video.draw_text";
    TextArgs a = _text_args(l, 4, 5, fname);
    Vector2 pos;
    Color tint = BLACK;
    if (!_check_vec2(l, 4, &pos) || (a.n == 5 && !_check_color(l, 5, &tint)))
        return sorna_error_badarg(l, fname);
    font_draw(a.font, a.text, a.layer, &pos, tint);
    return 0;
}

int sn_video_draw_text_centered(lua_State* l) {
    const char* fname = "video.draw_text_centered";
    TextArgs a = _text_args(l, 4, 6, fname);
    Vector2 center;
    if (!_check_vec2(l, 4, &center))
        return sorna_error_badarg(l, fname);
    float scale = 1.0f;
    Color tint = BLACK;
    _scale_color(l, 5, a.n, &scale, &tint, fname);
    font_draw_ex(a.font, a.text, a.layer, &center, scale, tint);
    return 0;
}

int sn_video_draw_text_rotated(lua_State* l) {
    const char* fname = "video.draw_text_rotated";
    TextArgs a = _text_args(l, 5, 7, fname);
    Vector2 center;
    if (!_check_vec2(l, 4, &center) || !_is_number(l, 5))
        return sorna_error_badarg(l, fname);
    float rotation = _number(l, 5);
    float scale = 1.0f;
    Color tint = BLACK;
    _scale_color(l, 6, a.n, &scale, &tint, fname);
    font_draw_rot(a.font, a.text, a.layer, &center, scale, rotation, tint);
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
    {nullptr, nullptr},
};

}  // namespace

extern "C" void _new_texhandle(lua_State* l, TexHandle tex) { sorna_push_handle(l, TEX_MT, tex); }

extern "C" void _new_fonthandle(lua_State* l, FontHandle font) { sorna_push_handle(l, FONT_MT, font); }

extern "C" TexHandle _check_texhandle(lua_State* l, int index, const char* fname) {
    return _check_live(l, index, TEX_MT, fname);
}

extern "C" FontHandle _check_fonthandle(lua_State* l, int index, const char* fname) {
    return _check_live(l, index, FONT_MT, fname);
}

extern "C" int sorna_open_tex(lua_State* l) {
    sorna_new_handle_mt(l, TEX_MT);
    sorna_register_table(l, "tex", tex_fns);
    return 0;
}

extern "C" int sorna_open_font(lua_State* l) {
    sorna_new_handle_mt(l, FONT_MT);
    sorna_register_table(l, "font", font_fns);
    return 0;
}

extern "C" int sorna_open_video(lua_State* l) {
    sorna_register_table(l, "video", video_fns);
    return 0;
}
