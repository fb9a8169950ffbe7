#define MEM_FILE "src\\sorna\\sn_localization"

#include "sorna/sn_localization.h"

#include "localization.h"

namespace {

// loc.init(path [, no_base]): recording for base.loc unless no_base is true.
int sn_loc_init(lua_State* l) {
    const char* path = luaL_checklstring(l, 1, nullptr);
    // A missing second argument reads as false, and Lua counts every value but nil and false as
    // true, so even 0 sets no_base.
    loc_init(path, lua_toboolean(l, 2));
    return 0;
}

int sn_loc_select(lua_State* l) {
    loc_select(luaL_checklstring(l, 1, nullptr));
    return 0;
}

// A text without translation comes back as the script's own string, whole.
int sn_loc_str(lua_State* l) {
    const char* text = luaL_checklstring(l, 1, nullptr);
    const char* shown = loc_str(text);
    if (shown == text)
        lua_pushvalue(l, 1);
    else
        lua_pushstring(l, shown);
    return 1;
}

int sn_loc_close(lua_State*) {
    loc_close();
    return 0;
}

const luaL_Reg loc_fns[] = {
    {"init", sn_loc_init},
    {"select", sn_loc_select},
    {"str", sn_loc_str},
    {"close", sn_loc_close},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_localization(lua_State* l) {
    sorna_register_table(l, "loc", loc_fns);
    return 0;
}
