// Leaves `gamecenter` nil, so a script can test for it.
#define MEM_FILE "src\\sorna\\sn_gamecenter"

#include "sorna/sn_gamecenter.h"

extern "C" int sorna_open_gamecenter(lua_State* l) {
    lua_pushnil(l);
    lua_setglobal(l, "gamecenter");
    return 0;
}
