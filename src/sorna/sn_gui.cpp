// Turns script tables and positions into calls on the native gui. A style travels as a Lua table:
// default_style fills one from a GuiDesc, and init reads the same field names back into another.
// Both walk the same two tables of names and member pointers, so a rectangle or layer added there
// reaches both directions. The widget functions take their position as argument 1 and any text or
// new state as argument 2.
#define MEM_FILE "src\\sorna\\sn_gui"

#include "sorna/sn_gui.h"

#include "gui.h"
#include "sorna/sn_color.h"
#include "sorna/sn_rect.h"
#include "sorna/sn_vec2.h"
#include "sorna/sn_video.h"

namespace {

// The style's rectangles, in the order gui.init reads them.
struct StyleRect {
    const char* name;
    // A pointer to member lets one loop reach each rectangle as d.*field.
    RectF GuiDesc::*field;
};
const StyleRect style_rects[] = {
    {"src_button_down", &GuiDesc::src_button_down},
    {"src_button_up", &GuiDesc::src_button_up},
    {"src_switch_on_up", &GuiDesc::src_switch_on_up},
    {"src_switch_on_down", &GuiDesc::src_switch_on_down},
    {"src_switch_off_up", &GuiDesc::src_switch_off_up},
    {"src_switch_off_down", &GuiDesc::src_switch_off_down},
    {"src_slider", &GuiDesc::src_slider},
    {"src_slider_knob_up", &GuiDesc::src_slider_knob_up},
    {"src_slider_knob_down", &GuiDesc::src_slider_knob_down},
};

const struct {
    const char* name;
    uint32_t GuiDesc::*field;
} style_layers[] = {
    {"first_layer", &GuiDesc::first_layer},
    {"second_layer", &GuiDesc::second_layer},
    {"text_layer", &GuiDesc::text_layer},
};

Vector2 _check_pos(lua_State* l) {
    Vector2 pos;
    // luaL_error does not return, so an unread pos never reaches a caller.
    if (!sorna_vec2_read(l, 1, &pos))
        luaL_error(l, "bad pos");
    return pos;
}

int _bad_guidesc(lua_State* l) { return luaL_error(l, "bad guidesc"); }

bool _is_texture(lua_State* l, int index) {
    // lua_getmetatable pushes nothing when it fails, so this early return leaves the stack
    // balanced. Past it, two metatables are on the stack and both are popped.
    if (!lua_isuserdata(l, index) || !lua_getmetatable(l, index))
        return false;
    luaL_getmetatable(l, "_TexHandle.mt");
    // Comparing the metatables by identity lets gui.init answer with its own "bad guidesc" instead
    // of raising Lua's type error.
    bool same = lua_rawequal(l, -1, -2);
    lua_pop(l, 2);
    return same;
}

int sn_gui_default_style(lua_State* l) {
    GuiDesc d;
    const char* prefix = luaL_checkstring(l, 1);
    sorna_video_require(l);
    gui_default_style(&d, prefix);
    // Room for 15 fields: texture, font and text_color, then 3 layers and 9 rectangles.
    lua_createtable(l, 0, 15);
    // gui.close frees both.
    sorna_tex_push_borrowed(l, d.texture);
    lua_setfield(l, -2, "texture");
    sorna_font_push_borrowed(l, d.font);
    lua_setfield(l, -2, "font");
    sorna_rgba_push(l, 1, 1, 1, 1);
    lua_setfield(l, -2, "text_color");
    for (const auto& layer : style_layers) {
        lua_pushinteger(l, d.*layer.field);
        lua_setfield(l, -2, layer.name);
    }
    for (const StyleRect& r : style_rects) {
        const RectF& v = d.*r.field;
        sorna_rect_push(l, v.left, v.top, v.right, v.bottom);
        lua_setfield(l, -2, r.name);
    }
    return 1;
}

// The style is read whole before anything changes. It stays argument 1
// while its fields are read, and the font and the layers, which take Lua's
// own argument errors, are checked as argument 1 in its place.
int sn_gui_init(lua_State* l) {
    // The last argument is taken as the style, so both gui.init(style) and gui:init(style) work.
    int n = lua_gettop(l);
    if (n == 0 || !lua_istable(l, n))
        return _bad_guidesc(l);
    // Moves the style to slot 1 and drops the rest, so each field fetched below lands at index 2.
    lua_pushvalue(l, n);
    lua_replace(l, 1);
    lua_settop(l, 1);

    GuiDesc d;
    lua_getfield(l, 1, "texture");
    if (!_is_texture(l, 2))
        return _bad_guidesc(l);
    d.texture = sorna_tex_check(l, 2, "gui.init");
    lua_pop(l, 1);

    lua_getfield(l, 1, "font");
    // The insert pushes the style up to slot 2. Removing the font afterwards brings the style back
    // to slot 1, where the next lua_getfield expects it.
    lua_insert(l, 1);
    d.font = sorna_font_check(l, 1, "gui.init");
    lua_remove(l, 1);

    lua_getfield(l, 1, "text_color");
    if (!sorna_color_read(l, 2, &d.text_color))
        return _bad_guidesc(l);
    lua_pop(l, 1);

    // A layer outside 0-15 would index past the video layer tables.
    for (const auto& layer : style_layers) {
        lua_getfield(l, 1, layer.name);
        lua_insert(l, 1);
        lua_Integer v = luaL_checkinteger(l, 1);
        lua_remove(l, 1);
        // Tested before the cast, since -1 would turn into 4294967295 as a uint32_t.
        if (v < 0 || v >= VIDEO_LAYERS)
            return _bad_guidesc(l);
        d.*layer.field = static_cast<uint32_t>(v);
    }

    for (const StyleRect& r : style_rects) {
        lua_getfield(l, 1, r.name);
        if (!sorna_rect_read(l, 2, &(d.*r.field)))
            return _bad_guidesc(l);
        lua_pop(l, 1);
    }
    // Reached only when every field has passed. An error above leaves the running gui as it was.
    gui_init(&d);
    return 0;
}

int sn_gui_close(lua_State*) {
    gui_close();
    return 0;
}

int sn_gui_label(lua_State* l) {
    Vector2 pos = _check_pos(l);
    // The length is dropped, so the text ends at its first zero byte.
    gui_label(&pos, luaL_checklstring(l, 2, nullptr));
    return 0;
}

int sn_gui_button(lua_State* l) {
    Vector2 pos = _check_pos(l);
    // The text is checked before gui_button runs, so a bad argument raises without touching the
    // widget.
    lua_pushboolean(l, gui_button(&pos, luaL_checklstring(l, 2, nullptr)));
    return 1;
}

int sn_gui_switch(lua_State* l) {
    Vector2 pos = _check_pos(l);
    lua_pushboolean(l, gui_switch(&pos, luaL_checklstring(l, 2, nullptr)));
    return 1;
}

int sn_gui_slider(lua_State* l) {
    Vector2 pos = _check_pos(l);
    lua_pushnumber(l, gui_slider(&pos));
    return 1;
}

int sn_gui_switch_state(lua_State* l) {
    Vector2 pos = _check_pos(l);
    // The position is all that tells the gui which switch is meant, so a script should pass the
    // one it gave to gui.switch.
    lua_pushboolean(l, gui_getstate_switch(&pos));
    return 1;
}

int sn_gui_switch_set_state(lua_State* l) {
    Vector2 pos = _check_pos(l);
    // Lua truth rules apply: a missing argument or nil switches off, while 0 switches on.
    gui_setstate_switch(&pos, lua_toboolean(l, 2));
    return 0;
}

int sn_gui_slider_state(lua_State* l) {
    Vector2 pos = _check_pos(l);
    lua_pushnumber(l, gui_getstate_slider(&pos));
    return 1;
}

int sn_gui_slider_set_state(lua_State* l) {
    Vector2 pos = _check_pos(l);
    // Unlike the switch state, the value is required here.
    gui_setstate_slider(&pos, sorna_check_float(l, 2));
    return 0;
}

const luaL_Reg gui_fns[] = {
    {"default_style", sn_gui_default_style},
    {"init", sn_gui_init},
    {"close", sn_gui_close},
    {"label", sn_gui_label},
    {"button", sn_gui_button},
    {"switch", sn_gui_switch},
    {"slider", sn_gui_slider},
    {"switch_state", sn_gui_switch_state},
    {"switch_set_state", sn_gui_switch_set_state},
    {"slider_state", sn_gui_slider_state},
    {"slider_set_state", sn_gui_slider_set_state},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_gui(lua_State* l) {
    sorna_register_table(l, "gui", gui_fns);
    return 0;
}
