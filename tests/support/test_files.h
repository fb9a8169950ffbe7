// Whole-file reads and writes for tests that prepare or inspect files.
#ifndef TREVAN_TESTS_TEST_FILES_H
#define TREVAN_TESTS_TEST_FILES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

// The bytes of a file; empty when it cannot be read. Never throws: a read
// can fail after the open (a /proc file of a thread that has just exited
// gives ESRCH), and the caller may be a worker thread.
inline std::string read_all(const std::string& path) {
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.append(chunk, n);
    if (ferror(f))
        bytes.clear();
    fclose(f);
    return bytes;
}

// Written beside the path and renamed over it: tests of one fixture run side
// by side (ctest -j) in one folder and write the same files in their set-up,
// and one must never read a file that another has just truncated.
inline void write_all(const std::string& path, const std::string& bytes) {
    static std::atomic<unsigned> written{0};
    const std::string tmp = path + ".write_all." + std::to_string(getpid()) + "." + std::to_string(written++);
    FILE* f = fopen(tmp.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    ASSERT_TRUE(ok) << path;
    ASSERT_EQ(rename(tmp.c_str(), path.c_str()), 0) << path;
}

#endif
