#define MEM_FILE "src\\utils"

#include "utils.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "memory.h"

/* ---- Log ---- */

namespace {

FILE* log_file;
uint32_t log_level = LOG_LEVEL_INFO;
std::mutex log_cs;

const char* _level_name(uint32_t level) {
    static const char* const names[] = {"ERROR", "WARNING", "INFO"};
    return level < 3 ? names[level] : "???";
}

}  // namespace

extern "C" bool log_init(const char* path, uint32_t level) {
    bool opened = true;
    log_file = stderr;
    if (path) {
        FILE* f = fopen(path, "w");
        if (f)
            log_file = f;
        else
            opened = false;
    }
    log_level = level;
    LOG_INFO("Log initialized");
    return opened;
}

extern "C" void log_close(void) {
    LOG_INFO("Log closed");
    std::lock_guard<std::mutex> guard(log_cs);
    if (log_file && log_file != stderr)
        fclose(log_file);
    log_file = stderr;
}

extern "C" void log_send(uint32_t level, const char* format, va_list args) {
    if (level > log_level)
        return;
    char message[512];
    vsnprintf(message, sizeof(message), format, args);
    std::lock_guard<std::mutex> guard(log_cs);
    fprintf(log_file ? log_file : stderr, "%s: %s\n", _level_name(level), message);
}

extern "C" void log_printf(uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_send(level, format, args);
    va_end(args);
}

extern "C" void log_fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_send(LOG_LEVEL_ERROR, format, args);
    va_end(args);
    log_close();
    fflush(stdout);
    exit(1);
}

/* ---- Program parameters ---- */

namespace {

int32_t largc;
const char** largv;

}  // namespace

extern "C" void params_init(int32_t argc, const char** argv) {
    largc = argc;
    largv = argv;
}

extern "C" int32_t params_count(void) { return largc - 1; }

extern "C" const char* params_get(int32_t i) { return largv[i + 1]; }

extern "C" int32_t params_find(const char* s) {
    for (int32_t i = 1; i < largc; ++i)
        if (strcmp(largv[i], s) == 0)
            return i - 1;
    return -1;
}
