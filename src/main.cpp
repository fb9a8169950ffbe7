// Process entry: brings up the scheduler and the log, runs the game, shuts
// everything down and reports memory.
#include "async.h"
#include "http.h"
#include "quillon.h"
#include "utils.h"

int main(int argc, char** argv) {
    // The scheduler first: the log takes its lock from it.
    _async_init();
    log_init("trevan.log", LOG_LEVEL_INFO);
    params_init(argc, const_cast<const char**>(argv));

    int r = trevan_main(argc, const_cast<const char**>(argv));

    log_close();
    _http_check_close();
    _async_close();

    trevan_memory_report();
    return r;
}
