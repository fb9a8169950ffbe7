// Binds whole-file access to Lua: the functions take the path as their first argument, raise a Lua
// error if it is not a string, and leave the work to the engine's file helpers.
#define MEM_FILE "src\\sorna\\sn_file"

#include "sorna/sn_file.h"

#include "memory.h"
#include "utils.h"

namespace {

int sn_file_exists(lua_State* l) {
    lua_pushboolean(l, file_exists(luaL_checkstring(l, 1)));
    return 1;
}

// The whole file, zero bytes included.
int sn_file_read(lua_State* l) {
    size_t size;
    char* text = txtfile_read_bytes(luaL_checkstring(l, 1), &size);
    // Lua makes its own copy of the bytes, so the buffer can be freed straight after.
    lua_pushlstring(l, text, size);
    mem_free(text);
    return 1;
}

// The string is written whole, zero bytes included.
int sn_file_write(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    size_t len;
    const char* text = luaL_checklstring(l, 2, &len);
    txtfile_write_bytes(path, text, len);
    return 0;
}

const luaL_Reg file_funcs[] = {
    {"exists", sn_file_exists},
    {"read", sn_file_read},
    {"write", sn_file_write},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_file(lua_State* l) {
    sorna_register_table(l, "file", file_funcs);
    return 0;
}
