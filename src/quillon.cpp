// Runs the engine around one Lua script, from start-up to shutdown, and logs memory totals on
// request.
#define MEM_FILE "src\\quillon"

#include "quillon.h"

#include "memory.h"
#include "sorna/sn_states.h"
#include "sorna/sorna.h"
#include "utils.h"

extern "C" int trevan_main(int32_t argc, const char** argv) {
    sorna_init();
    sorna_params(argc, argv);
    // The result is held so that the engine is closed before it is returned.
    int r = sorna_states_run("quillon_scripts/main.lua");
    sorna_close();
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
