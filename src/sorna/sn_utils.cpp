// Supplies scripts with vectors, rects, colours and small helpers for interpolation, hashing,
// random numbers, logging and files. The value types are Lua tables with a metatable: vec2 and
// rect keep their numbers in array slots, colours in named fields. Functions read such tables into
// C doubles, compute, and build a new table whose metatable is fetched through a registry
// reference. The opener of a type therefore has to run before a value of that type is built.
// Engine code reads the same tables back through the _check_ functions, which narrow them to
// floats or a packed Color.
#define MEM_FILE "src\\sorna\\sn_utils"

#include "sorna/sn_utils.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "memory.h"
#include "random.h"
#include "utils.h"

namespace {

// Registry references to the value metatables: fetching by integer is
// cheaper than by name, and values are built on every engine call.
int vec2_mt_ref = LUA_NOREF;
// These references are shared by the whole process and set by the openers, so they belong to the
// Lua state opened last.
int rect_mt_ref = LUA_NOREF;
int rgba_mt_ref = LUA_NOREF;
int hsva_mt_ref = LUA_NOREF;

// Turns a relative index into an absolute one, which stays valid while values are pushed: -1 with
// three values on the stack becomes 3. Indices at or below LUA_REGISTRYINDEX are pseudo-indices,
// not stack positions, and pass through unchanged.
int _abs_index(lua_State* l, int index) {
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(l) + index + 1 : index;
}

// Expects the new value on top of the stack and leaves it there, as lua_setmetatable pops just the
// metatable.
void _set_mt(lua_State* l, int ref) {
    lua_rawgeti(l, LUA_REGISTRYINDEX, ref);
    lua_setmetatable(l, -2);
}

// Reads a slot without running metamethods and leaves the stack balanced. A missing slot or a
// value that is no number reads as 0, so callers that care about completeness have to test the
// length first.
double _raw_number(lua_State* l, int table, int i) {
    lua_rawgeti(l, table, i);
    double v = lua_tonumber(l, -1);
    lua_pop(l, 1);
    return v;
}

// Unlike _raw_number this goes through __index, so inherited fields are found as well. A missing
// field reads as 0.
double _field_number(lua_State* l, int table, const char* name) {
    lua_getfield(l, table, name);
    double v = lua_tonumber(l, -1);
    lua_pop(l, 1);
    return v;
}

// Creates a value metatable under its registry name, fills it and returns a
// reference to it.
int _new_value_mt(lua_State* l, const char* name, const luaL_Reg* methods) {
    // Leaves the table on top whether it was just created or already registered under this name.
    // With a null name luaL_register fills that table, and luaL_ref pops it while storing it.
    luaL_newmetatable(l, name);
    luaL_register(l, nullptr, methods);
    return luaL_ref(l, LUA_REGISTRYINDEX);
}

// Builds text such as "vec2(1, 2)". Callers pass at most four numbers, and Lua's usual "%.14g"
// takes about 21 characters for each, so the buffer has ample room. A longer list would need the
// size checked, since len grows by what snprintf wanted to write.
int _push_formatted(lua_State* l, const char* kind, const double* v, int n) {
    char text[256];
    int len = snprintf(text, sizeof(text), "%s(", kind);
    for (int i = 0; i < n; ++i)
        len += snprintf(text + len, sizeof(text) - len, i ? ", " LUA_NUMBER_FMT : LUA_NUMBER_FMT, v[i]);
    snprintf(text + len, sizeof(text) - len, ")");
    lua_pushstring(l, text);
    return 1;
}

/* ---- vec2 ---- */

struct V2 {
    // Doubles, as in Lua itself: script arithmetic keeps full precision, and values are narrowed
    // to float when they go to the engine's geometry.
    double x, y;
};

// A vec2 argument: a table (else Lua's argument error) of length 2 (else
// "bad argument provided to <fname>").
V2 _arg_vec2(lua_State* l, int index, const char* fname) {
    luaL_checktype(l, index, LUA_TTABLE);
    // lua_objlen looks at the array part without metamethods, so a table with fields x and y but
    // no slots has length 0 and is refused, as is {1, 2, 3}.
    if (lua_objlen(l, index) != 2)
        sorna_error_badarg(l, fname);
    return V2{_raw_number(l, index, 1), _raw_number(l, index, 2)};
}

Vector2 _arg_vector2(lua_State* l, int index, const char* fname) {
    V2 v = _arg_vec2(l, index, fname);
    return Vector2{static_cast<float>(v.x), static_cast<float>(v.y)};
}

int _push_vector2(lua_State* l, Vector2 v) {
    _new_vec2(l, v.x, v.y);
    return 1;
}

int sn_vec2(lua_State* l) {
    switch (lua_gettop(l)) {
    case 0:
        _new_vec2(l, 0.0, 0.0);
        return 1;
    case 1:
        // A single table is copied by its first two slots with no test of its length: {5} gives
        // (5, 0) and {5, 6, 7} gives (5, 6).
        luaL_checktype(l, 1, LUA_TTABLE);
        _new_vec2(l, _raw_number(l, 1, 1), _raw_number(l, 1, 2));
        return 1;
    case 2:
        _new_vec2(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2));
        return 1;
    default:
        return sorna_error_nargs(l, "vec2");
    }
}

int sn_dot(lua_State* l) {
    V2 a = _arg_vec2(l, 1, "dot");
    V2 b = _arg_vec2(l, 2, "dot");
    lua_pushnumber(l, a.x * b.x + a.y * b.y);
    return 1;
}

int sn_length(lua_State* l) {
    V2 v = _arg_vec2(l, 1, "length");
    lua_pushnumber(l, std::sqrt(v.x * v.x + v.y * v.y));
    return 1;
}

int sn_length_sq(lua_State* l) {
    V2 v = _arg_vec2(l, 1, "length_sq");
    lua_pushnumber(l, v.x * v.x + v.y * v.y);
    return 1;
}

int sn_normalize(lua_State* l) {
    V2 v = _arg_vec2(l, 1, "normalize");
    // For (3, 4) the length is 5 and the result (0.6, 0.8).
    double len = std::sqrt(v.x * v.x + v.y * v.y);
    _new_vec2(l, v.x / len, v.y / len);
    return 1;
}

int sn_rotate(lua_State* l) {
    V2 v = _arg_vec2(l, 1, "rotate");
    // The angle is in radians and turns the x axis towards the y axis: (1, 0) by pi/2 becomes (0,
    // 1), up to rounding.
    double angle = luaL_checknumber(l, 2);
    double s = std::sin(angle), c = std::cos(angle);
    _new_vec2(l, v.x * c - v.y * s, v.x * s + v.y * c);
    return 1;
}

int sn_add(lua_State* l) {
    V2 a = _arg_vec2(l, 1, "vec2.__add");
    V2 b = _arg_vec2(l, 2, "vec2.__add");
    _new_vec2(l, a.x + b.x, a.y + b.y);
    return 1;
}

int sn_sub(lua_State* l) {
    V2 a = _arg_vec2(l, 1, "vec2.__sub");
    V2 b = _arg_vec2(l, 2, "vec2.__sub");
    _new_vec2(l, a.x - b.x, a.y - b.y);
    return 1;
}

int sn_mul(lua_State* l) {
    // Lua passes operands in written order, so v * 2 works while 2 * v puts a number here and
    // raises an argument error.
    V2 a = _arg_vec2(l, 1, "vec2.__mul");
    double k = luaL_checknumber(l, 2);
    _new_vec2(l, a.x * k, a.y * k);
    return 1;
}

int sn_div(lua_State* l) {
    V2 a = _arg_vec2(l, 1, "vec2.__div");
    double k = luaL_checknumber(l, 2);
    _new_vec2(l, a.x / k, a.y / k);
    return 1;
}

int sn_negate(lua_State* l) {
    V2 a = _arg_vec2(l, 1, "vec2.__unm");
    _new_vec2(l, -a.x, -a.y);
    return 1;
}

int sn_vec2_tostring(lua_State* l) {
    // The length is not tested, so a table with missing slots still prints, with 0 in their place.
    luaL_checktype(l, 1, LUA_TTABLE);
    double v[2] = {_raw_number(l, 1, 1), _raw_number(l, 1, 2)};
    return _push_formatted(l, "vec2", v, 2);
}

// The first character of a string key, or 0 for any other key.
char _key_initial(lua_State* l, int index) {
    // The type is tested first because lua_tostring would also accept a number key and convert it
    // in place. An empty string yields its terminator, which is 0 as well and matches no slot.
    if (lua_type(l, index) != LUA_TSTRING)
        return 0;
    return lua_tostring(l, index)[0];
}

// The first letter alone decides, so v.x and v.xpos both mean slot 1.
int _vec2_slot(char c) { return c == 'x' ? 1 : c == 'y' ? 2 : 0; }

int _rect_slot(char c) {
    switch (c) {
    case 'l':
        return 1;
    case 't':
        return 2;
    case 'r':
        return 3;
    case 'b':
        return 4;
    default:
        return 0;
    }
}

// Lua calls this for keys the table does not hold itself, so v[1] is read directly while v.x is
// mapped to slot 1 here. Unknown names give nil rather than an error, and _lerp_fields relies on
// that to tell the kinds of value apart.
int sn_vec2_index(lua_State* l) {
    int slot = _vec2_slot(_key_initial(l, 2));
    if (slot)
        lua_rawgeti(l, 1, slot);
    else
        lua_pushnil(l);
    return 1;
}

// Writes to unknown keys are dropped without an error: v.z = 3 or v[3] = 3 stores nothing. This
// helps keep the length at 2, which _arg_vec2 insists on. The raw write below avoids calling this
// metamethod again.
int sn_vec2_newindex(lua_State* l) {
    int slot = _vec2_slot(_key_initial(l, 2));
    if (slot) {
        lua_pushvalue(l, 3);
        lua_rawseti(l, 1, slot);
    }
    return 0;
}

const luaL_Reg vec2_globals[] = {
    {"vec2", sn_vec2},           {"dot", sn_dot},         {"length", sn_length},
    {"length_sq", sn_length_sq}, {"normalize", sn_normalize}, {"rotate", sn_rotate},
    {nullptr, nullptr},
};

const luaL_Reg vec2_methods[] = {
    {"__add", sn_add},
    {"__sub", sn_sub},
    {"__mul", sn_mul},
    {"__div", sn_div},
    {"__unm", sn_negate},
    {"__tostring", sn_vec2_tostring},
    {"__index", sn_vec2_index},
    {"__newindex", sn_vec2_newindex},
    {nullptr, nullptr},
};

/* ---- rect ---- */

struct R4 {
    double l, t, r, b;
};

R4 _arg_rect(lua_State* l, int index, const char* fname) {
    luaL_checktype(l, index, LUA_TTABLE);
    // The length tells the two apart: a vec2 has two slots and cannot pass as a rect.
    if (lua_objlen(l, index) != 4)
        sorna_error_badarg(l, fname);
    return R4{_raw_number(l, index, 1), _raw_number(l, index, 2), _raw_number(l, index, 3),
              _raw_number(l, index, 4)};
}

RectF _arg_rectf(lua_State* l, int index, const char* fname) {
    R4 r = _arg_rect(l, index, fname);
    return RectF{static_cast<float>(r.l), static_cast<float>(r.t), static_cast<float>(r.r),
                 static_cast<float>(r.b)};
}

int sn_rect(lua_State* l) {
    switch (lua_gettop(l)) {
    case 0:
        _new_rect(l, 0.0, 0.0, 0.0, 0.0);
        return 1;
    case 1:
        luaL_checktype(l, 1, LUA_TTABLE);
        _new_rect(l, _raw_number(l, 1, 1), _raw_number(l, 1, 2), _raw_number(l, 1, 3),
                  _raw_number(l, 1, 4));
        return 1;
    // Two numbers set left and top and leave right and bottom at 0, so rect(5, 6) has a width of
    // -5 until the script sets the other edges. Three numbers are refused.
    case 2:
        _new_rect(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2), 0.0, 0.0);
        return 1;
    case 4:
        _new_rect(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2), luaL_checknumber(l, 3),
                  luaL_checknumber(l, 4));
        return 1;
    default:
        return sorna_error_nargs(l, "rect");
    }
}

int sn_width(lua_State* l) {
    R4 r = _arg_rect(l, 1, "width");
    // Signed: a rect whose right edge lies left of its left edge has a negative width, and the
    // height behaves alike.
    lua_pushnumber(l, r.r - r.l);
    return 1;
}

int sn_height(lua_State* l) {
    R4 r = _arg_rect(l, 1, "height");
    lua_pushnumber(l, r.b - r.t);
    return 1;
}

int sn_rect_rect_collision(lua_State* l) {
    const char* name = "rect_rect_collision";
    RectF a = _arg_rectf(l, 1, name);
    RectF b = _arg_rectf(l, 2, name);
    lua_pushboolean(l, rectf_rectf_collision(&a, &b));
    return 1;
}

int sn_rect_point_collision(lua_State* l) {
    const char* name = "rect_point_collision";
    RectF r = _arg_rectf(l, 1, name);
    Vector2 p = _arg_vector2(l, 2, name);
    lua_pushboolean(l, rectf_contains_point(&r, &p));
    return 1;
}

int sn_rect_circle_collision(lua_State* l) {
    const char* name = "rect_circle_collision";
    RectF r = _arg_rectf(l, 1, name);
    Vector2 c = _arg_vector2(l, 2, name);
    float radius = sorna_check_float(l, 3);
    lua_pushboolean(l, rectf_circle_collision(&r, &c, radius));
    return 1;
}

int sn_rect_tri_collision(lua_State* l) {
    const char* name = "rect_tri_collision";
    RectF r = _arg_rectf(l, 1, name);
    // Values in a braced list are evaluated in order, so the first bad corner is the one reported.
    Triangle t = {_arg_vector2(l, 2, name), _arg_vector2(l, 3, name), _arg_vector2(l, 4, name)};
    lua_pushboolean(l, tri_rectf_collision(&t, &r));
    return 1;
}

int sn_rect_raycast(lua_State* l) {
    const char* name = "rect_raycast";
    RectF r = _arg_rectf(l, 1, name);
    Vector2 start = _arg_vector2(l, 2, name);
    Vector2 end = _arg_vector2(l, 3, name);
    return _push_vector2(l, rectf_raycast(&r, &start, &end));
}

int sn_rect_rect_sweep(lua_State* l) {
    const char* name = "rect_rect_sweep";
    // Order matters here, unlike in the collision tests: the first rect stays put and the second
    // is the one moved by offset.
    RectF obstacle = _arg_rectf(l, 1, name);
    RectF moving = _arg_rectf(l, 2, name);
    Vector2 offset = _arg_vector2(l, 3, name);
    return _push_vector2(l, rectf_sweep(&obstacle, &moving, &offset));
}

int sn_segment_intersect(lua_State* l) {
    const char* name = "segment_intersect";
    Segment s1 = {_arg_vector2(l, 1, name), _arg_vector2(l, 2, name)};
    Segment s2 = {_arg_vector2(l, 3, name), _arg_vector2(l, 4, name)};
    Vector2 hit;
    // hit is read only on success; segments that do not meet give nil.
    if (!segment_intersect(&s1, &s2, &hit)) {
        lua_pushnil(l);
        return 1;
    }
    return _push_vector2(l, hit);
}

int sn_segment_to_point(lua_State* l) {
    const char* name = "segment_to_point";
    Segment s = {_arg_vector2(l, 1, name), _arg_vector2(l, 2, name)};
    Vector2 p = _arg_vector2(l, 3, name);
    lua_pushnumber(l, segment_point_dist(&s, &p));
    return 1;
}

int sn_rect_tostring(lua_State* l) {
    luaL_checktype(l, 1, LUA_TTABLE);
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = _raw_number(l, 1, i + 1);
    return _push_formatted(l, "rect", v, 4);
}

int sn_rect_index(lua_State* l) {
    int slot = _rect_slot(_key_initial(l, 2));
    if (slot)
        lua_rawgeti(l, 1, slot);
    else
        lua_pushnil(l);
    return 1;
}

// As with vec2, the first letter picks the slot, so r.right = 9 writes slot 3, and writes to
// unknown keys are dropped.
int sn_rect_newindex(lua_State* l) {
    int slot = _rect_slot(_key_initial(l, 2));
    if (slot) {
        lua_pushvalue(l, 3);
        lua_rawseti(l, 1, slot);
    }
    return 0;
}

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

const luaL_Reg rect_methods[] = {
    {"__tostring", sn_rect_tostring},
    {"__index", sn_rect_index},
    {"__newindex", sn_rect_newindex},
    {nullptr, nullptr},
};

/* ---- Colours ---- */

const char* const rgba_fields[4] = {"r", "g", "b", "a"};
// Both lists end with "a", so alpha sits at index 3 in either kind and the conversions can copy it
// across unchanged.
const char* const hsva_fields[4] = {"h", "s", "v", "a"};

// Four components in the order of the field list they were read with. The struct does not record
// which kind it holds, so the same list has to go with it when a table is built.
struct C4 {
    double c[4];
};

C4 _read_fields(lua_State* l, int index, const char* const* fields) {
    C4 out;
    for (int i = 0; i < 4; ++i)
        out.c[i] = _field_number(l, index, fields[i]);
    return out;
}

// Colours have named fields and no array slots, so their length is 0 and they are refused where a
// vec2 or rect is expected.
void _new_color(lua_State* l, const char* const* fields, int mt_ref, const C4& v) {
    lua_createtable(l, 0, 4);
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(l, v.c[i]);
        lua_setfield(l, -2, fields[i]);
    }
    _set_mt(l, mt_ref);
}

// Reads up to four values, a defaulting to 1, for the rgba and hsva
// constructors.
int _color_ctor(lua_State* l, const char* name, const char* const* fields, int mt_ref) {
    int n = lua_gettop(l);
    if (n != 3 && n != 4)
        return sorna_error_nargs(l, name);
    C4 v = {{luaL_checknumber(l, 1), luaL_checknumber(l, 2), luaL_checknumber(l, 3),
             n == 4 ? luaL_checknumber(l, 4) : 1.0}};
    _new_color(l, fields, mt_ref, v);
    return 1;
}

int sn_rgba(lua_State* l) { return _color_ctor(l, "rgba", rgba_fields, rgba_mt_ref); }
int sn_hsva(lua_State* l) { return _color_ctor(l, "hsva", hsva_fields, hsva_mt_ref); }

int sn_to_rgba(lua_State* l) {
    luaL_checktype(l, 1, LUA_TTABLE);
    C4 in = _read_fields(l, 1, hsva_fields);
    double h = in.c[0], s = in.c[1], v = in.c[2];
    C4 out = {{0.0, 0.0, 0.0, in.c[3]}};
    // Tested before the hue is used, so a colour without saturation becomes grey whatever h
    // contains.
    if (s == 0.0) {
        out.c[0] = out.c[1] = out.c[2] = v;
    } else {
        // The hue is a fraction of a full turn, cut into six sectors. For h 0.25, s 1, v 1, h6 is
        // 1.5, so the sector is 1 and f 0.5; p is 0, q and t are 0.5, and row 1 gives (0.5, 1, 0).
        double h6 = h * 6.0;
        double sector = std::floor(h6);
        // Hues outside [0, 7/6) (and NaN) fall outside the six sectors: black.
        if (sector >= 0.0 && sector <= 6.0) {
            int i = static_cast<int>(sector);
            double f = h6 - i;
            double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
            // The seventh row repeats the first, so that h = 1, where h6 is exactly 6, gives the
            // same colour as h = 0.
            const double table[7][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v},
                                        {t, p, v}, {v, p, q}, {v, t, p}};
            for (int k = 0; k < 3; ++k)
                out.c[k] = table[i][k];
        }
    }
    _new_color(l, rgba_fields, rgba_mt_ref, out);
    return 1;
}

int sn_to_hsva(lua_State* l) {
    luaL_checktype(l, 1, LUA_TTABLE);
    C4 in = _read_fields(l, 1, rgba_fields);
    double r = in.c[0], g = in.c[1], b = in.c[2];
    double max = std::fmax(r, std::fmax(g, b));
    double min = std::fmin(r, std::fmin(g, b));
    C4 out = {{0.0, 0.0, max, in.c[3]}};
    // Black keeps hue and saturation 0, which also avoids dividing by a zero maximum.
    if (max != 0.0) {
        double delta = max - min;
        out.c[1] = delta / max;
        double h;
        // The largest channel picks the third of the colour circle, and the difference of the
        // other two moves the hue within it. For (0.5, 1, 0) green is largest: 2 + (0 - 0.5) / 1
        // is 1.5, and a sixth of that is 0.25.
        if (max == r)
            h = (g - b) / delta;
        else if (max == g)
            h = 2.0 + (b - r) / delta;
        else
            h = 4.0 + (r - g) / delta;
        h /= 6.0;
        // Reds leaning towards blue come out negative and are moved up by one turn: (1, 0, 0.5)
        // gives -0.0833, which becomes 0.9167.
        if (h < 0.0)
            h += 1.0;
        out.c[0] = h;
    }
    _new_color(l, hsva_fields, hsva_mt_ref, out);
    return 1;
}

// Colour operators: the result has the left operand's kind.
int _color_op(lua_State* l, const char* const* fields, int mt_ref, char op) {
    luaL_checktype(l, 1, LUA_TTABLE);
    C4 a = _read_fields(l, 1, fields);
    C4 r;
    // A number scales all four fields, alpha included: rgba(1, 0.5, 0, 1) * 0.5 is (0.5, 0.25, 0,
    // 0.5).
    if ((op == '*' || op == '/') && lua_type(l, 2) != LUA_TTABLE) {
        double k = luaL_checknumber(l, 2);
        for (int i = 0; i < 4; ++i)
            r.c[i] = op == '*' ? a.c[i] * k : a.c[i] / k;
    } else {
        // With '/' only a table gets this far, and luaL_checknumber raises an error for it. That
        // leaves '*' as the last case in the loop below.
        if (op == '/')
            luaL_checknumber(l, 2);
        luaL_checktype(l, 2, LUA_TTABLE);
        // Read with the left operand's field names. Adding an hsva to an rgba therefore finds no
        // r, g or b, takes them as 0, and adds just the alpha.
        C4 b = _read_fields(l, 2, fields);
        for (int i = 0; i < 4; ++i)
            r.c[i] = op == '+' ? a.c[i] + b.c[i] : op == '-' ? a.c[i] - b.c[i] : a.c[i] * b.c[i];
    }
    _new_color(l, fields, mt_ref, r);
    return 1;
}

int sn_color_add_rgba(lua_State* l) { return _color_op(l, rgba_fields, rgba_mt_ref, '+'); }
int sn_color_sub_rgba(lua_State* l) { return _color_op(l, rgba_fields, rgba_mt_ref, '-'); }
int sn_color_mul_rgba(lua_State* l) { return _color_op(l, rgba_fields, rgba_mt_ref, '*'); }
int sn_color_div_rgba(lua_State* l) { return _color_op(l, rgba_fields, rgba_mt_ref, '/'); }
int sn_color_add_hsva(lua_State* l) { return _color_op(l, hsva_fields, hsva_mt_ref, '+'); }
int sn_color_sub_hsva(lua_State* l) { return _color_op(l, hsva_fields, hsva_mt_ref, '-'); }
int sn_color_mul_hsva(lua_State* l) { return _color_op(l, hsva_fields, hsva_mt_ref, '*'); }
int sn_color_div_hsva(lua_State* l) { return _color_op(l, hsva_fields, hsva_mt_ref, '/'); }

int _color_tostring(lua_State* l, const char* kind, const char* const* fields) {
    luaL_checktype(l, 1, LUA_TTABLE);
    C4 v = _read_fields(l, 1, fields);
    return _push_formatted(l, kind, v.c, 4);
}

int sn_color_tostring_rgba(lua_State* l) { return _color_tostring(l, "rgba", rgba_fields); }
int sn_color_tostring_hsva(lua_State* l) { return _color_tostring(l, "hsva", hsva_fields); }

const luaL_Reg color_globals[] = {
    {"rgba", sn_rgba},
    {"hsva", sn_hsva},
    {"to_rgba", sn_to_rgba},
    {"to_hsva", sn_to_hsva},
    {nullptr, nullptr},
};

const luaL_Reg rgba_methods[] = {
    {"__add", sn_color_add_rgba},
    {"__sub", sn_color_sub_rgba},
    {"__mul", sn_color_mul_rgba},
    {"__div", sn_color_div_rgba},
    {"__tostring", sn_color_tostring_rgba},
    {nullptr, nullptr},
};

const luaL_Reg hsva_methods[] = {
    {"__add", sn_color_add_hsva},
    {"__sub", sn_color_sub_hsva},
    {"__mul", sn_color_mul_hsva},
    {"__div", sn_color_div_hsva},
    {"__tostring", sn_color_tostring_hsva},
    {nullptr, nullptr},
};

/* ---- lerp, smoothstep, clamp, hash ---- */

// Reads the named fields of the first two arguments (through their
// metatables) into a and b; false when any of them is nil.
bool _lerp_fields(lua_State* l, const char* const* fields, int n, double* a, double* b) {
    // Reading goes on after a nil so the Lua stack is handled alike in every round; a and b are
    // meaningful to the caller only when the result is true.
    bool present = true;
    for (int arg = 1; arg <= 2; ++arg) {
        for (int i = 0; i < n; ++i) {
            lua_getfield(l, arg, fields[i]);
            present = present && !lua_isnil(l, -1);
            (arg == 1 ? a : b)[i] = lua_tonumber(l, -1);
            lua_pop(l, 1);
        }
    }
    return present;
}

int _sn_lerp_internal(lua_State* l, double w) {
    // lua_isnumber also accepts strings that hold a number, so "2" is interpolated like 2.
    if (lua_isnumber(l, 1) && lua_isnumber(l, 2)) {
        double a = lua_tonumber(l, 1), b = lua_tonumber(l, 2);
        lua_pushnumber(l, a + w * (b - a));
        return 1;
    }
    if (lua_istable(l, 1) && lua_istable(l, 2)) {
        static const char* const xy[2] = {"x", "y"};
        double a[4], b[4];
        // The kind is found by trying the fields, not by comparing metatables, so a plain {x = 1,
        // y = 2} works and yields a real vec2. Both arguments have to match the same kind. A rect
        // matches none, having no x, g or h, and ends at the error below.
        if (_lerp_fields(l, xy, 2, a, b)) {
            _new_vec2(l, a[0] + w * (b[0] - a[0]), a[1] + w * (b[1] - a[1]));
            return 1;
        }
        const char* const* kinds[2] = {rgba_fields, hsva_fields};
        // Built on each call, as the openers may have changed the references since the last one.
        const int refs[2] = {rgba_mt_ref, hsva_mt_ref};
        for (int k = 0; k < 2; ++k) {
            if (_lerp_fields(l, kinds[k], 4, a, b)) {
                C4 r;
                for (int i = 0; i < 4; ++i)
                    r.c[i] = a[i] + w * (b[i] - a[i]);
                _new_color(l, kinds[k], refs[k], r);
                return 1;
            }
        }
    }
    return luaL_error(l, "bad arguments provided for lerp/smoothstep");
}

// The weight is not limited: lerp(0, 10, 1.5) gives 15. smoothstep limits it to between 0 and 1.
int sn_lerp(lua_State* l) { return _sn_lerp_internal(l, luaL_checknumber(l, 3)); }

int sn_smoothstep(lua_State* l) {
    double t = luaL_checknumber(l, 3);
    if (t > 1.0)
        t = 1.0;
    else if (!(t > 0.0))
        t = 0.0;
    // The curve is flat at both ends. For t 0.25 the weight is 0.0625 * 2.5 = 0.15625, so going
    // from 0 to 10 gives 1.5625.
    return _sn_lerp_internal(l, t * t * (3.0 - 2.0 * t));
}

int sn_clamp(lua_State* l) {
    double low = luaL_checknumber(l, 1);
    double high = luaL_checknumber(l, 2);
    double value = luaL_checknumber(l, 3);
    // Equal bounds are refused too. Note the argument order: the bounds come first and the value
    // last.
    if (low >= high)
        return luaL_error(l, "bad range provided for clamp");
    // A NaN value fails the comparison and becomes low.
    double v = value > low ? value : low;
    lua_pushnumber(l, v < high ? v : high);
    return 1;
}

int sn_hash(lua_State* l) {
    int n = sorna_check_nargs(l, 1, 2, "hash");
    size_t len;
    const char* s = luaL_checklstring(l, 1, &len);
    uint32_t seed = n == 2 ? static_cast<uint32_t>(luaL_checkinteger(l, 2)) : 0;
    // The length is passed along, so zero bytes inside the string count. The hash goes through
    // int32_t, so results with the top bit set are negative in Lua: 0xFFFFFFFF becomes -1. Scripts
    // comparing hashes with C values have to allow for the sign.
    lua_pushinteger(l, static_cast<int32_t>(hash_murmur(s, len, seed)));
    return 1;
}

const luaL_Reg misc_globals[] = {
    {"lerp", sn_lerp},
    {"smoothstep", sn_smoothstep},
    {"clamp", sn_clamp},
    {"hash", sn_hash},
    {nullptr, nullptr},
};

/* ---- rand ---- */

int sn_rand_seed(lua_State* l) {
    rand_init(static_cast<uint32_t>(luaL_checkinteger(l, 1)));
    return 0;
}

int sn_rand_int(lua_State* l) {
    int32_t min = static_cast<int32_t>(luaL_checkinteger(l, 1));
    int32_t max = static_cast<int32_t>(luaL_checkinteger(l, 2));
    lua_pushinteger(l, rand_int(min, max));
    return 1;
}

int sn_rand_float(lua_State* l) {
    int n = lua_gettop(l);
    // Either no bounds or both: a single argument is refused rather than taken as a maximum.
    if (n != 0 && n != 2)
        return sorna_error_nargs(l, "rand.float");
    double min = 0.0, max = 1.0;
    if (n == 2) {
        min = luaL_checknumber(l, 1);
        max = luaL_checknumber(l, 2);
    }
    // Divides by 2^32, so 0x80000000 gives 0.5 and the largest 32-bit value stays just below 1. A
    // double holds each such result exactly.
    double f = std::ldexp(static_cast<double>(rand_uint()), -32);
    lua_pushnumber(l, n == 2 ? min + f * (max - min) : f);
    return 1;
}

const luaL_Reg rand_funcs[] = {
    {"seed", sn_rand_seed},
    {"int", sn_rand_int},
    {"float", sn_rand_float},
    {nullptr, nullptr},
};

/* ---- log ---- */

int sn_log_error(lua_State* l) { LOG_ERROR("%s", luaL_checkstring(l, 1)); }

int sn_log_warning(lua_State* l) {
    // The script's text goes through "%s", so percent signs in it are printed and not taken as
    // formats.
    LOG_WARNING("%s", luaL_checkstring(l, 1));
    return 0;
}

int sn_log_info(lua_State* l) {
    LOG_INFO("%s", luaL_checkstring(l, 1));
    return 0;
}

const luaL_Reg log_funcs[] = {
    {"error", sn_log_error},
    {"warning", sn_log_warning},
    {"info", sn_log_info},
    {nullptr, nullptr},
};

/* ---- file ---- */

int sn_file_exists(lua_State* l) {
    lua_pushboolean(l, file_exists(luaL_checkstring(l, 1)));
    return 1;
}

int sn_file_read(lua_State* l) {
    char* text = txtfile_read(luaL_checkstring(l, 1));
    // Lua makes its own copy, which is why the buffer can be freed on the next line. The copy ends
    // at the first zero byte.
    lua_pushstring(l, text);
    mem_free(text);
    return 1;
}

int sn_file_write(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    txtfile_write(path, luaL_checkstring(l, 2));
    return 0;
}

const luaL_Reg file_funcs[] = {
    {"exists", sn_file_exists},
    {"read", sn_file_read},
    {"write", sn_file_write},
    {nullptr, nullptr},
};

uint8_t _color_byte(double channel) {
    // Rounds to the nearest whole number, with halves going to the even one by default: 0.5 is
    // 127.5 and becomes 128. Nothing is clamped, so a channel of 2.0 is 510 and wraps to 254.
    float scaled = std::nearbyint(static_cast<float>(channel * 255.0));
    // Beyond 2^63 (and for NaN) there are no meaningful low bits left.
    if (!(std::fabs(scaled) < 9.2e18f))
        return 0;
    // The detour through int64_t matters, as converting a negative or large float straight to
    // uint8_t is undefined, while integer conversions keep the low byte.
    return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)));
}

}  // namespace

/* ---- Constructors and checkers ---- */

extern "C" void _new_vec2(lua_State* l, double x, double y) {
    // Leaves the new table on top of the stack. Both slots are filled even when zero, so its
    // length is 2 as the readers expect.
    lua_createtable(l, 2, 0);
    lua_pushnumber(l, x);
    lua_rawseti(l, -2, 1);
    lua_pushnumber(l, y);
    lua_rawseti(l, -2, 2);
    _set_mt(l, vec2_mt_ref);
}

extern "C" void _new_rect(lua_State* l, double left, double top, double right, double bottom) {
    lua_createtable(l, 4, 0);
    const double v[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(l, v[i]);
        lua_rawseti(l, -2, i + 1);
    }
    _set_mt(l, rect_mt_ref);
}

extern "C" void _new_rgba(lua_State* l, double r, double g, double b, double a) {
    _new_color(l, rgba_fields, rgba_mt_ref, C4{{r, g, b, a}});
}

extern "C" void _new_hsva(lua_State* l, double h, double s, double v, double a) {
    _new_color(l, hsva_fields, hsva_mt_ref, C4{{h, s, v, a}});
}

// Reports a mismatch by returning false where _arg_vec2 would raise an error, so callers can try
// another type next. *out is written only on success. The length is tested but not the contents: a
// slot holding no number reads as 0.
extern "C" bool _check_vec2(lua_State* l, int index, Vector2* out) {
    index = _abs_index(l, index);
    if (!lua_istable(l, index) || lua_objlen(l, index) != 2)
        return false;
    out->x = static_cast<float>(_raw_number(l, index, 1));
    out->y = static_cast<float>(_raw_number(l, index, 2));
    return true;
}

extern "C" bool _check_rect(lua_State* l, int index, RectF* out) {
    index = _abs_index(l, index);
    if (!lua_istable(l, index) || lua_objlen(l, index) != 4)
        return false;
    out->left = static_cast<float>(_raw_number(l, index, 1));
    out->top = static_cast<float>(_raw_number(l, index, 2));
    out->right = static_cast<float>(_raw_number(l, index, 3));
    out->bottom = static_cast<float>(_raw_number(l, index, 4));
    return true;
}

// Packs red into the lowest byte and alpha into the highest: rgba(1, 0.5, 0, 1) becomes
// 0xFF0080FF. Unlike the vec2 and rect checkers it asks for a number in every field, so an hsva is
// refused and has to go through to_rgba first.
extern "C" bool _check_color(lua_State* l, int index, Color* out) {
    index = _abs_index(l, index);
    if (!lua_istable(l, index))
        return false;
    double c[4];
    for (int i = 0; i < 4; ++i) {
        lua_getfield(l, index, rgba_fields[i]);
        bool ok = lua_isnumber(l, -1);
        c[i] = lua_tonumber(l, -1);
        lua_pop(l, 1);
        if (!ok)
            return false;
    }
    *out = static_cast<Color>(_color_byte(c[0])) | static_cast<Color>(_color_byte(c[1])) << 8 |
           static_cast<Color>(_color_byte(c[2])) << 16 | static_cast<Color>(_color_byte(c[3])) << 24;
    return true;
}

/* ---- Openers ---- */

extern "C" int sorna_open_vec2(lua_State* l) {
    // The reference is set before the globals are registered, so no script can reach vec2 while it
    // is still LUA_NOREF.
    vec2_mt_ref = _new_value_mt(l, "_vec2.mt", vec2_methods);
    sorna_register_globals(l, vec2_globals);
    return 0;
}

extern "C" int sorna_open_rect(lua_State* l) {
    rect_mt_ref = _new_value_mt(l, "_rect.mt", rect_methods);
    sorna_register_globals(l, rect_globals);
    return 0;
}

extern "C" int sorna_open_colors(lua_State* l) {
    // Both metatables are made before the functions appear, because each conversion builds a
    // colour of the other kind.
    rgba_mt_ref = _new_value_mt(l, "_color_rgba.mt", rgba_methods);
    hsva_mt_ref = _new_value_mt(l, "_color_hsva.mt", hsva_methods);
    sorna_register_globals(l, color_globals);
    return 0;
}

extern "C" int sorna_open_misc(lua_State* l) {
    // lerp and smoothstep build vec2 and colour values, so the openers of those types have to run
    // before scripts use them on such values.
    sorna_register_globals(l, misc_globals);
    return 0;
}

extern "C" int sorna_open_rand(lua_State* l) {
    // Seeds from the clock in whole seconds, so runs differ until a script calls rand.seed, though
    // two starts within the same second share a sequence.
    rand_init(static_cast<uint32_t>(time(nullptr)));
    sorna_register_table(l, "rand", rand_funcs);
    return 0;
}

extern "C" int sorna_open_log(lua_State* l) {
    sorna_register_table(l, "log", log_funcs);
    return 0;
}

extern "C" int sorna_open_file(lua_State* l) {
    sorna_register_table(l, "file", file_funcs);
    return 0;
}
