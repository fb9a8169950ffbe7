// What every fuzz target shares: the engine's fatal errors turned into an
// exception the target catches (the next input then runs in the same
// process), the input as a file for readers that take a path, and a check
// that an input the engine refused without a fatal error left nothing
// allocated.
#ifndef TREVAN_FUZZ_SUPPORT_H
#define TREVAN_FUZZ_SUPPORT_H

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "memory.h"
#include "utils.h"

namespace fuzz {

struct Fatal {};

[[noreturn]] inline void _throw_fatal() { throw Fatal{}; }

// Once per process: the log goes nowhere, fatal errors throw.
inline void setup() {
    static const bool done = [] {
        log_init("/dev/null", LOG_LEVEL_ERROR);
        log_set_fatal_hook(_throw_fatal);
        return true;
    }();
    (void)done;
}

// The descriptors open on files (not the pipes and sockets the sanitizer
// and fuzzing runtimes open as they go, nor this listing's own).
inline std::set<int> _open_files() {
    std::set<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            const int fd = atoi(entry->d_name);
            if (entry->d_name[0] == '.' || fd == dirfd(dir))
                continue;
            char target[2] = {};
            if (readlinkat(dirfd(dir), entry->d_name, target, 1) == 1 && target[0] == '/')
                fds.insert(fd);
        }
        closedir(dir);
    }
    return fds;
}

// How many files abandoned loads have left open so far (see run).
inline unsigned& files_left_open() {
    static unsigned count;
    return count;
}

// Runs f; false when the engine ended it with a fatal error, which in the
// game ends the process (what it left allocated is then of no interest).
// Files the abandoned load left open (any file the process did not
// hold when it started fuzzing) are closed and counted, or a long run would
// use up the process's descriptors; a reader that closes its file before
// its fatal errors can check files_left_open().
template <typename F>
bool run(F f) {
    static const std::set<int> before = _open_files();
    try {
        f();
        return true;
    } catch (const Fatal&) {
        for (int fd : _open_files())
            if (!before.count(fd)) {
                close(fd);
                ++files_left_open();
            }
        return false;
    }
}

// The input written to this process's own file, for readers that take a
// path; the name ends in `ext`.
inline const char* as_file(const uint8_t* data, size_t size, const char* ext) {
    static std::string path;
    path = "/tmp/trevan_fuzz_" + std::to_string(getpid()) + ext;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    return path.c_str();
}

inline uint32_t bytes_in_use() {
    MemStats s;
    mem_stats(&s);
    return s.bytes_allocated;
}

// An engine allocation that outlived the input it was made for.
inline void expect_no_growth(uint32_t before) {
    if (bytes_in_use() != before) {
        fprintf(stderr, "engine memory grew from %u to %u bytes\n", before, bytes_in_use());
        abort();
    }
}

}  // namespace fuzz

#endif
