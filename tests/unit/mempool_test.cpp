/*
 * Checks a pool allocator that hands out fixed-size items from larger chunks kept in a circular
 * list. The tests read the pool's own list through a local copy of the chunk header, so they can
 * predict which address an allocation should return and compare it with the one they get. Counters
 * from mem_stats, taken before and after a step, show how many blocks that step took or gave back.
 * Tests that allocate end with mempool_drain, which releases the chunks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "memory.h"
#include "mempool.h"

namespace {

// The list is circular and its head sits inside the pool, so the walk ends on meeting the head
// again; a pool with no chunks gives 0.
size_t chunk_count(MemPool* pool) {
    size_t n = 0;
    for (ListNode* node = pool->chunks.next; node != &pool->chunks; node = node->next)
        n++;
    return n;
}

// The chunk header as the pool lays it out: {data, first_free, link}.
struct ChunkHeader {
    char* data;
    // Index of an item, not a byte offset; -1 means the chunk is full. Index 3 with 16-byte items
    // is data + 48.
    int32_t first_free;
    // list_entry steps back from this member to the start of the header, so its offset must match
    // the pool's layout or data and first_free are read from the wrong place.
    ListNode link;
};

// What mempool_alloc must hand out: the first free item of the first chunk in
// list order that has one, or null when a new chunk is due.
char* next_by_walking(MemPool* pool) {
    for (ListNode* node = pool->chunks.next; node != &pool->chunks; node = node->next) {
        ChunkHeader* chunk = list_entry(node, ChunkHeader, link);
        if (chunk->first_free != -1)
            return chunk->data + static_cast<size_t>(chunk->first_free) * pool->item_size;
    }
    return nullptr;
}

}  // namespace

TEST(MemPool, InitRoundsChunkSizeAndAllocatesNothing) {
    struct Case {
        uint32_t item_size, chunk_size, expected_chunk;
    };
    MemStats before, after;
    mem_stats(&before);
    // The chunk size is rounded down to whole items: 1000 / 24 is 41, and 41 * 24 = 984; 4681 * 7
    // = 32767.
    for (Case c : {Case{32, 131072, 131072}, Case{24, 1000, 984}, Case{7, 32768, 32767}, Case{100, 100, 100}}) {
        MemPool pool;
        mempool_init_ex(&pool, c.item_size, c.chunk_size);
        EXPECT_EQ(pool.item_size, c.item_size);
        EXPECT_EQ(pool.chunk_size, c.expected_chunk) << c.item_size << " " << c.chunk_size;
        EXPECT_TRUE(list_empty(&pool.chunks));
    }
    MemPool pool;
    mempool_init(&pool, 48);
    // 682 items of 48 bytes.
    EXPECT_EQ(pool.chunk_size, 32736u);
    mem_stats(&after);
    EXPECT_EQ(after.n_allocations, before.n_allocations);
}

TEST(MemPool, FirstAllocationMakesOneChunkAndFreedItemComesBack) {
    MemPool pool;
    mempool_init_ex(&pool, 32, 131072);
    MemStats before, after;
    mem_stats(&before);
    char* first = static_cast<char*>(mempool_alloc(&pool));
    mem_stats(&after);
    // One block holds both the header and the item storage, so a new chunk costs a single
    // allocation.
    EXPECT_EQ(after.n_allocations - before.n_allocations, 1u);
    EXPECT_EQ(chunk_count(&pool), 1u);

    // 4096 items, handed out lowest first, all in the one chunk.
    std::vector<char*> items{first};
    for (int i = 1; i < 4096; ++i) {
        items.push_back(static_cast<char*>(mempool_alloc(&pool)));
        ASSERT_EQ(items[i], first + 32 * i);
    }
    EXPECT_EQ(chunk_count(&pool), 1u);
    // 131072 / 32 = 4096 items are now in use, so this one needs a second chunk, and its address
    // must fall outside the first chunk's storage.
    char* next = static_cast<char*>(mempool_alloc(&pool));
    EXPECT_EQ(chunk_count(&pool), 2u);
    EXPECT_TRUE(next < first || next >= first + 131072);

    // The second chunk still has free items, so getting this address back shows that the earlier
    // chunk is searched first.
    mempool_free(&pool, first);
    EXPECT_EQ(mempool_alloc(&pool), first);
    mempool_drain(&pool);
    EXPECT_TRUE(list_empty(&pool.chunks));
}

TEST(MemPool, FreedItemsReusedLastFreedFirstAndEarlierChunksPreferred) {
    MemPool pool;
    mempool_init_ex(&pool, 16, 64);  // four items a chunk
    std::vector<void*> a;
    // Fills three chunks completely: a[0] to a[3], a[4] to a[7] and a[8] to a[11].
    for (int i = 0; i < 12; ++i)
        a.push_back(mempool_alloc(&pool));
    ASSERT_EQ(chunk_count(&pool), 3u);
    mempool_free(&pool, a[9]);  // third chunk
    mempool_free(&pool, a[1]);  // first chunk
    mempool_free(&pool, a[2]);
    // Within the first chunk the free list now runs a[2], a[1]. a[9] was freed before both but
    // comes last, because chunk order outranks the order of freeing.
    EXPECT_EQ(mempool_alloc(&pool), a[2]);
    EXPECT_EQ(mempool_alloc(&pool), a[1]);
    EXPECT_EQ(mempool_alloc(&pool), a[9]);
    EXPECT_EQ(chunk_count(&pool), 3u);
    mempool_drain(&pool);
}

TEST(MemPool, OwnerCoversExactlyTheItemStorage) {
    MemPool pool;
    mempool_init_ex(&pool, 32, 131072);
    char* first = static_cast<char*>(mempool_alloc(&pool));
    int outside = 0;
    EXPECT_TRUE(mempool_owner(&pool, first));
    // Ownership goes by byte range, so an address inside an item counts as well as its start. This
    // is the last of the 131072 bytes.
    EXPECT_TRUE(mempool_owner(&pool, first + 131071));
    EXPECT_FALSE(mempool_owner(&pool, first + 131072));  // just past the last item
    EXPECT_FALSE(mempool_owner(&pool, first - 1));
    EXPECT_FALSE(mempool_owner(&pool, &outside));
    mempool_drain(&pool);
    EXPECT_FALSE(mempool_owner(&pool, first));
}

TEST(MemPool, FreeAllAndDrain) {
    MemPool pool;
    // 80 / 8 = 10 items a chunk, so 25 items leave the third chunk half used.
    mempool_init_ex(&pool, 8, 80);
    std::vector<void*> items;
    for (int i = 0; i < 25; ++i)
        items.push_back(mempool_alloc(&pool));
    ASSERT_EQ(chunk_count(&pool), 3u);

    mempool_free_all(&pool);
    EXPECT_EQ(chunk_count(&pool), 3u);
    // Everything is free again: the same item addresses come back in chunk order.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(mempool_alloc(&pool), items[i]);
    EXPECT_EQ(chunk_count(&pool), 3u);

    MemStats before, after;
    mem_stats(&before);
    mempool_drain(&pool);
    mem_stats(&after);
    EXPECT_EQ(after.n_deallocations - before.n_deallocations, 3u);
    EXPECT_TRUE(list_empty(&pool.chunks));
    // Still usable after draining.
    void* p = mempool_alloc(&pool);
    EXPECT_TRUE(mempool_owner(&pool, p));
    mempool_drain(&pool);
    // The second drain finds an empty list and must cope with it.
    mempool_drain(&pool);
}

TEST(MemPool, ManyChunksHandOutTheSameItemsAsTheListWalk) {
    MemStats before, after;
    mem_stats(&before);
    MemPool pool;
    mempool_init_ex(&pool, 16, 64);  // four items a chunk, so hundreds of chunks
    // The fixed seed repeats the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(7);
    std::vector<char*> live;
    for (int step = 0; step < 60000; ++step) {
        // Grow to about 1200 items (300 chunks), then churn around that.
        bool grow = live.empty() || rng() % 100 < (live.size() < 1200 ? 70u : 45u);
        if (grow) {
            // Must be worked out before the allocation, which changes first_free.
            char* expected = next_by_walking(&pool);
            char* p = static_cast<char*>(mempool_alloc(&pool));
            // With no free item anywhere, the pool has to append a chunk at the tail of the list
            // and return its first item.
            if (expected)
                ASSERT_EQ(p, expected) << "step " << step;
            else
                ASSERT_EQ(p, list_entry(pool.chunks.prev, ChunkHeader, link)->data) << "step " << step;
            live.push_back(p);
        } else {
            size_t i = rng() % live.size();
            ASSERT_TRUE(mempool_owner(&pool, live[i]));
            mempool_free(&pool, live[i]);
            // The order of live does not matter, so the last entry fills the gap instead of
            // shifting the rest.
            live[i] = live.back();
            live.pop_back();
        }
    }
    size_t chunks = chunk_count(&pool);
    EXPECT_GT(chunks, 256u);
    int outside = 0;
    EXPECT_FALSE(mempool_owner(&pool, &outside));
    for (ListNode* node = pool.chunks.next; node != &pool.chunks; node = node->next) {
        ChunkHeader* chunk = list_entry(node, ChunkHeader, link);
        // 63 is the last byte of a 64-byte chunk.
        EXPECT_TRUE(mempool_owner(&pool, chunk->data + 63));
        EXPECT_FALSE(mempool_owner(&pool, chunk->data - 1));
    }
    mempool_free_all(&pool);
    EXPECT_EQ(mempool_alloc(&pool), list_entry(pool.chunks.next, ChunkHeader, link)->data);
    mempool_drain(&pool);
    mem_stats(&after);
    EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
    EXPECT_EQ(after.n_allocations - before.n_allocations, after.n_deallocations - before.n_deallocations);
}

TEST(MemPool, ItemsNeverOverlapUnderRandomUse) {
    // Odd item sizes leave the free-list index unaligned.
    for (uint32_t item_size : {5u, 12u, 40u}) {
        MemPool pool;
        mempool_init_ex(&pool, item_size, 1000);
        std::mt19937 rng(item_size);
        std::vector<unsigned char*> live;
        std::vector<unsigned char> tags;
        for (int step = 0; step < 20000; ++step) {
            // Three allocations to two frees on average, so about 4000 items are live after 20000
            // steps.
            if (live.empty() || rng() % 5 < 3) {
                auto* p = static_cast<unsigned char*>(mempool_alloc(&pool));
                ASSERT_TRUE(mempool_owner(&pool, p));
                unsigned char tag = static_cast<unsigned char>(rng());
                // Filling the whole item with its tag makes a write from a neighbour or from the
                // free list show up as a changed byte.
                memset(p, tag, item_size);
                live.push_back(p);
                tags.push_back(tag);
            } else {
                size_t i = rng() % live.size();
                // Checked before the free, since a freed item's bytes may then hold the free-list
                // index.
                for (uint32_t b = 0; b < item_size; ++b)
                    ASSERT_EQ(live[i][b], tags[i]) << "item overwritten";
                mempool_free(&pool, live[i]);
                live[i] = live.back();
                tags[i] = tags.back();
                live.pop_back();
                tags.pop_back();
            }
        }
        std::set<unsigned char*> distinct(live.begin(), live.end());
        EXPECT_EQ(distinct.size(), live.size());
        for (size_t i = 0; i < live.size(); ++i)
            for (uint32_t b = 0; b < item_size; ++b)
                ASSERT_EQ(live[i][b], tags[i]);
        mempool_drain(&pool);
    }
}

TEST(MemPool, TinyItemsAndChunksStillHoldAFreeListIndex) {
    MemPool pool;
    // A one-byte item cannot hold the 4-byte index, so the item size has to be raised, and the
    // chunk size with it to fit at least one item.
    mempool_init_ex(&pool, 1, 2);
    EXPECT_GE(pool.item_size, 4u);
    EXPECT_GE(pool.chunk_size, pool.item_size);
    void* a = mempool_alloc(&pool);
    void* b = mempool_alloc(&pool);
    EXPECT_NE(a, b);
    mempool_free(&pool, a);
    EXPECT_EQ(mempool_alloc(&pool), a);
    mempool_drain(&pool);
}

TEST(MemPool, ChunksAreRecordedUnderThePoolModule) {
    MemPool pool;
    mempool_init_ex(&pool, 32, 4096);
    mempool_alloc(&pool);
    mem_dump("mempool_sites.txt");
    FILE* f = fopen("mempool_sites.txt", "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    bool found = false;
    // 4128 is 4096 plus a 32-byte header: an 8-byte pointer, a 4-byte index padded to 8 and two
    // 8-byte links. The tabs keep the number from matching inside a longer one.
    while (fgets(line, sizeof(line), f))
        if (strstr(line, "src\\mempool:") && strstr(line, "\t4128\t"))
            found = true;
    fclose(f);
    remove("mempool_sites.txt");
    EXPECT_TRUE(found) << "chunk of 4096 bytes plus its header not recorded under src\\mempool";
    mempool_drain(&pool);
}
