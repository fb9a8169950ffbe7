/* Log, program parameters, binary and text files, paths, strings, hashing. */
#ifndef TREVAN_UTILS_H
#define TREVAN_UTILS_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Log ---- */

enum { LOG_LEVEL_ERROR = 0, LOG_LEVEL_WARNING = 1, LOG_LEVEL_INFO = 2 };
/* A message longer than LOG_MESSAGE_SIZE - 1 characters is cut. */
enum { LOG_MESSAGE_SIZE = 512, LOG_DEFAULT_SIZE_LIMIT = 8 * 1024 * 1024 };

/* Opens the log (path null: standard error). When the file cannot be created
   the log still works, on standard error, and false is returned.
   A warning repeated at once (raised every frame) is written the first
   time; then its count is written with it, "(repeated N times)", at most
   every 10 seconds and when the log closes. A log file that cannot be
   written, or that reaches its size limit, gets a last line if it can and
   the log goes on on standard error. */
bool log_init(const char* path, uint32_t level);
void log_close(void);
void log_send(uint32_t level, const char* format, va_list args);
void log_printf(uint32_t level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/* The size the log file may reach (LOG_DEFAULT_SIZE_LIMIT at start). */
void log_set_size_limit(size_t bytes);
/* Logs an ERROR line (to standard error as well when the log is a file),
   runs the functions given to log_on_fatal_exit, closes the log and ends
   the process with status 1, from any thread. */
void log_fatal(const char* format, ...)
    __attribute__((format(printf, 1, 2), noreturn));
/* Called by log_fatal after the ERROR line, before the process ends; null
   for none. The fuzz targets throw from it to go on with the next input. */
typedef void (*LogFatalHook)(void);
void log_set_fatal_hook(LogFatalHook hook);
/* Work a fatal error must not skip, such as saving what the game already
   handed to the engine: up to 8 functions, each kept once however often it
   is given, run in order before any fatal exit. They are run by log_fatal,
   and by log_before_fatal_exit for a fatal exit that does not go through it
   (the script host's panic handler). They run once per process, and not
   when the failing thread is inside one of the engine's critical sections
   (the data guarded there may be half changed); work that hangs for 10
   seconds ends the process anyway. */
void log_on_fatal_exit(LogFatalHook fn);
void log_before_fatal_exit(void);

/* Called by log_fatal with the message after its ERROR line (before the
   fatal hook): adds where the error was reached from. Null for none. */
typedef void (*LogFatalContext)(const char* message);
void log_set_fatal_context(LogFatalContext context);
/* Writes text as it stands (no level, no newline added) to the log and to
   standard error: the lines that follow a fatal error or a script error. */
void log_append(const char* text);
/* Writes out what the log holds buffered, for a reader watching the file. */
void log_flush(void);

#define LOG_INFO(...) log_printf(LOG_LEVEL_INFO, __VA_ARGS__)
#define LOG_WARNING(...) log_printf(LOG_LEVEL_WARNING, __VA_ARGS__)
#define LOG_ERROR(...) log_fatal(__VA_ARGS__)

/* ---- Program parameters ---- */

void params_init(int32_t argc, const char** argv);
int32_t params_count(void);
const char* params_get(int32_t i);
int32_t params_find(const char* s);

/* ---- Binary files (fatal on failure, little-endian) ---- */

/* Development mode: files not found at their plain path are looked for
   under fs_devmode_prefix as well. */
extern bool fs_devmode;
extern const char* fs_devmode_prefix;

bool file_exists(const char* path);
FILE* file_open(const char* path);
void file_close(FILE* f);
int32_t file_size(FILE* f);
void file_seek(FILE* f, int32_t offset);
uint8_t file_read_byte(FILE* f);
uint16_t file_read_uint16(FILE* f);
uint32_t file_read_uint32(FILE* f);
float file_read_float(FILE* f);
void file_read(FILE* f, void* dest, size_t size);
FILE* file_create(const char* path);
void file_write_byte(FILE* f, uint8_t value);
void file_write_uint16(FILE* f, uint16_t value);
void file_write_uint32(FILE* f, uint32_t value);
void file_write_float(FILE* f, float value);
void file_write(FILE* f, const void* src, size_t size);
void file_remove(const char* path);
void file_move(const char* path, const char* new_name);

/* ---- Replacing files ----
   Every writer that replaces a player's file goes through these: the data
   goes to a temporary file created exclusively beside `path` (never through
   an existing file or symlink), is flushed and synced, and only then renamed
   over `path`. On any failure the temporary is removed, the old file stays
   as it was, and false is returned. */

bool file_replace(const char* path, const void* data, size_t size);

/* The same for a writer that streams: write to r->f (errors are remembered
   by the stream and checked at commit), then commit or abort. */
typedef struct {
    FILE* f;
    char* tmp_path;
    const char* path; /* kept as passed: must outlive the commit */
} ReplacingFile;
bool file_replace_open(ReplacingFile* r, const char* path);
bool file_replace_commit(ReplacingFile* r);
void file_replace_abort(ReplacingFile* r);
/* Removes the temporaries that writers of path left when they were killed
   ("<path>.<pid>.<n>.tmp" of a process that is gone). Every replace does
   this first; a store opening its file may call it at once. */
void file_replace_remove_stale(const char* path);

/* ---- Text files ---- */

char* txtfile_read(const char* path);
/* The whole file, zero bytes included: its length through `size`, and a
   zero after the last byte. */
char* txtfile_read_bytes(const char* path, size_t* size);
void txtfile_write(const char* path, const char* text);
/* The same for bytes that may hold zeros. */
void txtfile_write_bytes(const char* path, const void* data, size_t size);

/* ---- Paths and strings (returned strings are released with mem_free) ---- */

const char* path_get_file(const char* path);
char* path_get_folder(const char* path);
char* path_change_ext(const char* path, const char* ext);
char* path_to_resource(const char* path);
char* strclone_tracked(const char* s, const char* file, uint32_t line);
char* strclone_untracked(const char* s);
int32_t strfind(const char* pattern, const char* text);
uint16_t endian_swap2(uint16_t v);
uint32_t endian_swap4(uint32_t v);
uint32_t hash_murmur(const void* data, size_t len, uint32_t seed);
/* The next serial of a counter: never 0, which stands for "none" (the
   serials of textures, fonts and sounds). */
uint32_t serial_next(uint32_t* counter);

#define strclone(s) strclone_tracked((s), MEM_FILE, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
