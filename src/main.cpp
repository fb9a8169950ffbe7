// Process entry: brings up the scheduler and the log, runs the game, shuts
// everything down and reports memory.
#include "quillon.h"
#include "utils.h"

int main(int argc, char** argv) {
    // TODO(scheduler): _async_init() comes first, before the log takes its lock.
    log_init("trevan.log", LOG_LEVEL_INFO);
    params_init(argc, const_cast<const char**>(argv));

    int r = trevan_main(argc, const_cast<const char**>(argv));

    log_close();
    // The HTTP client's check-and-close (_http_check_close) goes here.
    // TODO(scheduler): _async_close() goes here.

    trevan_memory_report();
    return r;
}
