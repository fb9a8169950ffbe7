// Adds interpolation, clamping and string hashing to the script globals. lerp and smoothstep both
// end in _lerp, which tells numbers, vec2s and colours apart by the arguments themselves;
// smoothstep only reshapes the weight first.
#define MEM_FILE "src\\sorna\\sn_misc"

#include "sorna/sn_misc.h"

#include "sorna/sn_color.h"
#include "sorna/sn_vec2.h"
#include "utils.h"

namespace {

// Reads the named fields of the first two arguments (through their
// metatables) into a and b; false when any of them is nil.
bool _lerp_fields(lua_State* l, const char* const* fields, int n, double* a, double* b) {
    // A miss does not stop the loops: absent fields are stored as 0, so a and b are meaningful
    // only when the result is true.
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

// The weight is not limited here: lerp(10, 20, 1.5) gives 10 + 1.5 * 10 = 25.
int _lerp(lua_State* l, double w) {
    if (lua_isnumber(l, 1) && lua_isnumber(l, 2)) {
        double a = lua_tonumber(l, 1), b = lua_tonumber(l, 2);
        lua_pushnumber(l, a + w * (b - a));
        return 1;
    }
    if (lua_istable(l, 1) && lua_istable(l, 2)) {
        static const char* const xy[2] = {"x", "y"};
        static const char* const rgba[4] = {"r", "g", "b", "a"};
        static const char* const hsva[4] = {"h", "s", "v", "a"};
        double a[4], b[4], r[4];
        // Kinds are tried in the order xy, rgba, hsva, and both tables need the full set. An rgba
        // and an hsva colour mix only if a metatable supplies the missing fields.
        if (_lerp_fields(l, xy, 2, a, b)) {
            sorna_vec2_push(l, a[0] + w * (b[0] - a[0]), a[1] + w * (b[1] - a[1]));
            return 1;
        }
        const char* const* kinds[2] = {rgba, hsva};
        // Must stay in the same order as kinds, since k indexes both.
        void (*const push[2])(lua_State*, double, double, double, double) = {sorna_rgba_push, sorna_hsva_push};
        for (int k = 0; k < 2; ++k) {
            if (_lerp_fields(l, kinds[k], 4, a, b)) {
                for (int i = 0; i < 4; ++i)
                    r[i] = a[i] + w * (b[i] - a[i]);
                push[k](l, r[0], r[1], r[2], r[3]);
                return 1;
            }
        }
    }
    return luaL_error(l, "bad arguments provided for lerp/smoothstep");
}

int sn_lerp(lua_State* l) { return _lerp(l, luaL_checknumber(l, 3)); }

int sn_smoothstep(lua_State* l) {
    double t = luaL_checknumber(l, 3);
    // The negated test also turns NaN into 0. With t = 0.25 the weight becomes 0.0625 * 2.5 =
    // 0.15625.
    if (t > 1.0)
        t = 1.0;
    else if (!(t > 0.0))
        t = 0.0;
    return _lerp(l, t * t * (3.0 - 2.0 * t));
}

int sn_clamp(lua_State* l) {
    double low = luaL_checknumber(l, 1);
    double high = luaL_checknumber(l, 2);
    double value = luaL_checknumber(l, 3);
    // Equal bounds are refused too. The value comes last: clamp(0, 10, 12) gives 10.
    if (low >= high)
        return luaL_error(l, "bad range provided for clamp");
    double v = value > low ? value : low;
    lua_pushnumber(l, v < high ? v : high);
    return 1;
}

int sn_hash(lua_State* l) {
    int n = sorna_check_nargs(l, 1, 2, "hash");
    size_t len;
    const char* s = luaL_checklstring(l, 1, &len);
    uint32_t seed = n == 2 ? static_cast<uint32_t>(luaL_checkinteger(l, 2)) : 0;
    // The hash reaches scripts as a signed number: 0xFFFFFFFF arrives as -1. Zero bytes in the
    // string are hashed too, as the length is passed.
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

}  // namespace

extern "C" int sorna_open_misc(lua_State* l) {
    sorna_register_globals(l, misc_globals);
    return 0;
}
