#define MEM_FILE "src\\sorna\\sn_http"

#include "sorna/sn_http.h"

#include <cstdint>
#include <cstring>

#include "http.h"

namespace {

// The state the callbacks live in; each request carries its callback's
// registry reference as its user value.
lua_State* http_l;

void _deliver(int32_t code, const char* body, size_t body_size, const char* headers, size_t headers_size,
              void* user) {
    SornaCallback cb = {http_l, int(reinterpret_cast<intptr_t>(user))};
    if (!sorna_callback_push(&cb))
        return;
    lua_pushinteger(http_l, code);
    lua_pushlstring(http_l, body, body_size);
    if (headers)
        lua_pushlstring(http_l, headers, headers_size);
    else
        lua_pushnil(http_l);
    // Cleared before the call, so the reference is gone even if the callback raises. The function
    // itself is already on the stack and stays alive there.
    sorna_callback_clear(&cb);
    lua_call(http_l, 3, 0);
}

// The callback at `index` as the user value of a request.
void* _take_callback(lua_State* l, int index) {
    SornaCallback cb = {};
    sorna_callback_set(l, index, &cb);
    // The integer reference travels inside the pointer value, so there is no allocation to free.
    // _deliver reverses the cast.
    return reinterpret_cast<void*>(intptr_t(cb.ref));
}

// A URL or content type is a C text: a zero byte would cut it short.
const char* _check_text(lua_State* l, int index, const char* fname) {
    size_t len;
    const char* s = luaL_checklstring(l, index, &len);
    if (strlen(s) != len)
        luaL_error(l, "Bad args to %s", fname);
    return s;
}

// http.get(url, callback [, get_header])
int sn_http_get(lua_State* l) {
    int n = lua_gettop(l);
    if (n < 2 || n > 3 || !lua_isfunction(l, 2))
        return luaL_error(l, "Bad args to http.get");
    const char* url = _check_text(l, 1, "http.get");
    bool get_header = n == 3 && lua_toboolean(l, 3);
    http_get_ex(url, get_header, _deliver, _take_callback(l, 2));
    return 0;
}

// http.post(url, body, [content_type,] callback [, get_header]). With four
// arguments a text (or number) third one is the content type and a boolean
// fourth one is get_header; the callback is the last argument that remains.
int sn_http_post(lua_State* l) {
    int n = lua_gettop(l);
    if (n < 3 || n > 5)
        return luaL_error(l, "Bad args to http.post");
    const char* url = _check_text(l, 1, "http.post");
    size_t body_size;
    const char* body = luaL_checklstring(l, 2, &body_size);
    int third = lua_type(l, 3);
    bool has_content_type = n == 5 || (n == 4 && (third == LUA_TSTRING || third == LUA_TNUMBER));
    bool has_get_header = n == 5 || (n == 4 && lua_type(l, 4) == LUA_TBOOLEAN);
    int callback = n - (has_get_header ? 1 : 0);
    if (callback <= (has_content_type ? 3 : 2) || !lua_isfunction(l, callback))
        return luaL_error(l, "Bad args to http.post");
    const char* content_type = has_content_type ? _check_text(l, 3, "http.post") : nullptr;
    bool get_header = has_get_header && lua_toboolean(l, n);
    http_post_ex(url, get_header, body, body_size, content_type, _deliver, _take_callback(l, callback));
    return 0;
}

// http.configure{connect_timeout = s, low_speed_limit = bytes/s,
// low_speed_time = s, transfer_timeout = s, max_response = bytes,
// ca_file = path|false}
int sn_http_configure(lua_State* l) {
    if (lua_gettop(l) != 1 || !lua_istable(l, 1))
        return luaL_error(l, "Bad args to http.configure");
    HttpSettings s;
    http_get_settings(&s);
    lua_pushnil(l);
    while (lua_next(l, 1)) {
        const char* key = lua_type(l, -2) == LUA_TSTRING ? lua_tostring(l, -2) : "";
        bool number = lua_type(l, -1) == LUA_TNUMBER && lua_tonumber(l, -1) >= 0;
        double v = number ? lua_tonumber(l, -1) : 0;
        if (number && strcmp(key, "connect_timeout") == 0 && v * 1000 <= UINT32_MAX)
            s.connect_timeout_ms = uint32_t(v * 1000);
        else if (number && strcmp(key, "low_speed_limit") == 0 && v <= UINT32_MAX)
            s.low_speed_bytes = uint32_t(v);
        else if (number && strcmp(key, "low_speed_time") == 0 && v <= UINT32_MAX)
            s.low_speed_time_s = uint32_t(v);
        else if (number && strcmp(key, "transfer_timeout") == 0 && v * 1000 <= UINT32_MAX)
            s.transfer_timeout_ms = uint32_t(v * 1000);
        else if (number && strcmp(key, "max_response") == 0 && v >= 1 && v <= double(SIZE_MAX / 2))
            s.max_response_bytes = size_t(v);
        else if (strcmp(key, "ca_file") == 0 && lua_type(l, -1) == LUA_TSTRING)
            s.ca_file = lua_tostring(l, -1);
        else if (strcmp(key, "ca_file") == 0 && lua_type(l, -1) == LUA_TBOOLEAN && !lua_toboolean(l, -1))
            s.ca_file = nullptr;
        else
            return luaL_error(l, "Bad args to http.configure");
        lua_pop(l, 1);
    }
    http_set_settings(&s);
    return 0;
}

const luaL_Reg http_fns[] = {
    {"get", sn_http_get},
    {"post", sn_http_post},
    {"configure", sn_http_configure},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int sorna_open_http(lua_State* l) {
    http_l = l;
    sorna_register_table(l, "http", http_fns);
    return 0;
}

extern "C" void sn_http_close(lua_State*) {
    // Comes before http_l is cleared, because _deliver uses that state.
    http_cancel(_deliver);
    http_l = nullptr;
}
