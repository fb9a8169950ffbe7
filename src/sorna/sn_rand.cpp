// Gives scripts integers and floats from the engine's global generator. Opening the table seeds it
// by the clock, and rand.seed restarts it from a chosen value for a repeatable sequence.
#define MEM_FILE "src\\sorna\\sn_rand"

#include "sorna/sn_rand.h"

#include <cmath>
#include <ctime>

#include "random.h"

namespace {

int sn_rand_seed(lua_State* l) {
    // The seed is cut to 32 bits, so -1 is the same seed as 4294967295.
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
    sorna_argcheck(l, n == 0 || n == 2, SORNA_NARGS, "rand.float");
    double min = 0.0, max = 1.0;
    if (n == 2) {
        min = luaL_checknumber(l, 1);
        max = luaL_checknumber(l, 2);
    }
    // Scales a 32-bit draw by 2^-32 into 0 up to but not including 1. A draw of 0x80000000 gives
    // 0.5, which for the range 2 to 4 becomes 3.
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

}  // namespace

extern "C" int sorna_open_rand(lua_State* l) {
    rand_init(static_cast<uint32_t>(time(nullptr)));
    sorna_register_table(l, "rand", rand_funcs);
    return 0;
}
