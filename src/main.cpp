// Process entry: starts the log, runs the game and reports memory at exit.
#include "memory.h"
#include "utils.h"

int main(int argc, char** argv) {
    log_init("trevan.log", LOG_LEVEL_INFO);
    params_init(argc, const_cast<const char**>(argv));
    log_close();

    MemStats stats;
    mem_stats(&stats);
    LOG_INFO("Peak memory usage: %u bytes", stats.peak_bytes_allocated);
    return 0;
}
