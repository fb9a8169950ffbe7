// Process entry: answers --help and --version, changes into a game folder
// named first on the command line, brings up the scheduler and the log, runs
// the game, shuts everything down and reports memory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "async.h"
#include "http.h"
#include "quillon.h"
#include "sorna/sn_devmode.h"
#include "utils.h"

namespace {

const char* const usage =
    "Usage: trevan [GAMEDIR] [ARGUMENT...]\n"
    "Runs the game of the current folder, or of GAMEDIR when that folder holds\n"
    "quillon_scripts/main.lua. Every argument, GAMEDIR included, reaches the\n"
    "scripts in the global table argv.\n"
    "\n"
    "  -dev           development mode: changed scripts restart the game,\n"
    "                 changed images are reloaded, errors stay on screen\n"
    "  -fsdev         files not found are also looked for under ../../bin/\n"
    "  -profile       profiles the scripts; -profile-out FILE also writes\n"
    "                 the call stacks to FILE\n"
    "  --help         prints this text\n"
    "  --version      prints the engine's version\n";

bool _is_game_folder(const char* path) {
    struct stat st;
    std::string main = std::string(path) + "/quillon_scripts/main.lua";
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && stat(main.c_str(), &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        printf("trevan %s\n", TREVAN_VERSION);
        return 0;
    }
    // A development-mode restart already runs in the game folder.
    if (argc >= 2 && !devmode_restarted() && _is_game_folder(argv[1]) && chdir(argv[1]) != 0) {
        fprintf(stderr, "Unable to change into the game folder %s\n", argv[1]);
        return 1;
    }

    // The scheduler first: the log takes its lock from it.
    _async_init();
    log_init("trevan.log", LOG_LEVEL_INFO);
    params_init(argc, const_cast<const char**>(argv));

    int r = trevan_main(argc, const_cast<const char**>(argv));

    log_close();
    _http_check_close();
    _async_close();

    trevan_memory_report();
    devmode_restart_if_asked();
    return r;
}
