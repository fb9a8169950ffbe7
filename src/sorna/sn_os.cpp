// Extends the scripts' `os` table with file moves and removal, plus platform calls that do nothing
// here. The has_ queries answer false and the other platform calls return no values, so a script
// that asks first can skip the feature.
#define MEM_FILE "src\\sorna\\sn_os"

#include "sorna/sn_os.h"

#include "utils.h"

namespace {

// Platform services (sharing, mail, alerts) that a desktop build lacks.
int sn_os_open(lua_State*) { return 0; }
int sn_os_alert(lua_State*) { return 0; }
int sn_os_has_twitter(lua_State* l) {
    lua_pushboolean(l, 0);
    return 1;
}
int sn_os_tweet(lua_State*) { return 0; }
int sn_os_has_facebook(lua_State* l) {
    lua_pushboolean(l, 0);
    return 1;
}
int sn_os_facebook_post(lua_State*) { return 0; }
int sn_os_has_mail(lua_State* l) {
    lua_pushboolean(l, 0);
    return 1;
}
int sn_os_mail(lua_State*) { return 0; }

// Both strings are checked before the file is touched, so a missing name raises an error and moves
// nothing.
int sn_os_move(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    const char* new_name = luaL_checkstring(l, 2);
    file_move(path, new_name);
    return 0;
}

// Returns no values, unlike Lua's standard os.remove, so a script cannot test the result.
int sn_os_remove(lua_State* l) {
    file_remove(luaL_checkstring(l, 1));
    return 0;
}

const luaL_Reg os_funcs[] = {
    {"open", sn_os_open},
    {"alert", sn_os_alert},
    {"has_twitter", sn_os_has_twitter},
    {"tweet", sn_os_tweet},
    {"has_facebook", sn_os_has_facebook},
    {"facebook_post", sn_os_facebook_post},
    {"has_mail", sn_os_has_mail},
    {"mail", sn_os_mail},
    {"move", sn_os_move},
    {"remove", sn_os_remove},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_os(lua_State* l) {
    sorna_register_table(l, "os", os_funcs);
    return 0;
}
