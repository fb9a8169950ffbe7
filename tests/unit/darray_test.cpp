// Exercises a growable array of fixed-size items and checks its capacity, size and contents after
// creating, appending, inserting, removing, reserving, shrinking and freeing. Tests read the
// array's fields directly and fetch items through darray_get, since the block may be replaced
// whenever capacity changes. The last two tests also dump the allocator's live blocks to a text
// file and parse the record for the array's block, which tells where it was allocated and how
// large it is. The name defined here is what the final test expects as the recorded file.
#define MEM_FILE "tests\\darray_test"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "darray.h"
#include "memory.h"

namespace {

struct Site {
    std::string file;
    unsigned line = 0;
    size_t size = 0;
};

// Finds the record of a live block in a memory dump (its pointer is the
// block's start, 8 header bytes before the data).
Site site_of(const void* data, const char* dump_path) {
    mem_dump(dump_path);
    char needle[64];
    // The 08 after %p is literal text, not part of the conversion, so it matches the two
    // characters that end each dumped pointer.
    snprintf(needle, sizeof(needle), "\t%p08", static_cast<const void*>(static_cast<const char*>(data) - 8));
    std::ifstream in(dump_path);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(needle);
        // The pointer must be the last thing on the line; a match elsewhere is not the block's
        // record.
        if (at == std::string::npos || at + strlen(needle) != line.size())
            continue;
        // " N: file:line:\tsize\tpointer08"
        size_t colon = line.find(": ");
        size_t tab = line.find('\t');
        // The length drops the colon before the tab. For " 1: f:42:\t1024\t..." colon is 2 and tab
        // is 9, so four characters from index 4 give "f:42".
        std::string where = line.substr(colon + 2, tab - colon - 3);
        // Splitting at the last colon keeps any earlier colons in the file name.
        size_t sep = where.rfind(':');
        Site s;
        s.file = where.substr(0, sep);
        s.line = static_cast<unsigned>(std::stoul(where.substr(sep + 1)));
        s.size = std::stoull(line.substr(tab + 1, at - tab - 1));
        return s;
    }
    ADD_FAILURE() << "block not found in " << dump_path;
    return {};
}

std::vector<char> contents(DArray* a) {
    std::vector<char> out;
    for (uint32_t i = 0; i < a->size; ++i)
        out.push_back(*static_cast<char*>(darray_get(a, i)));
    return out;
}

// Builds an array of one-byte items without the string's terminator. The caller owns the result
// and must free it.
DArray chars(const char* items) {
    DArray a = darray_create(1, 0);
    darray_append_multi(&a, items, static_cast<uint32_t>(strlen(items)));
    return a;
}

}  // namespace

TEST(DArray, InitialCapacityFromItemSizeAndReserve) {
    struct Case {
        uint32_t item_size, reserve, capacity;
    };
    // The expected capacity is the largest of the reserve, 1024 / item_size and 1. Size 8 gives
    // 128, 2000 divides to 0 and so gives 1, and a reserve of 10 four-byte items is raised to 256.
    for (Case c : {Case{8, 0, 128}, Case{2000, 0, 1}, Case{4, 1000, 1000}, Case{4, 10, 256}, Case{1024, 0, 1}}) {
        DArray a = darray_create(c.item_size, c.reserve);
        EXPECT_EQ(a.reserved, c.capacity) << c.item_size << " " << c.reserve;
        EXPECT_EQ(a.size, 0u);
        EXPECT_EQ(a.item_size, c.item_size);
        EXPECT_NE(a.data, nullptr);
        darray_free(&a);
    }
}

TEST(DArray, GrowthRule) {
    struct Case {
        uint32_t item_size, full_capacity, grown;
    };
    // Doubling up to 1 MiB of storage, then steps of 512 KiB.
    for (Case c : {Case{8, 128, 256}, Case{16, 65536, 131072}, Case{16, 131072, 131072 + 32768},
                   Case{2000, 1, 2}, Case{300000, 4, 5}}) {
        DArray a = darray_create(c.item_size, c.full_capacity);
        ASSERT_EQ(a.reserved, c.full_capacity);
        // Filling to the brim must not grow the array, so that the single append below triggers
        // the growth being measured.
        darray_append_nulls(&a, c.full_capacity);
        EXPECT_EQ(a.reserved, c.full_capacity);
        std::vector<char> item(c.item_size, 'x');
        darray_append(&a, item.data());
        EXPECT_EQ(a.reserved, c.grown) << c.item_size << " " << c.full_capacity;
        EXPECT_EQ(a.size, c.full_capacity + 1);
        EXPECT_EQ(memcmp(darray_get(&a, c.full_capacity), item.data(), c.item_size), 0);
        darray_free(&a);
    }
}

TEST(DArray, AppendMultiGrowsStraightToWhatIsNeeded) {
    DArray a = darray_create(256, 0);
    ASSERT_EQ(a.reserved, 4u);
    std::vector<uint8_t> items(1000 * 256);
    for (size_t i = 0; i < items.size(); ++i)
        items[i] = static_cast<uint8_t>(i * 7);
    // Doubling 4 would give only 8, so the capacity becomes the 1000 items required.
    darray_append_multi(&a, items.data(), 1000);
    EXPECT_EQ(a.reserved, 1000u);
    EXPECT_EQ(a.size, 1000u);
    EXPECT_EQ(memcmp(a.data, items.data(), items.size()), 0);
    darray_free(&a);
}

TEST(DArray, AppendsKeepEveryItemAcrossManyGrowths) {
    DArray a = darray_create(sizeof(uint32_t), 0);
    // Capacity starts at 256 and doubles eleven times to 524288. Each value equals its index, so a
    // lost or misplaced item shows up.
    for (uint32_t i = 0; i < 300000; ++i)
        darray_append(&a, &i);
    ASSERT_EQ(a.size, 300000u);
    for (uint32_t i = 0; i < 300000; ++i)
        ASSERT_EQ(*static_cast<uint32_t*>(darray_get(&a, i)), i);
    darray_free(&a);
}

TEST(DArray, AppendNullsZeroesNewItems) {
    DArray a = darray_create(4, 2);
    uint32_t v = 0xFFFFFFFF;
    darray_append(&a, &v);
    // Dirty the spare capacity so zeroes cannot come from a fresh block.
    memset(static_cast<char*>(a.data) + 4, 0xAB, (a.reserved - 1) * 4);
    // 301 items exceed the capacity of 256, so this call has to grow the block, keep item 0 and
    // clear the dirtied slots.
    darray_append_nulls(&a, 300);
    ASSERT_EQ(a.size, 301u);
    EXPECT_EQ(*static_cast<uint32_t*>(darray_get(&a, 0)), 0xFFFFFFFFu);
    for (uint32_t i = 1; i < 301; ++i)
        ASSERT_EQ(*static_cast<uint32_t*>(darray_get(&a, i)), 0u) << i;
    darray_free(&a);
}

TEST(DArray, InsertAndRemoveKeepOrder) {
    DArray a = chars("abc");
    darray_remove(&a, 0);
    EXPECT_EQ(contents(&a), (std::vector<char>{'b', 'c'}));
    darray_free(&a);

    a = chars("abc");
    // The last item fills the hole instead of the tail shifting down, so order is not kept.
    darray_remove_fast(&a, 0);
    EXPECT_EQ(contents(&a), (std::vector<char>{'c', 'b'}));
    // Index 1 is now the last item, so there is nothing to move into its place.
    darray_remove_fast(&a, 1);
    EXPECT_EQ(contents(&a), (std::vector<char>{'c'}));
    EXPECT_EQ(a.reserved, 1024u);  // removals keep the capacity
    darray_free(&a);

    a = chars("ace");
    char b = 'b', d = 'd', f = 'f', z = 'z';
    darray_insert(&a, 1, &b);
    darray_insert(&a, 3, &d);
    darray_insert(&a, 5, &f);  // at the end: an append
    darray_insert(&a, 0, &z);
    EXPECT_EQ(contents(&a), (std::vector<char>{'z', 'a', 'b', 'c', 'd', 'e', 'f'}));
    darray_free(&a);
}

TEST(DArray, InsertIntoFullArrayGrows) {
    DArray a = darray_create(2000, 0);
    std::vector<char> x(2000, 'x'), y(2000, 'y');
    darray_append(&a, x.data());
    ASSERT_EQ(a.reserved, 1u);
    darray_insert(&a, 0, y.data());
    EXPECT_EQ(a.reserved, 2u);
    // Bytes 1999 and 2000 of the block sit on either side of the item boundary, so an insert
    // shifted by the wrong amount shows here.
    EXPECT_EQ(static_cast<char*>(darray_get(&a, 0))[1999], 'y');
    EXPECT_EQ(static_cast<char*>(darray_get(&a, 1))[0], 'x');
    darray_free(&a);
}

TEST(DArray, ItemsTakenFromTheArrayItselfSurviveGrowth) {
    DArray a = darray_create(1000, 0);
    ASSERT_EQ(a.reserved, 1u);
    std::vector<char> x(1000, 'x');
    darray_append(&a, x.data());
    darray_append(&a, darray_get(&a, 0));  // full: grows while copying its own item
    EXPECT_EQ(static_cast<char*>(darray_get(&a, 1))[999], 'x');

    std::vector<char> y(1000, 'y');
    memcpy(darray_get(&a, 1), y.data(), 1000);
    // The source pointer is computed before the call, while y is at index 1. Growth replaces the
    // block and the shift puts x in that slot, so reading the source too late would not yield y.
    darray_insert(&a, 0, darray_get(&a, 1));  // full again, and the source moves up
    ASSERT_EQ(a.size, 3u);
    EXPECT_EQ(static_cast<char*>(darray_get(&a, 0))[0], 'y');
    EXPECT_EQ(static_cast<char*>(darray_get(&a, 1))[0], 'x');
    EXPECT_EQ(static_cast<char*>(darray_get(&a, 2))[0], 'y');
    darray_free(&a);
}

TEST(DArray, ReserveNeverShrinksAndShrinkFitsSize) {
    DArray a = darray_create(4, 0);
    // A request below the current capacity changes nothing.
    darray_reserve(&a, 10);
    EXPECT_EQ(a.reserved, 256u);
    darray_reserve(&a, 1000);
    EXPECT_EQ(a.reserved, 1000u);
    darray_append_nulls(&a, 3);
    darray_shrink(&a);
    EXPECT_EQ(a.reserved, 3u);
    EXPECT_EQ(a.size, 3u);
    darray_free(&a);

    DArray empty = darray_create(4, 0);
    // Shrinking an empty array keeps room for one item, so data stays non-null and the first
    // append below fits without growing.
    darray_shrink(&empty);
    EXPECT_EQ(empty.reserved, 1u);
    EXPECT_NE(empty.data, nullptr);
    uint32_t v = 42;
    darray_append(&empty, &v);
    EXPECT_EQ(empty.reserved, 1u);
    darray_append(&empty, &v);
    EXPECT_EQ(empty.reserved, 2u);
    darray_free(&empty);
}

TEST(DArray, FreeZeroesAndTwiceDoesNothing) {
    MemStats before, after;
    // The counters also include earlier allocations, so only the differences are compared. The
    // second free must not add to them.
    mem_stats(&before);
    DArray a = darray_create(8, 0);
    darray_free(&a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.item_size, 0u);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.reserved, 0u);
    darray_free(&a);
    mem_stats(&after);
    EXPECT_EQ(after.n_allocations - before.n_allocations, 1u);
    EXPECT_EQ(after.n_deallocations - before.n_deallocations, 1u);
}

TEST(DArrayDeathTest, NeverMadeOrFreedArraysRefuseToGrow) {
    uint64_t item = 7;
    // The statement runs in a child process, so its exit with code 1 does not end the test run.
    // Both cases present an array whose fields are all zero.
    EXPECT_EXIT(
        {
            DArray never_made = {};
            darray_append(&never_made, &item);
        },
        testing::ExitedWithCode(1), "Dynamic array used before darray_create or after darray_free");
    EXPECT_EXIT(
        {
            DArray a = darray_create(sizeof(item), 0);
            darray_free(&a);
            darray_append_nulls(&a, 3);
        },
        testing::ExitedWithCode(1), "Dynamic array used before darray_create or after darray_free");
}

TEST(DArray, AllocationSitesInTheMemoryReport) {
    DArray a = darray_create_tracked(16, 0, "tests\\darray_owner", 4321);
    Site created = site_of(a.data, "darray_sites_1.txt");
    EXPECT_EQ(created.file, "tests\\darray_owner");
    EXPECT_EQ(created.line, 4321u);
    EXPECT_EQ(created.size, 1024u);

    // 65 items overflow the initial 64, so capacity doubles to 128. The new block is recorded
    // under the array's own source file, no longer under the creator's.
    darray_append_nulls(&a, 65);
    Site grown = site_of(a.data, "darray_sites_2.txt");
    EXPECT_EQ(grown.file, "src\\darray");
    EXPECT_GT(grown.line, 0u);
    EXPECT_EQ(grown.size, 128u * 16);

    darray_shrink(&a);
    Site shrunk = site_of(a.data, "darray_sites_3.txt");
    EXPECT_EQ(shrunk.file, "src\\darray");
    EXPECT_GT(shrunk.line, 0u);
    EXPECT_NE(shrunk.line, grown.line);
    EXPECT_EQ(shrunk.size, 65u * 16);

    // An explicit reserve allocates exactly 100 items rather than doubling 65 to 130, yet reports
    // the same line as growth by appending.
    darray_reserve(&a, 100);
    Site reserved = site_of(a.data, "darray_sites_4.txt");
    EXPECT_EQ(reserved.file, "src\\darray");
    EXPECT_EQ(reserved.line, grown.line);
    EXPECT_EQ(reserved.size, 100u * 16);
    darray_free(&a);

    for (const char* f : {"darray_sites_1.txt", "darray_sites_2.txt", "darray_sites_3.txt", "darray_sites_4.txt"})
        remove(f);
}

TEST(DArray, CreateMacroRecordsTheCallersLine) {
    // The creating call must stay on the very next line, or the expected number no longer matches.
    const unsigned line = __LINE__ + 1;
    DArray a = darray_create(4, 0);
    Site s = site_of(a.data, "darray_sites_macro.txt");
    EXPECT_EQ(s.file, "tests\\darray_test");
    EXPECT_EQ(s.line, line);
    darray_free(&a);
    remove("darray_sites_macro.txt");
}
