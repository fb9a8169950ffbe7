// The pooled script allocator against the C runtime's allocator (what Lua's
// own luaL_newstate uses) and against mimalloc, all through the same Lua
// allocation function interface, on allocation-heavy scripts. Each script
// runs on each allocator in a child process of its own, so that peak
// resident memory belongs to that pair alone; the table reports the best
// CPU time of a few rounds and the peak RSS, with both ratios to glibc.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sorna/sorna.h"
#include "sorna/sorna_alloc.h"

namespace {

// Each keeps a live set of a few tens of thousands of objects while it
// churns through many more.
const char* const SCRIPTS[][2] = {
    {"table_churn", R"(
local live = {}
for i = 1, 400000 do
  live[i % 30000 + 1] = {x = i, y = i * 2, {i}, {i + 1}}
end)"},
    {"string_building", R"(
local live = {}
for i = 1, 150000 do
  local parts = {}
  for j = 1, 6 do parts[j] = "item" .. (i + j) end
  live[i % 20000 + 1] = table.concat(parts, ",") .. string.format("%d:%s", i, "tail")
end)"},
    {"closures", R"(
local live = {}
for i = 1, 300000 do
  local a, b = i, i * 3
  live[i % 30000 + 1] = function(x) return x + a + b end
  live[i % 30000 + 1](1)
end)"},
};

void* _glibc_alloc(void*, void* block, size_t, size_t nsize) {
    if (nsize == 0) {
        free(block);
        return nullptr;
    }
    return realloc(block, nsize);
}

// mimalloc's own entry points, taken from the library loaded into this
// process only (the C runtime's malloc stays the process allocator).
void* (*mi_realloc_fn)(void*, size_t);
void (*mi_free_fn)(void*);

bool _mimalloc_installed() {
#ifdef MIMALLOC_LIBRARY
    return access(MIMALLOC_LIBRARY, R_OK) == 0;
#else
    return false;
#endif
}

// Called in the child that measures it, so the other children never carry it.
bool _load_mimalloc() {
#ifdef MIMALLOC_LIBRARY
    void* library = dlopen(MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    mi_realloc_fn = reinterpret_cast<void* (*)(void*, size_t)>(dlsym(library, "mi_realloc"));
    mi_free_fn = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
    return mi_realloc_fn && mi_free_fn;
#else
    return false;
#endif
}

void* _mimalloc_alloc(void*, void* block, size_t, size_t nsize) {
    if (nsize == 0) {
        mi_free_fn(block);
        return nullptr;
    }
    return mi_realloc_fn(block, nsize);
}

double _cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

constexpr int ROUNDS = 3;

struct Result {
    double ms;
    long peak_kb;
};

// In the child: best time of ROUNDS fresh states running the script.
Result _measure(const char* allocator, const char* script) {
    double best = 1e30;
    for (int round = 0; round < ROUNDS; ++round) {
        lua_State* l;
        if (allocator[0] == 'p') {
            sorna_pools_init();
            l = sorna_newstate();
        } else {
            l = lua_newstate(allocator[0] == 'm' ? _mimalloc_alloc : _glibc_alloc, nullptr);
        }
        luaL_openlibs(l);
        double start = _cpu_ms();
        if (luaL_dostring(l, script) != 0) {
            fprintf(stderr, "%s\n", lua_tostring(l, -1));
            exit(1);
        }
        lua_gc(l, LUA_GCCOLLECT, 0);
        double ms = _cpu_ms() - start;
        lua_close(l);
        sorna_pools_drain();
        if (ms < best)
            best = ms;
    }
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return {best, usage.ru_maxrss};
}

bool _run_child(const char* allocator, const char* script, Result* out) {
    fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (allocator[0] == 'm' && !_load_mimalloc())
            _exit(1);
        Result r = _measure(allocator, script);
        ssize_t written = write(fds[1], &r, sizeof(r));
        _exit(written == sizeof(r) ? 0 : 1);
    }
    close(fds[1]);
    ssize_t got = read(fds[0], out, sizeof(*out));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got == sizeof(*out) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    const char* allocators[] = {"glibc", "pooled", "mimalloc"};
    bool have_mimalloc = _mimalloc_installed();
    if (!have_mimalloc)
        printf("mimalloc is not installed: its column is skipped\n");
    printf("%-16s %-9s %10s %9s %10s %9s\n", "script", "allocator", "cpu ms", "/glibc", "peak MiB",
           "/glibc");
    for (const auto& script : SCRIPTS) {
        Result base = {};
        for (const char* allocator : allocators) {
            if (allocator[0] == 'm' && !have_mimalloc)
                continue;
            Result r;
            if (!_run_child(allocator, script[1], &r)) {
                printf("%-16s %-9s failed\n", script[0], allocator);
                return 1;
            }
            if (allocator[0] == 'g')
                base = r;
            printf("%-16s %-9s %10.1f %9.2f %10.1f %9.2f\n", script[0], allocator, r.ms, r.ms / base.ms,
                   r.peak_kb / 1024.0, static_cast<double>(r.peak_kb) / static_cast<double>(base.peak_kb));
        }
    }
    return 0;
}
