#define MEM_FILE "src\\quillon"

#include "quillon.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "async.h"
#include "memory.h"
#include "sorna/sn_devmode.h"
#include "sorna/sn_states.h"
#include "sorna/sn_traceback.h"
#include "sorna/sorna.h"
#include "utils.h"

namespace {

int _run_game(lua_State* l) {
    sorna_states_run(static_cast<const char*>(lua_touserdata(l, 1)));
    return 0;
}

// A fatal engine error says where the scripts were when it happened.
void _on_fatal(const char* message) {
    static bool reported;
    if (reported || strcmp(_async_thread_name(), "main") != 0)
        return;
    reported = true;
    char where[4096];
    sorna_traceback_where(sorna_lua_state(), where, sizeof(where));
    if (*where) {
        log_append(where);
        log_append("\n");
    }
    devmode_error_screen(message, where);
}

}  // namespace

extern "C" int trevan_main(int32_t argc, const char** argv) {
    sorna_init();
    sorna_params(argc, argv);
    devmode_init(argc, const_cast<char**>(argv));
    log_set_fatal_context(_on_fatal);

    // Every call from the engine into the scripts happens inside this one:
    // a script error that nothing else catches ends here with its stack.
    lua_State* l = sorna_lua_state();
    lua_pushcfunction(l, sorna_traceback_handler);
    lua_pushcfunction(l, _run_game);
    lua_pushlightuserdata(l, const_cast<char*>("quillon_scripts/main.lua"));
    int r = 0;
    if (lua_pcall(l, 1, 0, -3) != 0) {
        const char* message = lua_tostring(l, -1);
        std::string error = message ? message : "(error object is not a string)";
        std::string traceback = sorna_traceback_kept();
        sorna_panic(l);
        if (!devmode_on()) {
            log_close();
            fflush(stdout);
            _exit(1);
        }
        devmode_error_screen(error.c_str(), traceback.c_str());
        r = 1;
    }
    lua_settop(l, 0);
    log_set_fatal_context(nullptr);
    sorna_close();
    // A game whose main script did not run did not start.
    if (sorna_main_script_failed())
        r = 1;
    return r;
}

extern "C" void trevan_memory_report(void) {
    MemStats stats;
    mem_stats(&stats);
    LOG_INFO("Memory usage stats:");
    LOG_INFO(" Total allocations: %u", stats.n_allocations);
    LOG_INFO(" Peak dynamic memory usage: %zuB", static_cast<size_t>(stats.peak_bytes_allocated));
    // The dump is written only when something is still allocated.
    if (stats.bytes_allocated) {
        LOG_INFO(" Bytes still allocted: %zu", static_cast<size_t>(stats.bytes_allocated));
        LOG_INFO(" Dumping allocations info to memory.txt");
        mem_dump("memory.txt");
    }
}
