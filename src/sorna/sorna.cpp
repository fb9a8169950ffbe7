#define MEM_FILE "src\\sorna\\sorna"

#include "sorna/sorna.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <lua-bitop.h>
}

#include "memory.h"
#include "sorna/sn_anim.h"
#include "sorna/sn_coldet.h"
#include "sorna/sn_color.h"
#include "sorna/sn_file.h"
#include "sorna/sn_gamecenter.h"
#include "sorna/sn_http.h"
#include "sorna/sn_keyval.h"
#include "sorna/sn_localization.h"
#include "sorna/sn_mfx.h"
#include "sorna/sn_log.h"
#include "sorna/sn_misc.h"
#include "sorna/sn_mml.h"
#include "sorna/sn_os.h"
#include "sorna/sn_rand.h"
#include "sorna/sn_rect.h"
#include "sorna/sn_sprsheet.h"
#include "sorna/sn_states.h"
#include "sorna/sn_system.h"
#include "sorna/sn_vec2.h"
#include "sorna/profiler.h"
#include "sorna/sorna_alloc.h"
#include "sys_misc_sdl.h"
#include "utils.h"

namespace {

lua_State* l;
int32_t sn_argc;
const char** sn_argv;
bool profiling;

// The error value of a failed chunk or call may be any Lua value.
const char* _error_text(lua_State* ls) {
    const char* message = lua_tostring(ls, -1);
    return message ? message : "(error object is not a string)";
}

// Called in this order at start-up, one opener a line. A new module adds
// its opener at its place in the order.
const lua_CFunction module_openers[] = {
    sorna_open_vec2,
    sorna_open_rect,
    sorna_open_colors,
    sorna_open_misc,
    sorna_open_rand,
    sorna_open_log,
    sorna_open_file,
    sorna_open_mml,
    sorna_open_states,
    sorna_open_system,
    sorna_open_sprsheet,
    sorna_open_mfx,
    sorna_open_coldet,
    sorna_open_keyval,
    sorna_open_gamecenter,
    sorna_open_os,
    sorna_open_http,
    sorna_open_localization,
    sorna_open_anim,
};

int64_t _heap_bytes() {
    return int64_t{lua_gc(l, LUA_GCCOUNT, 0)} * 1024 + lua_gc(l, LUA_GCCOUNTB, 0);
}

}  // namespace

/* ---- The host ---- */

extern "C" void sorna_init(void) { sorna_init_ex(false); }

extern "C" void sorna_init_ex(bool pooled) {
    if (pooled) {
        sorna_pools_init();
        l = sorna_newstate();
    } else {
        l = luaL_newstate();
    }
    if (!l)
        LOG_ERROR("Unable to create the script state");
    lua_atpanic(l, sorna_panic);

    luaL_openlibs(l);
    lua_pushcfunction(l, luaopen_bit);
    lua_pushstring(l, "bit");
    lua_call(l, 1, 0);

    for (lua_CFunction opener : module_openers)
        opener(l);

    sn_states_init();
}

extern "C" void sorna_params(int32_t argc, const char** argv) {
    sn_argc = argc;
    sn_argv = argv;
}

extern "C" int sorna_run_ex(const char* path) {
    char* p = path_change_ext(path, "lc");
    if (!p || !file_exists(p)) {
        mem_free(p);
        p = strclone(path);
    }

    // Modules are looked for beside the main script only, precompiled first.
    char* folder = path_get_folder(p);
    const char* dir = folder ? folder : "./";
    lua_getglobal(l, "package");
    lua_pushfstring(l, "./%s?.lc;./%s?.lua", dir, dir);
    lua_setfield(l, -2, "path");
    lua_pop(l, 1);
    mem_free(folder);

    if (sn_argv) {
        lua_createtable(l, sn_argc, 0);
        for (int32_t i = 0; i < sn_argc; ++i) {
            if (strcmp(sn_argv[i], "-fsdev") == 0)
                fs_devmode = true;
            if (strcmp(sn_argv[i], "-profile") == 0)
                profiling = true;
            lua_pushstring(l, sn_argv[i]);
            lua_rawseti(l, -2, i + 1);
        }
        lua_setglobal(l, "argv");
    }

    // "-profile-out <file>" profiles as "-profile" does and also writes
    // the call stacks to the file.
    const char* profile_out = profiler_out_path(sn_argc, sn_argv);
    if (profiling || profile_out)
        profiler_init_ex(l, profile_out);

    int top = lua_gettop(l);
    if (luaL_loadfile(l, p) != 0 || lua_pcall(l, 0, LUA_MULTRET, 0) != 0) {
        const char* message = _error_text(l);
        LOG_WARNING("error in lua script:\n%s\n", message);
        printf("An error occured:\n%s\n", message);
        fflush(stdout);
    }
    // Whatever the chunk returned (or the error) is of no further use.
    lua_settop(l, top);

    mem_free(p);
    return 0;
}

extern "C" int sorna_run(const char* path) {
    sorna_init();
    int r = sorna_run_ex(path);
    sorna_close();
    return r;
}

extern "C" void sorna_close(void) {
    if (l) {
        profiler_close(l);
        sn_states_close(l);
        sn_http_close(l);
        lua_close(l);
    }
    l = nullptr;
    sorna_pools_drain();
}

extern "C" double sorna_call(const char* name, const char* format, ...) {
    lua_getglobal(l, name);
    if (!lua_isfunction(l, -1))
        LOG_ERROR("Unable to call %s - no such function", name);
    va_list args;
    va_start(args, format);
    int n = 0;
    for (const char* c = format; *c; ++c, ++n) {
        switch (*c) {
        case 'd':
            lua_pushinteger(l, va_arg(args, int32_t));
            break;
        case 'u':
            lua_pushinteger(l, va_arg(args, uint32_t));
            break;
        case 'f':
            lua_pushnumber(l, va_arg(args, double));
            break;
        case 's':
            lua_pushstring(l, va_arg(args, const char*));
            break;
        default:
            va_end(args);
            LOG_ERROR("Unknown sorna_call fmt type %c", *c);
        }
    }
    va_end(args);
    lua_call(l, n, 1);
    double result = lua_tonumber(l, -1);
    lua_pop(l, 1);
    return result;
}

extern "C" void sorna_gc(uint32_t ms) {
    uint32_t deadline = time_ms_current() + ms;
    for (;;) {
        int64_t before = _heap_bytes();
        lua_gc(l, LUA_GCSTEP, 0);
        int64_t after = _heap_bytes();
        if (after >= before)
            break;
        // Wrap-safe "now is at or past the deadline".
        if (static_cast<int32_t>(time_ms_current() - deadline) >= 0)
            break;
    }
}

extern "C" void sorna_full_gc(void) { lua_gc(l, LUA_GCCOLLECT, 0); }

extern "C" int sorna_register(lua_CFunction opener) { return opener(l); }

extern "C" lua_State* sorna_lua_state(void) { return l; }

extern "C" int sorna_panic(lua_State* ls) {
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", _error_text(ls));
    fflush(stderr);
    // The process ends here: the player's data is saved and a profiled run
    // still gets its report.
    log_before_fatal_exit();
    profiler_close(ls);
    return 0;
}

/* ---- Callbacks ---- */

extern "C" void sorna_callback_set(lua_State* ls, int index, SornaCallback* cb) {
    int type = lua_type(ls, index);
    if (type != LUA_TFUNCTION && type != LUA_TNIL)
        luaL_error(ls, "wrong callback type");
    sorna_callback_clear(cb);
    if (type == LUA_TFUNCTION) {
        lua_pushvalue(ls, index);
        cb->ref = luaL_ref(ls, LUA_REGISTRYINDEX);
        cb->l = ls;
    }
}

extern "C" bool sorna_callback_is_set(const SornaCallback* cb) { return cb->l && cb->ref > 0; }

extern "C" bool sorna_callback_push(const SornaCallback* cb) {
    if (!sorna_callback_is_set(cb))
        return false;
    lua_rawgeti(cb->l, LUA_REGISTRYINDEX, cb->ref);
    return true;
}

extern "C" void sorna_callback_clear(SornaCallback* cb) {
    if (sorna_callback_is_set(cb))
        luaL_unref(cb->l, LUA_REGISTRYINDEX, cb->ref);
    cb->l = nullptr;
    cb->ref = 0;
}
