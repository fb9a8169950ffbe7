#define MEM_FILE "src\\utils"

#include "utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "async.h"
#include "memory.h"
#ifdef __EMSCRIPTEN__
#include "web/web_storage.h"
#endif

/* ---- Log ---- */

namespace {

// The file is changed and written only under the log's lock; the level
// is read without it by every thread that logs.
FILE* log_file;
std::atomic<uint32_t> log_level{LOG_LEVEL_INFO};
// The log's own lock rather than one of the scheduler's sections: it works
// from process start (lines logged before log_init are kept whole too) and
// taking it can never fail, not even while a fatal error is being written.
pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<LogFatalHook> fatal_hook{nullptr};
std::atomic<bool> fatal_started{false};
std::atomic<LogFatalContext> fatal_context{nullptr};

// Bytes written to the log file; at the limit the file gets a last line and
// the log goes on on standard error.
size_t log_file_bytes;
size_t log_file_limit = LOG_DEFAULT_SIZE_LIMIT;

// A warning written again and again (raised every frame) is written the
// first time, then counted: its count is written with it at most every
// REPEAT_INTERVAL_NS, and when it leaves the table or the log closes.
constexpr uint64_t REPEAT_INTERVAL_NS = 10'000'000'000ull;
constexpr uint32_t REPEAT_SLOTS = 32;
struct RecentLine {
    uint32_t level;
    uint32_t hash;
    uint32_t unwritten;   // times seen since it was last written
    uint64_t written_ns;  // when it was last written
    uint64_t seen;        // recency, on seen_counter
    char message[LOG_MESSAGE_SIZE];
};
RecentLine recent[REPEAT_SLOTS];
uint32_t recent_used;
uint64_t seen_counter;

constexpr uint32_t MAX_EXIT_HOOKS = 8;
LogFatalHook exit_hooks[MAX_EXIT_HOOKS];
std::atomic<uint32_t> n_exit_hooks{0};
std::atomic<bool> exit_hooks_ran{false};
thread_local bool in_exit_hooks;
// Ends the process if the exit work hangs (a hook waiting for a section
// held by another thread that failed at the same time).
constexpr unsigned EXIT_HOOKS_TIME_LIMIT_S = 10;

void _log_lock() { pthread_mutex_lock(&log_mutex); }

void _log_unlock() { pthread_mutex_unlock(&log_mutex); }

const char* _level_name(uint32_t level) {
    static const char* const names[] = {"ERROR", "WARNING", "INFO"};
    return level < 3 ? names[level] : "???";
}

uint64_t _now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000ull + uint64_t(t.tv_nsec);
}

// Called with the log's lock held.
void _switch_to_stderr(const char* why) {
    if (log_file && log_file != stderr)
        fclose(log_file);
    log_file = stderr;
    fprintf(stderr, "WARNING: %s; logging to standard error\n", why);
}

// Writes one line (count 1: the message as it is; more: with its count),
// keeping the file below its size limit. Called with the log's lock held.
void _write_line(uint32_t level, const char* message, uint32_t count) {
    if (!log_file)
        log_file = stderr;
    char line[LOG_MESSAGE_SIZE + 64];
    int n = count > 1 ? snprintf(line, sizeof(line), "%s: %s (repeated %u times)\n", _level_name(level), message, count)
                      : snprintf(line, sizeof(line), "%s: %s\n", _level_name(level), message);
    size_t size = std::min(size_t(n), sizeof(line) - 1);
    if (log_file != stderr) {
        static const char last_line[] = "WARNING: Log file size limit reached; logging to standard error\n";
        if (log_file_bytes + size + sizeof(last_line) > log_file_limit) {
            fputs(last_line, log_file);
            fclose(log_file);
            log_file = stderr;
        }
    }
    if (fwrite(line, 1, size, log_file) != size || ferror(log_file)) {
        if (log_file == stderr)
            return;
        char why[128];
        snprintf(why, sizeof(why), "Log file could not be written (%s)", strerror(errno));
        _switch_to_stderr(why);
        fwrite(line, 1, size, stderr);
        return;
    }
    if (log_file != stderr)
        log_file_bytes += size;
#ifdef __EMSCRIPTEN__
    // The page's console shows the log.
    if (log_file != stderr)
        fwrite(line, 1, size, stdout);
#endif
}

// Writes the counts still pending and empties the table. Called with the
// log's lock held.
void _write_repeat_counts() {
    for (uint32_t i = 0; i < recent_used; ++i)
        if (recent[i].unwritten > 0)
            _write_line(recent[i].level, recent[i].message, recent[i].unwritten);
    recent_used = 0;
}

// Whether the line is written now, and with what count. Called with the
// log's lock held.
uint32_t _count_to_write(uint32_t level, const char* message) {
    uint32_t hash = hash_murmur(message, strlen(message), level);
    uint64_t now = _now_ns();
    ++seen_counter;
    for (uint32_t i = 0; i < recent_used; ++i) {
        RecentLine& r = recent[i];
        if (r.hash != hash || r.level != level || strcmp(r.message, message) != 0)
            continue;
        r.seen = seen_counter;
        r.unwritten++;
        if (now - r.written_ns < REPEAT_INTERVAL_NS)
            return 0;
        uint32_t count = r.unwritten;
        r.unwritten = 0;
        r.written_ns = now;
        return count;
    }
    uint32_t slot = recent_used;
    if (recent_used < REPEAT_SLOTS) {
        recent_used++;
    } else {
        slot = 0;
        for (uint32_t i = 1; i < REPEAT_SLOTS; ++i)
            if (recent[i].seen < recent[slot].seen)
                slot = i;
        if (recent[slot].unwritten > 0)
            _write_line(recent[slot].level, recent[slot].message, recent[slot].unwritten);
    }
    RecentLine& r = recent[slot];
    r.level = level;
    r.hash = hash;
    r.unwritten = 0;
    r.written_ns = now;
    r.seen = seen_counter;
    snprintf(r.message, sizeof(r.message), "%s", message);
    return 1;
}

void _send(uint32_t level, const char* message) {
    _log_lock();
    uint32_t count = level == LOG_LEVEL_WARNING ? _count_to_write(level, message) : 1;
    if (count > 0)
        _write_line(level, message, count);
    _log_unlock();
}

void* _exit_watchdog(void*) {
    sleep(EXIT_HOOKS_TIME_LIMIT_S);
    static const char text[] = "ERROR: The work before the fatal exit did not finish in time\n";
    (void)!write(STDERR_FILENO, text, sizeof(text) - 1);
    _exit(1);
}

}  // namespace

extern "C" bool log_init(const char* path, uint32_t level) {
    FILE* opened = path ? fopen(path, "w") : nullptr;
    _log_lock();
    _write_repeat_counts();
    if (log_file && log_file != stderr)
        fclose(log_file);
    log_file = opened ? opened : stderr;
    log_file_bytes = 0;
    _log_unlock();
    log_level.store(level);
    LOG_INFO("Log initialized");
    return !path || opened;
}

extern "C" void log_close(void) {
    _log_lock();
    _write_repeat_counts();
    _log_unlock();
    LOG_INFO("Log closed");
    _log_lock();
    _write_repeat_counts();  // forgets "Log closed" too: the next log starts afresh
    if (log_file && log_file != stderr && fclose(log_file) != 0)
        fprintf(stderr, "WARNING: Log file could not be written (%s)\n", strerror(errno));
    log_file = stderr;
    _log_unlock();
}

extern "C" void log_set_size_limit(size_t bytes) {
    _log_lock();
    log_file_limit = bytes;
    _log_unlock();
}

extern "C" void log_send(uint32_t level, const char* format, va_list args) {
    if (level > log_level.load(std::memory_order_relaxed))
        return;
    char message[LOG_MESSAGE_SIZE];
    vsnprintf(message, sizeof(message), format, args);
    _send(level, message);
}

extern "C" void log_printf(uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_send(level, format, args);
    va_end(args);
}

extern "C" void log_set_fatal_hook(LogFatalHook hook) { fatal_hook.store(hook); }

extern "C" void log_set_fatal_context(LogFatalContext context) { fatal_context.store(context); }

extern "C" void log_flush(void) {
    _log_lock();
    if (log_file)
        fflush(log_file);
    _log_unlock();
}

extern "C" void log_append(const char* text) {
    _log_lock();
    if (log_file && log_file != stderr) {
        fputs(text, log_file);
        fflush(log_file);
    }
    _log_unlock();
    fputs(text, stderr);
    fflush(stderr);
}

extern "C" void log_on_fatal_exit(LogFatalHook hook) {
    _log_lock();
    uint32_t n = n_exit_hooks.load();
    bool known = false;
    for (uint32_t i = 0; i < n; ++i)
        known = known || exit_hooks[i] == hook;
    bool full = !known && n == MAX_EXIT_HOOKS;
    if (!known && !full) {
        exit_hooks[n] = hook;
        n_exit_hooks.store(n + 1);
    }
    _log_unlock();
    if (full)
        LOG_ERROR("Too many functions to run before a fatal exit");
}

// Once per process. Skipped when the failing thread is inside one of the
// engine's critical sections: the data behind it may be half changed, and
// a hook taking the same section would wait for ever.
extern "C" void log_before_fatal_exit(void) {
    if (in_exit_hooks || _async_in_cs() || exit_hooks_ran.exchange(true))
        return;
    in_exit_hooks = true;
    pthread_t watchdog;
    if (pthread_create(&watchdog, nullptr, _exit_watchdog, nullptr) == 0)
        pthread_detach(watchdog);
    uint32_t n = n_exit_hooks.load();
    for (uint32_t i = 0; i < n; ++i)
        exit_hooks[i]();
    in_exit_hooks = false;
}

// Safe from any thread: the first fatal error runs the work registered for
// it, closes the log and ends the process at once, without running exit
// handlers or static destructors under threads that are still running; a
// fatal error on another thread meanwhile waits for the end, and one raised
// by that work ends the process at once.
extern "C" void log_fatal(const char* format, ...) {
    char message[LOG_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    _log_lock();
    _write_repeat_counts();
    _write_line(LOG_LEVEL_ERROR, message, 1);
    // Standard error as well: the log file may be on a full disk.
    if (log_file != stderr)
        fprintf(stderr, "%s: %s\n", _level_name(LOG_LEVEL_ERROR), message);
    _log_unlock();
    // Where a script was when it called into the fatal error.
    if (LogFatalContext context = fatal_context.load())
        context(message);
    if (LogFatalHook hook = fatal_hook.load())
        hook();
    if (fatal_started.exchange(true) && !in_exit_hooks)
        for (;;)
            pause();
    log_before_fatal_exit();
    log_close();
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}

/* ---- Program parameters ---- */

namespace {

int32_t largc;
const char** largv;

}  // namespace

// Keeps the pointer without copying, so argv must stay valid as long as parameters are read.
extern "C" void params_init(int32_t argc, const char** argv) {
    largc = argc;
    largv = argv;
}

extern "C" int32_t params_count(void) { return largc - 1; }

// Index 0 is the first argument after the program name. There is no range check: i must be below
// params_count().
extern "C" const char* params_get(int32_t i) { return largv[i + 1]; }

// Returns an index that fits params_get, or -1. With argv {"game", "-w", "800"}, "-w" is found at
// argv[1] and gives 0, so params_get(1) is its value "800".
extern "C" int32_t params_find(const char* s) {
    for (int32_t i = 1; i < largc; ++i)
        if (strcmp(largv[i], s) == 0)
            return i - 1;
    return -1;
}

/* ---- Binary files ---- */

bool fs_devmode = false;
const char* fs_devmode_prefix = "../../bin/";

namespace {

// The path as given wins; the prefix is tried only in devmode after that fails, so "a.png" becomes
// "../../bin/a.png".
FILE* _fopen_devmode(const char* path, const char* mode) {
    FILE* f = fopen(path, mode);
    if (f || !fs_devmode || !fs_devmode_prefix)
        return f;
    size_t prefix_len = strlen(fs_devmode_prefix);
    size_t path_len = strlen(path);
    char* dev_path = static_cast<char*>(MEM_ALLOC(prefix_len + path_len + 1));
    memcpy(dev_path, fs_devmode_prefix, prefix_len);
    memcpy(dev_path + prefix_len, path, path_len + 1);
    f = fopen(dev_path, mode);
    mem_free(dev_path);
    return f;
}

void _read_exact(FILE* f, void* dest, size_t size) {
    if (fread(dest, 1, size, f) != size)
        LOG_ERROR("File reading error. Unexpected EOF?");
}

void _write_exact(FILE* f, const void* src, size_t size) {
    if (fwrite(src, 1, size, f) != size)
        LOG_ERROR("File writing error");
}

bool _is_delimiter(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Tests by opening for reading, so a file that exists but can't be read counts as missing. The
// devmode prefix applies here too.
extern "C" bool file_exists(const char* path) {
    FILE* f = _fopen_devmode(path, "rb");
    if (!f)
        return false;
    fclose(f);
    return true;
}

extern "C" FILE* file_open(const char* path) {
    FILE* f = _fopen_devmode(path, "rb");
    if (!f)
        LOG_ERROR("Unable to open file %s", path);
    return f;
}

extern "C" void file_close(FILE* f) {
    // Buffered data reaches the file only here: a failed close is a failed write.
    if (f && fclose(f) != 0)
        LOG_ERROR("File writing error");
}

// Measures by seeking to the end and then restores the position, so it can be called in the middle
// of reading but needs a seekable file.
extern "C" int32_t file_size(FILE* f) {
    off_t pos = ftello(f);
    off_t size = -1;
    if (pos >= 0 && fseeko(f, 0, SEEK_END) == 0)
        size = ftello(f);
    // The size is later allocated as size + 1, so it must stay below INT32_MAX.
    if (size < 0 || size >= INT32_MAX || fseeko(f, pos, SEEK_SET) != 0)
        LOG_ERROR("File reading error. Unable to get the file size");
    return static_cast<int32_t>(size);
}

extern "C" void file_seek(FILE* f, int32_t offset) { fseek(f, offset, SEEK_SET); }

extern "C" uint8_t file_read_byte(FILE* f) {
    uint8_t b;
    _read_exact(f, &b, 1);
    return b;
}

extern "C" uint16_t file_read_uint16(FILE* f) {
    uint8_t b[2];
    _read_exact(f, b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

extern "C" uint32_t file_read_uint32(FILE* f) {
    uint8_t b[4];
    _read_exact(f, b, 4);
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
    // overflow an int. Bytes 78 56 34 12 (hex) give 0x12345678.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

extern "C" float file_read_float(FILE* f) {
    uint32_t bits = file_read_uint32(f);
    float value;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules.
    memcpy(&value, &bits, sizeof(value));
    return value;
}

extern "C" void file_read(FILE* f, void* dest, size_t size) { _read_exact(f, dest, size); }

// Truncates an existing file at once and ignores the devmode prefix, unlike the functions that
// open for reading.
extern "C" FILE* file_create(const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f)
        LOG_ERROR("Unable to open file %s for writing", path);
    return f;
}

extern "C" void file_write_byte(FILE* f, uint8_t value) { _write_exact(f, &value, 1); }

extern "C" void file_write_uint16(FILE* f, uint16_t value) {
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    _write_exact(f, b, 2);
}

extern "C" void file_write_uint32(FILE* f, uint32_t value) {
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    _write_exact(f, b, 4);
}

extern "C" void file_write_float(FILE* f, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    file_write_uint32(f, bits);
}

extern "C" void file_write(FILE* f, const void* src, size_t size) { _write_exact(f, src, size); }

extern "C" void file_remove(const char* path) { remove(path); }

// new_name is a bare name placed in the folder of path: "data/a.txt" with "b.txt" becomes
// "data/b.txt". A path without a file name does nothing, and the result of the rename is not
// reported.
extern "C" void file_move(const char* path, const char* new_name) {
    char* folder = path_get_folder(path);
    if (!folder)
        return;
    size_t folder_len = strlen(folder);
    size_t name_len = strlen(new_name);
    char* dest = static_cast<char*>(MEM_ALLOC(folder_len + name_len + 1));
    memcpy(dest, folder, folder_len);
    memcpy(dest + folder_len, new_name, name_len + 1);
    rename(path, dest);
    mem_free(dest);
    mem_free(folder);
}

/* ---- Replacing files ---- */

namespace {

std::atomic<uint32_t> replace_serial;

// The process id in name when name is one of base's temporaries,
// "<base>.<pid>.<serial>.tmp" with decimal numbers; 0 otherwise.
long _temporary_owner(const char* name, const char* base, size_t base_len) {
    if (strncmp(name, base, base_len) != 0 || name[base_len] != '.')
        return 0;
    const char* p = name + base_len + 1;
    char* end;
    if (*p < '0' || *p > '9')
        return 0;
    long pid = strtol(p, &end, 10);
    if (*end != '.' || end[1] < '0' || end[1] > '9')
        return 0;
    strtoul(end + 1, &end, 10);
    return strcmp(end, ".tmp") == 0 && pid > 0 && pid <= INT_MAX ? pid : 0;
}

// The rename reaches the disk before whatever the caller does next (such as
// removing a file the new one replaces).
void _sync_folder(const char* path) {
    char* folder = path_get_folder(path);
    int fd = folder ? open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    mem_free(folder);
}

}  // namespace

extern "C" void file_replace_remove_stale(const char* path) {
    const char* base = path_get_file(path);
    char* folder = path_get_folder(path);
    DIR* dir = base && folder ? opendir(folder) : nullptr;
    if (dir) {
        size_t base_len = strlen(base);
        size_t folder_len = strlen(folder);
        for (dirent* e = readdir(dir); e; e = readdir(dir)) {
            long pid = _temporary_owner(e->d_name, base, base_len);
            // A live process (this one included) may still be writing it.
            if (!pid || pid == long(getpid()) || kill(pid_t(pid), 0) == 0 || errno != ESRCH)
                continue;
            size_t name_len = strlen(e->d_name);
            char* stale = static_cast<char*>(MEM_ALLOC(folder_len + name_len + 1));
            memcpy(stale, folder, folder_len);
            memcpy(stale + folder_len, e->d_name, name_len + 1);
            struct stat st;
            if (lstat(stale, &st) == 0 && !S_ISDIR(st.st_mode))
                unlink(stale);
            mem_free(stale);
        }
        closedir(dir);
    }
    mem_free(folder);
}

extern "C" bool file_replace_open(ReplacingFile* r, const char* path) {
    file_replace_remove_stale(path);
    r->f = nullptr;
    r->tmp_path = nullptr;
    r->path = path;
    size_t len = strlen(path) + 48;
    char* name = static_cast<char*>(MEM_ALLOC(len));
    for (int attempt = 0; attempt < 100; ++attempt) {
        snprintf(name, len, "%s.%ld.%u.tmp", path, long(getpid()), unsigned(replace_serial++));
        // Exclusive creation: an existing file or symlink of that name is
        // never followed or truncated, only skipped.
        int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        r->f = fdopen(fd, "wb");
        if (!r->f) {
            close(fd);
            remove(name);
            break;
        }
        r->tmp_path = name;
        return true;
    }
    mem_free(name);
    return false;
}

extern "C" bool file_replace_commit(ReplacingFile* r) {
    bool ok = ferror(r->f) == 0;
    ok = fflush(r->f) == 0 && ok;
    ok = fsync(fileno(r->f)) == 0 && ok;
    ok = fclose(r->f) == 0 && ok;
    ok = ok && rename(r->tmp_path, r->path) == 0;
    if (ok) {
        _sync_folder(r->path);
#ifdef __EMSCRIPTEN__
        web_storage_keep(r->path);
#endif
    } else {
        remove(r->tmp_path);
    }
    mem_free(r->tmp_path);
    r->f = nullptr;
    r->tmp_path = nullptr;
    return ok;
}

extern "C" void file_replace_abort(ReplacingFile* r) {
    fclose(r->f);
    remove(r->tmp_path);
    mem_free(r->tmp_path);
    r->f = nullptr;
    r->tmp_path = nullptr;
}

extern "C" bool file_replace(const char* path, const void* data, size_t size) {
    ReplacingFile r;
    if (!file_replace_open(&r, path))
        return false;
    // With size 0 the write is skipped, so data may be null and the target becomes an empty file.
    if (size && fwrite(data, 1, size, r.f) != size) {
        file_replace_abort(&r);
        return false;
    }
    return file_replace_commit(&r);
}

/* ---- Text files ---- */

extern "C" char* txtfile_read(const char* path) {
    size_t size;
    return txtfile_read_bytes(path, &size);
}

extern "C" char* txtfile_read_bytes(const char* path, size_t* size) {
    FILE* f = file_open(path);
    *size = size_t(file_size(f));
    char* text = static_cast<char*>(MEM_ALLOC(*size + 1));
    _read_exact(f, text, *size);
    text[*size] = '\0';
    file_close(f);
    return text;
}

/* The text goes to a temporary file that replaces the old one only once it is
   completely on disk, so a full disk never costs the previous contents. */
extern "C" void txtfile_write(const char* path, const char* text) {
    txtfile_write_bytes(path, text, strlen(text));
}

extern "C" void txtfile_write_bytes(const char* path, const void* data, size_t size) {
    ReplacingFile r;
    if (!file_replace_open(&r, path))
        LOG_ERROR("Unable to open file %s for writing", path);
    // The result is not checked here because a failed write sets the stream's error flag, which
    // the commit tests.
    fwrite(data, 1, size, r.f);
    if (!file_replace_commit(&r))
        LOG_ERROR("File writing error");
}

/* ---- Paths and strings ---- */

extern "C" const char* path_get_file(const char* path) {
    size_t len = strlen(path);
    size_t i = len;
    while (i > 1 && !_is_delimiter(path[i - 1]))
        --i;
    if (i <= 1)  // a delimiter in the first position does not count
        return path;
    // The path ends in a delimiter, as in "data/", so there is no file name to return.
    if (i == len)
        return nullptr;
    return path + i;
}

namespace {

bool _path_has_no_name(const char* path, size_t len) {
    return len == 0 || _is_delimiter(path[len - 1]) || strcmp(path, ".") == 0;
}

}  // namespace

// The delimiter stays on the result, so a name can be appended directly: "data/img/a.png" gives
// "data/img/" and "a.png" gives "./".
extern "C" char* path_get_folder(const char* path) {
    size_t len = strlen(path);
    if (_path_has_no_name(path, len))
        return nullptr;
    size_t i = len;
    while (i > 0 && !_is_delimiter(path[i - 1]))
        --i;
    if (i <= 1)
        return strclone_untracked("./");
    char* folder = static_cast<char*>(MEM_ALLOC(i + 1));
    memcpy(folder, path, i);
    folder[i] = '\0';
    return folder;
}

// Takes the extension without its dot, letters and digits only, and returns null otherwise.
// "img/a.png" with "jpg" gives "img/a.jpg"; an empty ext removes the extension.
extern "C" char* path_change_ext(const char* path, const char* ext) {
    size_t len = strlen(path);
    if (_path_has_no_name(path, len) || ext[0] == '.')
        return nullptr;
    for (const char* c = ext; *c; ++c) {
        bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (!alnum)
            return nullptr;
    }
    size_t base_len = len;
    size_t i = len;
    while (i > 0 && !_is_delimiter(path[i - 1]) && path[i - 1] != '.')
        --i;
    // A dot counts only with a name before it, so ".config" with "txt" becomes ".config.txt". The
    // search above stops at a delimiter, so dots in folder names are left alone.
    if (i > 1 && path[i - 1] == '.' && !_is_delimiter(path[i - 2]))
        base_len = i - 1;
    size_t ext_len = strlen(ext);
    size_t out_len = base_len + (ext_len ? ext_len + 1 : 0);
    char* out = static_cast<char*>(MEM_ALLOC(out_len + 1));
    memcpy(out, path, base_len);
    if (ext_len) {
        out[base_len] = '.';
        memcpy(out + base_len + 1, ext, ext_len);
    }
    out[out_len] = '\0';
    return out;
}

extern "C" char* path_to_resource(const char* path) { return strclone_untracked(path); }

extern "C" char* strclone_tracked(const char* s, const char* file, uint32_t line) {
    if (!s)
        return nullptr;
    size_t size = strlen(s) + 1;
    char* copy = static_cast<char*>(mem_alloc(size, file, line));
    memcpy(copy, s, size);
    return copy;
}

extern "C" char* strclone_untracked(const char* s) { return strclone_tracked(s, MEM_FILE, __LINE__); }

// Returns the byte offset of the first match or -1, using Knuth-Morris-Pratt so that the text is
// never reread from an earlier position. An empty pattern matches at 0.
extern "C" int32_t strfind(const char* pattern, const char* text) {
    size_t plen = strlen(pattern);
    if (plen == 0)
        return 0;
    if (plen == 1) {
        const char* hit = strchr(text, pattern[0]);
        return hit ? int32_t(hit - text) : -1;
    }
    size_t tlen = strlen(text);
    if (plen > tlen)
        return -1;
    if (plen == tlen)
        return strcmp(pattern, text) == 0 ? 0 : -1;

    // Failure table: on the stack for ordinary patterns, on the heap for long ones.
    int32_t stack_table[256];
    int32_t* t = plen <= 256 ? stack_table : static_cast<int32_t*>(MEM_ALLOC(plen * sizeof(int32_t)));
    // t[i] is how many characters before position i also begin the pattern, excluding the trivial
    // full match; -1 at the start means move on in the text. "abab" gives -1, 0, 0, 1. Filling two
    // entries unconditionally relies on one-character patterns having returned already.
    t[0] = -1;
    t[1] = 0;
    size_t pos = 2;
    int32_t cnd = 0;
    while (pos < plen) {
        if (pattern[pos - 1] == pattern[cnd]) {
            t[pos++] = ++cnd;
        } else if (cnd > 0) {
            // Retries with the next shorter prefix without advancing pos.
            cnd = t[cnd];
        } else {
            t[pos++] = 0;
        }
    }

    int32_t found = -1;
    size_t m = 0;
    size_t i = 0;
    while (m + i < tlen) {
        if (pattern[i] == text[m + i]) {
            if (i == plen - 1) {
                found = int32_t(m);
                break;
            }
            ++i;
        } else {
            // Shifts the candidate start so the matched prefix is kept. For "abab" in "abacabab",
            // the mismatch at i = 3 moves m from 0 to 3 - 1 = 2 and i to 1; two more mismatches
            // move m to 3 and 4, where the match is found. The signed arithmetic lets t[0] = -1
            // add one.
            m = size_t(int64_t(m + i) - t[i]);
            i = t[i] > 0 ? size_t(t[i]) : 0;
        }
    }
    if (t != stack_table)
        mem_free(t);
    return found;
}

// Never hands out 0: after 0xFFFFFFFF the counter wraps and is stepped again to 1. The increment
// is not atomic, so threads must not share a counter without a lock.
extern "C" uint32_t serial_next(uint32_t* counter) {
    if (++*counter == 0)
        ++*counter;
    return *counter;
}

// Swaps only on big-endian hosts, so the same call converts to and from little-endian.
extern "C" uint16_t endian_swap2(uint16_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap16(v);
#else
    return v;
#endif
}

extern "C" uint32_t endian_swap4(uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}

extern "C" uint32_t hash_murmur(const void* data, size_t len, uint32_t seed) {
    const uint32_t m = 0x5BD1E995u;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t h = seed ^ uint32_t(len);
    for (; len >= 4; len -= 4, p += 4) {
        uint32_t k;
        // memcpy allows data at any alignment, and the swap after it keeps the hash equal on hosts
        // of either byte order.
        memcpy(&k, p, 4);
        k = endian_swap4(k);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = (h * m) ^ k;
    }
    // Mixes in the 1 to 3 bytes left over, each case falling into the next. Because of the altered
    // shift, results can differ from MurmurHash2 only when 2 or 3 bytes remain.
    switch (len) {
        case 3:
            h ^= uint32_t(p[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= uint32_t(p[1]) << 6;  // 6 where MurmurHash2 has 8, on purpose
            [[fallthrough]];
        case 1:
            h ^= p[0];
            h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}
