// Whole-file reads and writes for tests that prepare or inspect files.
#ifndef TREVAN_TESTS_TEST_FILES_H
#define TREVAN_TESTS_TEST_FILES_H

#include <gtest/gtest.h>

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

inline void write_all(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

#endif
