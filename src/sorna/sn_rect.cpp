// Makes rectangles a script value: an array of left, top, right and bottom whose metatable also
// answers to the letters l, t, r and b. The script globals turn these arrays into C structs, run
// the geometry routines and push back a number, boolean or vec2. sorna_open_rect has to run first,
// because it fills the metatable reference that sorna_rect_push gives each new rectangle.
#define MEM_FILE "src\\sorna\\sn_rect"

#include "sorna/sn_rect.h"

#include "sorna/sn_value.h"
#include "sorna/sn_vec2.h"

namespace {

// Holds no metatable until sorna_open_rect runs. The variable is shared by the process, so it
// belongs to the Lua state opened last.
int rect_mt_ref = LUA_NOREF;

// Doubles keep the precision of Lua numbers for width and height; only _arg_rectf narrows to
// float.
struct R4 {
    double v[4];
};

// Exactly four entries are required, but no metatable: a plain {0, 0, 10, 5} serves as well as a
// value made by rect.
R4 _arg(lua_State* l, int index, const char* fname) {
    luaL_checktype(l, index, LUA_TTABLE);
    sorna_argcheck(l, lua_objlen(l, index) == 4, SORNA_BADARG, fname);
    R4 r;
    for (int i = 0; i < 4; ++i)
        r.v[i] = sorna_value_number_at(l, index, i + 1);
    return r;
}

// The geometry routines take floats, so large coordinates round: 16777217 becomes 16777216.
RectF _arg_rectf(lua_State* l, int index, const char* fname) {
    R4 r = _arg(l, index, fname);
    return RectF{static_cast<float>(r.v[0]), static_cast<float>(r.v[1]), static_cast<float>(r.v[2]),
                 static_cast<float>(r.v[3])};
}

// Returns the result count, so callers can return this call directly.
int _push_point(lua_State* l, Vector2 v) {
    sorna_vec2_push(l, v.x, v.y);
    return 1;
}

int sn_rect(lua_State* l) {
    // The argument count alone picks the form, and three arguments are an error.
    switch (lua_gettop(l)) {
    case 0:
        sorna_rect_push(l, 0.0, 0.0, 0.0, 0.0);
        return 1;
    // Builds a new rectangle from the table's slots, so later changes to one do not reach the
    // other.
    case 1:
        luaL_checktype(l, 1, LUA_TTABLE);
        sorna_rect_push(l, sorna_value_number_at(l, 1, 1), sorna_value_number_at(l, 1, 2),
                        sorna_value_number_at(l, 1, 3), sorna_value_number_at(l, 1, 4));
        return 1;
    // Only left and top are set: rect(3, 4) is 3, 4, 0, 0, not an empty rectangle at that point.
    case 2:
        sorna_rect_push(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2), 0.0, 0.0);
        return 1;
    case 4:
        sorna_rect_push(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2), luaL_checknumber(l, 3),
                        luaL_checknumber(l, 4));
        return 1;
    default:
        return sorna_error(l, SORNA_NARGS, "rect");
    }
}

int sn_width(lua_State* l) {
    R4 r = _arg(l, 1, "width");
    // The result is signed: left 10 and right 4 give -6.
    lua_pushnumber(l, r.v[2] - r.v[0]);
    return 1;
}

int sn_height(lua_State* l) {
    R4 r = _arg(l, 1, "height");
    lua_pushnumber(l, r.v[3] - r.v[1]);
    return 1;
}

int sn_rect_rect_collision(lua_State* l) {
    // Passed to the argument checks so that their errors can name the script function.
    const char* name = "rect_rect_collision";
    RectF a = _arg_rectf(l, 1, name);
    RectF b = _arg_rectf(l, 2, name);
    lua_pushboolean(l, rectf_rectf_collision(&a, &b));
    return 1;
}

int sn_rect_point_collision(lua_State* l) {
    const char* name = "rect_point_collision";
    RectF r = _arg_rectf(l, 1, name);
    Vector2 p = sorna_vec2_check(l, 2, name);
    lua_pushboolean(l, rectf_contains_point(&r, &p));
    return 1;
}

int sn_rect_circle_collision(lua_State* l) {
    const char* name = "rect_circle_collision";
    RectF r = _arg_rectf(l, 1, name);
    Vector2 c = sorna_vec2_check(l, 2, name);
    float radius = sorna_check_float(l, 3);
    lua_pushboolean(l, rectf_circle_collision(&r, &c, radius));
    return 1;
}

int sn_rect_tri_collision(lua_State* l) {
    const char* name = "rect_tri_collision";
    RectF r = _arg_rectf(l, 1, name);
    // Braced initialisers run left to right, so the first bad corner is the one reported.
    Triangle t = {sorna_vec2_check(l, 2, name), sorna_vec2_check(l, 3, name), sorna_vec2_check(l, 4, name)};
    lua_pushboolean(l, tri_rectf_collision(&t, &r));
    return 1;
}

int sn_rect_raycast(lua_State* l) {
    const char* name = "rect_raycast";
    RectF r = _arg_rectf(l, 1, name);
    Vector2 start = sorna_vec2_check(l, 2, name);
    Vector2 end = sorna_vec2_check(l, 3, name);
    return _push_point(l, rectf_raycast(&r, &start, &end));
}

// The order of the rectangles matters: the first stands still and the second moves by the offset.
int sn_rect_rect_sweep(lua_State* l) {
    const char* name = "rect_rect_sweep";
    RectF obstacle = _arg_rectf(l, 1, name);
    RectF moving = _arg_rectf(l, 2, name);
    Vector2 offset = sorna_vec2_check(l, 3, name);
    return _push_point(l, rectf_sweep(&obstacle, &moving, &offset));
}

int sn_segment_intersect(lua_State* l) {
    const char* name = "segment_intersect";
    Segment s1 = {sorna_vec2_check(l, 1, name), sorna_vec2_check(l, 2, name)};
    Segment s2 = {sorna_vec2_check(l, 3, name), sorna_vec2_check(l, 4, name)};
    Vector2 hit;
    // The point is used only on a hit; a miss gives nil, which scripts can tell from a hit at 0,
    // 0.
    if (!segment_intersect(&s1, &s2, &hit)) {
        lua_pushnil(l);
        return 1;
    }
    return _push_point(l, hit);
}

int sn_segment_to_point(lua_State* l) {
    const char* name = "segment_to_point";
    Segment s = {sorna_vec2_check(l, 1, name), sorna_vec2_check(l, 2, name)};
    Vector2 p = sorna_vec2_check(l, 3, name);
    lua_pushnumber(l, segment_point_dist(&s, &p));
    return 1;
}

int sn_rect_tostring(lua_State* l) {
    luaL_checktype(l, 1, LUA_TTABLE);
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = sorna_value_number_at(l, 1, i + 1);
    return sorna_value_push_text(l, "rect", v, 4);
}

// The letters follow the slot order, so t stands for slot 2 and b for slot 4. sn_rect_newindex
// must use the same string, or writes would land elsewhere than reads.
int sn_rect_index(lua_State* l) { return sorna_value_index(l, "ltrb"); }

int sn_rect_newindex(lua_State* l) { return sorna_value_newindex(l, "ltrb"); }

const luaL_Reg rect_globals[] = {
    {"rect", sn_rect},
    {"width", sn_width},
    {"height", sn_height},
    {"rect_rect_collision", sn_rect_rect_collision},
    {"rect_point_collision", sn_rect_point_collision},
    {"rect_circle_collision", sn_rect_circle_collision},
    {"rect_tri_collision", sn_rect_tri_collision},
    {"rect_raycast", sn_rect_raycast},
    {"rect_rect_sweep", sn_rect_rect_sweep},
    {"segment_intersect", sn_segment_intersect},
    {"segment_to_point", sn_segment_to_point},
    {nullptr, nullptr},
};

// Lua calls __index and __newindex only for keys absent from the table, so the numbered slots 1 to
// 4 bypass them.
const luaL_Reg rect_methods[] = {
    {"__tostring", sn_rect_tostring},
    {"__index", sn_rect_index},
    {"__newindex", sn_rect_newindex},
    {nullptr, nullptr},
};

}  // namespace

extern "C" void sorna_rect_push(lua_State* l, double left, double top, double right, double bottom) {
    const double v[4] = {left, top, right, bottom};
    sorna_value_push_array(l, rect_mt_ref, v, 4);
}

// Reads into a local array first, so *out is left untouched when false is returned.
extern "C" bool sorna_rect_read(lua_State* l, int index, RectF* out) {
    float v[4];
    if (!sorna_value_read_array(l, index, 4, v))
        return false;
    *out = RectF{v[0], v[1], v[2], v[3]};
    return true;
}

extern "C" int sorna_open_rect(lua_State* l) {
    // Stored before the globals are registered, so rect cannot be called without its metatable.
    rect_mt_ref = sorna_value_new_mt(l, "_rect.mt", rect_methods);
    sorna_register_globals(l, rect_globals);
    return 0;
}
