#define MEM_FILE "src\\sorna\\sorna"

#include "sorna/sorna.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "memory.h"
#include "sorna/sn_anim.h"
#include "sorna/sn_coldet.h"
#include "sorna/sn_color.h"
#include "sorna/sn_devmode.h"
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
#include "sorna/sn_traceback.h"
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
bool main_script_failed;

// The error value of a failed chunk or call may be any Lua value.
const char* _error_text(lua_State* ls) {
    // Yields null for values such as tables or nil; numbers are converted to strings.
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

// The VM whose bytecode the file holds when that is not this VM's: a chunk
// of the other VM is passed over rather than handed to a loader that cannot
// read it. Null for this VM's bytecode, source text and unreadable files.
const char* _foreign_bytecode(const char* path) {
    char head[4] = {};
    FILE* f = fopen(path, "rb");
    if (!f)
        return nullptr;
    size_t n = fread(head, 1, sizeof(head), f);
    fclose(f);
    const char* own = SORNA_VM_BYTECODE_SIGNATURE;
    if (n < 3 || head[0] != LUA_SIGNATURE[0] || memcmp(head, own, strlen(own)) == 0)
        return nullptr;
    if (memcmp(head, "\033LJ", 3) == 0)
        return "LuaJIT";
    if (n == 4 && memcmp(head, "\033Lua", 4) == 0)
        return "Lua 5.1";
    return nullptr;
}

// The main script's precompiled ".lc" twin, when there is one this VM runs.
char* _precompiled_twin(const char* path) {
    char* p = path_change_ext(path, "lc");
    if (!p || !file_exists(p)) {
        mem_free(p);
        return nullptr;
    }
    if (const char* other = _foreign_bytecode(p)) {
        LOG_WARNING("%s holds %s bytecode, which %s does not load: running %s instead", p, other,
                    SORNA_VM_NAME, path);
        mem_free(p);
        return nullptr;
    }
    return p;
}

// Runs before Lua's own file searcher (package.loaders[2]) and steps in only
// when a file it would find first on package.path holds bytecode of the
// other VM: such files are passed over with a warning and the next file
// found is loaded instead.
int _search_past_foreign_bytecode(lua_State* ls) {
    const char* name = luaL_checkstring(ls, 1);
    lua_getglobal(ls, "package");
    lua_getfield(ls, -1, "path");
    const char* templates = lua_tostring(ls, -1);
    if (!templates)
        return 0;
    const char* module_path = luaL_gsub(ls, name, ".", LUA_DIRSEP);
    bool passed_over = false;
    for (const char* t = templates; *t;) {
        size_t length = strcspn(t, ";");
        lua_pushlstring(ls, t, length);
        const char* file = luaL_gsub(ls, lua_tostring(ls, -1), "?", module_path);
        t += length;
        t += *t == ';';
        FILE* f = fopen(file, "r");
        if (!f) {
            lua_pop(ls, 2);
            continue;
        }
        fclose(f);
        if (const char* other = _foreign_bytecode(file)) {
            LOG_WARNING("%s holds %s bytecode, which %s does not load: passed over", file, other,
                        SORNA_VM_NAME);
            passed_over = true;
            lua_pop(ls, 2);
            continue;
        }
        if (!passed_over)
            return 0;
        if (luaL_loadfile(ls, file) != 0)
            luaL_error(ls, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(ls, -1));
        return 1;
    }
    return 0;
}

void _install_bytecode_searcher(lua_State* ls) {
    lua_getglobal(ls, "package");
    lua_getfield(ls, -1, "loaders");
    for (int i = static_cast<int>(lua_objlen(ls, -1)); i >= 2; --i) {
        lua_rawgeti(ls, -1, i);
        lua_rawseti(ls, -2, i + 1);
    }
    lua_pushcfunction(ls, _search_past_foreign_bytecode);
    lua_rawseti(ls, -2, 2);
    lua_pop(ls, 2);
}

int64_t _heap_bytes() {
    // Lua reports whole kilobytes and the remaining bytes separately: 3 and 100 make 3 * 1024 +
    // 100 = 3172.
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
    sorna_vm_setup(l);
    _install_bytecode_searcher(l);

    for (lua_CFunction opener : module_openers)
        opener(l);

    sn_states_init();
}

extern "C" void sorna_params(int32_t argc, const char** argv) {
    // Only the pointers are kept, so the array and its strings must stay valid until sorna_run_ex
    // has used them.
    sn_argc = argc;
    sn_argv = argv;
}

extern "C" int sorna_run_ex(const char* path) {
    char* p = _precompiled_twin(path);
    if (!p)
        p = strclone(path);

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
    // The handler only keeps the call stack, for development mode's screen.
    lua_pushcfunction(l, sorna_traceback_handler);
    if (luaL_loadfile(l, p) != 0 || lua_pcall(l, 0, LUA_MULTRET, top + 1) != 0) {
        const char* message = _error_text(l);
        LOG_WARNING("error in lua script:\n%s\n", message);
        printf("An error occured:\n%s\n", message);
        fflush(stdout);
        main_script_failed = true;
        devmode_error_screen(message, sorna_traceback_kept());
    }
    sorna_traceback_forget();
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
        // These three still receive the state, so they must run before lua_close. The pools are
        // drained last, after the state has released its memory. On a second call l is null and
        // only the drain runs.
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
    // n counts the format characters and so the pushed arguments: "df" pushes two, an empty format
    // none.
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
    // Unprotected: an error raised here goes to sorna_panic unless an outer protected call catches
    // it.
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
        // A step that does not shrink the heap ends the loop early. Both tests come after the
        // step, so at least one step runs even with ms 0.
        if (after >= before)
            break;
        // Wrap-safe "now is at or past the deadline".
        if (static_cast<int32_t>(time_ms_current() - deadline) >= 0)
            break;
    }
}

extern "C" void sorna_full_gc(void) { lua_gc(l, LUA_GCCOLLECT, 0); }

// The opener is called as a plain C function, not through Lua, so values it leaves on the stack
// stay there.
extern "C" int sorna_register(lua_CFunction opener) { return opener(l); }

extern "C" lua_State* sorna_lua_state(void) { return l; }

extern "C" bool sorna_main_script_failed(void) { return main_script_failed; }

extern "C" int sorna_panic(lua_State* ls) {
    log_append("PANIC: unprotected error in call to Lua API (");
    log_append(_error_text(ls));
    log_append(")\n");
    const char* traceback = sorna_traceback_kept();
    if (*traceback) {
        log_append(traceback);
        log_append("\n");
    }
    sorna_traceback_forget();
    // The process ends here: the player's data is saved and a profiled run
    // still gets its report.
    log_before_fatal_exit();
    profiler_close(ls);
    return 0;
}

/* ---- Callbacks ---- */

extern "C" void sorna_callback_set(lua_State* ls, int index, SornaCallback* cb) {
    // The type is checked before the old callback is released, so a wrong value leaves it in
    // place. A missing argument is not nil to lua_type and raises as well.
    int type = lua_type(ls, index);
    if (type != LUA_TFUNCTION && type != LUA_TNIL)
        luaL_error(ls, "wrong callback type");
    sorna_callback_clear(cb);
    if (type == LUA_TFUNCTION) {
        // luaL_ref pops the value it stores, so a copy is pushed and the argument stays where it
        // was.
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
    // Only a held reference is released, and the record is then zeroed, so clearing twice does no
    // harm.
    if (sorna_callback_is_set(cb))
        luaL_unref(cb->l, LUA_REGISTRYINDEX, cb->ref);
    cb->l = nullptr;
    cb->ref = 0;
}
