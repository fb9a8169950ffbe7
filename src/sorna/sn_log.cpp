// Sends script strings to the engine's log at three levels. The message is an argument to "%s",
// never the format itself, so a percent sign in it prints unchanged.
#define MEM_FILE "src\\sorna\\sn_log"

#include "sorna/sn_log.h"

#include "utils.h"

namespace {

int sn_log_error(lua_State* l) { LOG_ERROR("%s", luaL_checkstring(l, 1)); }

int sn_log_warning(lua_State* l) {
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

}  // namespace

extern "C" int sorna_open_log(lua_State* l) {
    sorna_register_table(l, "log", log_funcs);
    return 0;
}
