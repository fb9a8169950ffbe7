// Gives scripts two kinds of colour as plain Lua tables with four number fields and one metatable
// per kind. The constructors, conversions and operators gather their input into a C4, compute in
// doubles and push a new table, so operands are not changed. sorna_open_colors has to run before
// any colour is pushed, because it fills the two registry references that _push attaches.
// Script-side channels are not clamped; sorna_color_read is where a colour shrinks to packed
// bytes.
#define MEM_FILE "src\\sorna\\sn_color"

#include "sorna/sn_color.h"

#include <cmath>

#include "sorna/sn_value.h"

namespace {

// Until sorna_open_colors sets these, the registry lookup in _push finds nil and a colour would
// carry no metatable. They belong to the registry of the state opened last.
int rgba_mt_ref = LUA_NOREF;
int hsva_mt_ref = LUA_NOREF;

// The slot order matters: slot 3 is alpha in both lists, which lets the conversions copy it across
// by index.
const char* const rgba_fields[4] = {"r", "g", "b", "a"};
const char* const hsva_fields[4] = {"h", "s", "v", "a"};

struct C4 {
    double c[4];
};

// Goes by field names, not by metatable. A missing or non-numeric field reads as 0, so {r = 1}
// becomes 1, 0, 0, 0 with alpha 0, not the constructors' default of 1.
C4 _read_fields(lua_State* l, int index, const char* const* fields) {
    C4 out;
    for (int i = 0; i < 4; ++i) {
        lua_getfield(l, index, fields[i]);
        out.c[i] = lua_tonumber(l, -1);
        lua_pop(l, 1);
    }
    return out;
}

void _push(lua_State* l, const char* const* fields, int mt_ref, const C4& v) {
    lua_createtable(l, 0, 4);
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(l, v.c[i]);
        lua_setfield(l, -2, fields[i]);
    }
    lua_rawgeti(l, LUA_REGISTRYINDEX, mt_ref);
    lua_setmetatable(l, -2);
}

// Reads three or four values, a defaulting to 1, for the rgba and hsva
// constructors.
int _ctor(lua_State* l, const char* name, const char* const* fields, int mt_ref) {
    int n = sorna_check_nargs(l, 3, 4, name);
    // Alpha defaults only when the fourth argument is absent. An explicit nil still counts as an
    // argument and raises here.
    C4 v = {{luaL_checknumber(l, 1), luaL_checknumber(l, 2), luaL_checknumber(l, 3),
             n == 4 ? luaL_checknumber(l, 4) : 1.0}};
    _push(l, fields, mt_ref, v);
    return 1;
}

int sn_rgba(lua_State* l) { return _ctor(l, "rgba", rgba_fields, rgba_mt_ref); }
int sn_hsva(lua_State* l) { return _ctor(l, "hsva", hsva_fields, hsva_mt_ref); }

int sn_to_rgba(lua_State* l) {
    luaL_checktype(l, 1, LUA_TTABLE);
    C4 in = _read_fields(l, 1, hsva_fields);
    // Alpha takes no part in the conversion and is carried over as it is.
    C4 out = {{0.0, 0.0, 0.0, in.c[3]}};
    hsv_to_rgb_channels(in.c[0], in.c[1], in.c[2], out.c);
    _push(l, rgba_fields, rgba_mt_ref, out);
    return 1;
}

int sn_to_hsva(lua_State* l) {
    luaL_checktype(l, 1, LUA_TTABLE);
    C4 in = _read_fields(l, 1, rgba_fields);
    C4 out = {{0.0, 0.0, 0.0, in.c[3]}};
    rgb_to_hsv_channels(in.c[0], in.c[1], in.c[2], out.c);
    _push(l, hsva_fields, hsva_mt_ref, out);
    return 1;
}

// Colour operators: the result has the left operand's kind.
int _op(lua_State* l, const char* const* fields, int mt_ref, char op) {
    // Lua also calls the metamethod when only the right operand is a colour, so 2 * c arrives with
    // a number first and raises here.
    luaL_checktype(l, 1, LUA_TTABLE);
    C4 a = _read_fields(l, 1, fields);
    C4 r;
    // A scalar applies to alpha as well: rgba(1, 0.5, 0, 1) * 0.5 gives 0.5, 0.25, 0, 0.5.
    if ((op == '*' || op == '/') && lua_type(l, 2) != LUA_TTABLE) {
        double k = luaL_checknumber(l, 2);
        for (int i = 0; i < 4; ++i)
            r.c[i] = op == '*' ? a.c[i] * k : a.c[i] / k;
    } else {
        // Only a table divisor gets this far, so this check always raises, with Lua's "number
        // expected" error. The channel loop below therefore never sees '/'.
        if (op == '/')
            luaL_checknumber(l, 2);
        luaL_checktype(l, 2, LUA_TTABLE);
        // The right operand is read with the left one's field names. Adding an hsva to an rgba
        // thus finds no r, g or b, and only alpha gains anything.
        C4 b = _read_fields(l, 2, fields);
        for (int i = 0; i < 4; ++i)
            r.c[i] = op == '+' ? a.c[i] + b.c[i] : op == '-' ? a.c[i] - b.c[i] : a.c[i] * b.c[i];
    }
    _push(l, fields, mt_ref, r);
    return 1;
}

int sn_rgba_add(lua_State* l) { return _op(l, rgba_fields, rgba_mt_ref, '+'); }
int sn_rgba_sub(lua_State* l) { return _op(l, rgba_fields, rgba_mt_ref, '-'); }
int sn_rgba_mul(lua_State* l) { return _op(l, rgba_fields, rgba_mt_ref, '*'); }
int sn_rgba_div(lua_State* l) { return _op(l, rgba_fields, rgba_mt_ref, '/'); }
int sn_hsva_add(lua_State* l) { return _op(l, hsva_fields, hsva_mt_ref, '+'); }
int sn_hsva_sub(lua_State* l) { return _op(l, hsva_fields, hsva_mt_ref, '-'); }
int sn_hsva_mul(lua_State* l) { return _op(l, hsva_fields, hsva_mt_ref, '*'); }
int sn_hsva_div(lua_State* l) { return _op(l, hsva_fields, hsva_mt_ref, '/'); }

int _tostring(lua_State* l, const char* kind, const char* const* fields) {
    luaL_checktype(l, 1, LUA_TTABLE);
    C4 v = _read_fields(l, 1, fields);
    return sorna_value_push_text(l, kind, v.c, 4);
}

int sn_rgba_tostring(lua_State* l) { return _tostring(l, "rgba", rgba_fields); }
int sn_hsva_tostring(lua_State* l) { return _tostring(l, "hsva", hsva_fields); }

const luaL_Reg color_globals[] = {
    {"rgba", sn_rgba},
    {"hsva", sn_hsva},
    {"to_rgba", sn_to_rgba},
    {"to_hsva", sn_to_hsva},
    {nullptr, nullptr},
};

const luaL_Reg rgba_methods[] = {
    {"__add", sn_rgba_add}, {"__sub", sn_rgba_sub},           {"__mul", sn_rgba_mul},
    {"__div", sn_rgba_div}, {"__tostring", sn_rgba_tostring}, {nullptr, nullptr},
};

const luaL_Reg hsva_methods[] = {
    {"__add", sn_hsva_add}, {"__sub", sn_hsva_sub},           {"__mul", sn_hsva_mul},
    {"__div", sn_hsva_div}, {"__tostring", sn_hsva_tostring}, {nullptr, nullptr},
};

// Examples: 0.5 scales to 127.5 and rounds to 128; 1.5 scales to 382.5, rounds to 382 and wraps to
// 126; -0.1 scales to -25.5, rounds to -26 and wraps to 230.
uint8_t _color_byte(double channel) {
    float scaled = std::nearbyint(static_cast<float>(channel * 255.0));
    // Beyond 2^63 (and for NaN) there are no meaningful low bits left.
    if (!(std::fabs(scaled) < 9.2e18f))
        return 0;
    // The signed step is needed because converting a negative float straight to an unsigned type
    // is undefined. The range check above keeps the value within int64_t.
    return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)));
}

}  // namespace

extern "C" void sorna_rgba_push(lua_State* l, double r, double g, double b, double a) {
    _push(l, rgba_fields, rgba_mt_ref, C4{{r, g, b, a}});
}

extern "C" void sorna_hsva_push(lua_State* l, double h, double s, double v, double a) {
    _push(l, hsva_fields, hsva_mt_ref, C4{{h, s, v, a}});
}

// Red lands in the lowest byte and alpha in the highest, so rgba(1, 0.5, 0, 1) reads as
// 0xFF0080FF.
extern "C" bool sorna_color_read(lua_State* l, int index, Color* out) {
    if (!lua_istable(l, index))
        return false;
    // Makes a relative index absolute: with three values on the stack, -1 becomes 3.
    // Pseudo-indices, from LUA_REGISTRYINDEX down, are not stack slots and pass unchanged.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(l) + index + 1 : index;
    double c[4];
    for (int i = 0; i < 4; ++i) {
        lua_getfield(l, index, rgba_fields[i]);
        // Numeric strings pass too. The result is kept until after the pop, so the failure return
        // also leaves the stack balanced.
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

extern "C" int sorna_open_colors(lua_State* l) {
    rgba_mt_ref = sorna_value_new_mt(l, "_color_rgba.mt", rgba_methods);
    hsva_mt_ref = sorna_value_new_mt(l, "_color_hsva.mt", hsva_methods);
    sorna_register_globals(l, color_globals);
    return 0;
}
