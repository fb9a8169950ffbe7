/*
 * Exercises an allocator that records each live block with a file tag and line, keeps counters and
 * can dump its table to a text file. The counters belong to the whole process, so tests take a
 * snapshot before and after and compare differences instead of absolute values. Dumps are written
 * to disk, read back and searched for the test's own tag. Blocks a test allocates are freed before
 * it ends, and requests that end the process run in a child.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "memory.h"
#include "test_files.h"

namespace {

MemStats current() {
    MemStats s;
    mem_stats(&s);
    return s;
}

// The dump lines of the live blocks allocated by this file, in table order.
std::vector<std::string> dump_lines_from(const char* tag, const char* path) {
    // The dump lists live blocks of the whole process, so only lines with the tag are kept. Each
    // is cut to start at the tag, which drops the part before it.
    mem_dump(path);
    std::vector<std::string> lines;
    std::istringstream in(read_all(path));
    for (std::string line; std::getline(in, line);)
        if (line.find(tag) != std::string::npos)
            lines.push_back(line.substr(line.find(tag)));
    return lines;
}

}  // namespace

TEST(Memory, CountersFollowAllocReallocFree) {
    MemStats before = current();
    void* p = mem_alloc(100, "t", 1);
    void* q = mem_calloc(10, 10, "t", 2);
    EXPECT_EQ(static_cast<unsigned char*>(q)[99], 0);
    p = mem_realloc(p, 300, "t", 3);
    MemStats mid = current();
    // Resizing is not counted as an allocation, so one alloc and one calloc make 2. The bytes
    // follow the new size: 300 + 100 = 400.
    EXPECT_EQ(mid.n_allocations - before.n_allocations, 2u);
    EXPECT_EQ(mid.bytes_allocated - before.bytes_allocated, 400u);
    EXPECT_GE(mid.peak_bytes_allocated, mid.bytes_allocated);

    // Freeing null is allowed and does not count as a deallocation.
    mem_free(nullptr);
    EXPECT_EQ(current().n_deallocations, mid.n_deallocations);
    mem_free(p);
    mem_free(q);
    MemStats after = current();
    EXPECT_EQ(after.n_deallocations - before.n_deallocations, 2u);
    EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
}

TEST(Memory, FreeMovesLastRecordAndDumpShowsReallocationSite) {
    const char* tag = "memtest_dump";
    void* a = mem_alloc(1, tag, 10);
    void* b = mem_alloc(2, tag, 20);
    void* c = mem_alloc(3, tag, 30);
    mem_free(a);
    std::vector<std::string> lines = dump_lines_from(tag, "memtest_dump1.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find("\t", lines[0].find("\t") + 1)),
              "memtest_dump:30:\t3");
    EXPECT_EQ(lines[1].substr(0, lines[1].find("\t", lines[1].find("\t") + 1)),
              "memtest_dump:20:\t2");

    // The moved block's header was rewritten: freeing and reallocating it works.
    b = mem_realloc(b, 64, tag, 99);
    lines = dump_lines_from(tag, "memtest_dump2.txt");
    // After the resize the record shows the caller's new line, 99, and size 64 in place of 20 and
    // 2. Searching backwards from position 0 tests for a prefix.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("memtest_dump:99:\t64\t", 0) == 0; }),
              lines.end());
    mem_free(c);
    mem_free(b);
    EXPECT_TRUE(dump_lines_from(tag, "memtest_dump3.txt").empty());
}

TEST(Memory, DumpFormat) {
    void* p = mem_alloc(5, "fmt_file", 7);
    mem_dump("memtest_format.txt");
    std::string text = read_all("memtest_format.txt");
    EXPECT_EQ(text.rfind("Memory allocations dump:\n", 0), 0u);
    EXPECT_NE(text.find(": fmt_file:7:\t5\t0x"), std::string::npos);
    EXPECT_NE(text.find("08\n"), std::string::npos);
    char total[64];
    // The total covers the live blocks of the whole process, not just p, so it is taken from the
    // counters while p is still allocated.
    snprintf(total, sizeof(total), "Total memory allocated: %u bytes\n", current().bytes_allocated);
    EXPECT_NE(text.find(total), std::string::npos);
    mem_free(p);
}

TEST(Memory, TableGrowsPast8192BlocksAndWritesDiagnosticOnce) {
    // A file left by an earlier run would satisfy the first check, so it is removed before the
    // table grows.
    std::remove("mem.txt");
    std::vector<void*> blocks;
    for (int i = 0; i < 20000; ++i)
        blocks.push_back(mem_alloc(8, "many", i));
    std::string diagnostic = read_all("mem.txt");
    EXPECT_NE(diagnostic.find("Memory allocations dump:"), std::string::npos);
    std::remove("mem.txt");
    // Each round takes the table from 20000 blocks to 19000 and back.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 1000; ++i)
            mem_free(blocks[blocks.size() - 1 - i]);
        // Drops the pointers just freed, so the final loop does not free them twice.
        blocks.resize(blocks.size() - 1000);
        for (int i = 0; i < 1000; ++i)
            blocks.push_back(mem_alloc(8, "many", i));
    }
    // The file was removed above and read_all gives an empty string for a missing file, so text
    // here would mean a second diagnostic.
    EXPECT_TRUE(read_all("mem.txt").empty()) << "the diagnostic is written only once";
    for (void* p : blocks)
        mem_free(p);
}

TEST(Memory, ConcurrentCallersKeepCountersExact) {
    MemStats before = current();
    constexpr int THREADS = 4, ROUNDS = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t)
        workers.emplace_back([] {
            std::vector<void*> mine;
            for (int i = 0; i < ROUNDS; ++i) {
                mine.push_back(mem_alloc(16, "thread", i));
                if (i % 3 == 0)
                    mine.back() = mem_realloc(mine.back(), 32, "thread", i);
                if (i % 2 == 1) {
                    // Freeing the oldest block on odd rounds mixes the order of frees. The list
                    // gains one block per two rounds until it holds 64 after 128 rounds; from then
                    // on the check below frees the newest block whenever a 65th remains.
                    mem_free(mine.front());
                    mine.erase(mine.begin());
                }
                if (mine.size() > 64) {
                    mem_free(mine.back());
                    mine.pop_back();
                }
            }
            // Frees what the rounds left over, without which the byte count could not return to
            // its starting value.
            for (void* p : mine)
                mem_free(p);
        });
    for (auto& w : workers)
        w.join();
    MemStats after = current();
    // The sums are exact: 4 threads times 20000 rounds give 80000 allocations, with resizes not
    // counted. An update lost between threads would leave the difference short.
    EXPECT_EQ(after.n_allocations - before.n_allocations, uint32_t(THREADS * ROUNDS));
    EXPECT_EQ(after.n_deallocations - before.n_deallocations, uint32_t(THREADS * ROUNDS));
    EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
}

TEST(MemoryDeathTest, OverflowingSizesAreFatal) {
    // The product of count and item size does not fit in size_t, so it has to be caught before a
    // wrapped value is used as the size.
    EXPECT_EXIT(mem_calloc(SIZE_MAX / 2, 4, "t", 1), testing::ExitedWithCode(1),
                "ERROR: Allocation of .* items of 4 bytes is too large");
    // Here the size itself fits, but adding as little as 4 bytes of bookkeeping would wrap it
    // round to 0.
    EXPECT_EXIT(mem_alloc(SIZE_MAX - 3, "t", 1), testing::ExitedWithCode(1),
                "ERROR: Allocation of .* bytes is too large");
}
