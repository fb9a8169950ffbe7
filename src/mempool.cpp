// Carves fixed-size items out of larger chunks and threads the free items of a chunk into a list
// stored in the items themselves. An index beside the chunk list avoids walking it: a bitmap leads
// mempool_alloc to the first chunk with a free item, and an address-sorted array leads
// mempool_free and mempool_owner to the chunk that holds a pointer. A pool must be initialised
// before use, and its chunks go back to the allocator only in mempool_drain.
#define MEM_FILE "src\\mempool"

#include "mempool.h"

#include <cstdint>
#include <cstring>

#include "memory.h"

namespace {

struct Chunk {
    char* data;
    // An item number, not a byte offset; -1 when the chunk is full.
    int32_t first_free;
    ListNode link;
};

constexpr uint32_t DEFAULT_CHUNK_SIZE = 32768;
constexpr uint32_t MIN_ITEM_SIZE = 4;

Chunk* _chunk(ListNode* node) {
    return list_entry(node, Chunk, link);
}

int32_t _next_free(const char* item) {
    int32_t next;
    // memcpy, because an item size such as 5 leaves items unaligned for an int32_t.
    memcpy(&next, item, sizeof(next));
    return next;
}

void _set_next_free(char* item, int32_t next) {
    memcpy(item, &next, sizeof(next));
}

void _thread_free_list(const MemPool* pool, Chunk* chunk) {
    uint32_t n = pool->chunk_size / pool->item_size;
    for (uint32_t i = 0; i < n; ++i)
        _set_next_free(chunk->data + static_cast<size_t>(i) * pool->item_size,
                       i + 1 < n ? static_cast<int32_t>(i + 1) : -1);
    chunk->first_free = 0;
}

// Chunks are told apart by their item storage, which starts right after the
// header; reading it off the header's address spares a load per probe.
uintptr_t _storage(const Chunk* chunk) {
    return reinterpret_cast<uintptr_t>(chunk + 1);
}

constexpr uint32_t INDEX_WORD_BITS = 64;

struct Index {
    void** chunks;         // list order
    uint32_t* by_address;  // list positions, ascending storage address
    uint64_t* has_free;    // bit i: chunks[i] has a free item
};

// The result points into the pool or its index block, so it must be fetched again after
// _grow_index. The 4-byte array comes last, which keeps the pointers and 64-bit words aligned: for
// 64 chunks with 8-byte pointers the parts start at bytes 0, 512 and 520.
Index _index(MemPool* pool) {
    if (!pool->index)
        return {pool->inline_chunks, pool->inline_by_address, &pool->inline_has_free};
    char* base = static_cast<char*>(pool->index);
    size_t capacity = pool->capacity;
    char* has_free = base + capacity * sizeof(void*);
    char* by_address = has_free + capacity / INDEX_WORD_BITS * sizeof(uint64_t);
    return {reinterpret_cast<void**>(base), reinterpret_cast<uint32_t*>(by_address),
            reinterpret_cast<uint64_t*>(has_free)};
}

uint32_t _index_words(uint32_t n_chunks) {
    return (n_chunks + INDEX_WORD_BITS - 1) / INDEX_WORD_BITS;
}

// Capacities past the inline one are whole bitmap words.
void _grow_index(MemPool* pool) {
    // Taken before pool->index changes, since _index picks the storage by that field.
    Index old = _index(pool);
    uint32_t capacity = pool->index ? pool->capacity * 2 : INDEX_WORD_BITS;
    size_t bytes = capacity * (sizeof(void*) + sizeof(uint32_t)) + capacity / INDEX_WORD_BITS * sizeof(uint64_t);
    void* block = MEM_ALLOC(bytes);
    void* old_block = pool->index;
    pool->index = block;
    pool->capacity = capacity;
    Index ix = _index(pool);
    memcpy(ix.chunks, old.chunks, pool->n_chunks * sizeof(void*));
    memcpy(ix.by_address, old.by_address, pool->n_chunks * sizeof(uint32_t));
    // Bits past the copied words must start clear, or _first_with_free could later return a
    // position that has no chunk.
    memset(ix.has_free, 0, capacity / INDEX_WORD_BITS * sizeof(uint64_t));
    memcpy(ix.has_free, old.has_free, _index_words(pool->n_chunks) * sizeof(uint64_t));
    if (old_block)
        mem_free(old_block);
}

void _mark_free(const Index& ix, uint32_t position) {
    ix.has_free[position / INDEX_WORD_BITS] |= uint64_t{1} << (position % INDEX_WORD_BITS);
}

void _mark_full(const Index& ix, uint32_t position) {
    ix.has_free[position / INDEX_WORD_BITS] &= ~(uint64_t{1} << (position % INDEX_WORD_BITS));
}

Chunk* _at(const Index& ix, uint32_t position) {
    return static_cast<Chunk*>(ix.chunks[position]);
}

void _link_chunk(MemPool* pool, Chunk* chunk) {
    if (pool->n_chunks == pool->capacity)
        _grow_index(pool);
    Index ix = _index(pool);
    uint32_t position = pool->n_chunks++;
    ix.chunks[position] = chunk;
    _mark_free(ix, position);
    // Shifts higher addresses up to open a slot. With chunks stored at 100 and 300, a new one at
    // 200 turns by_address from {0, 1} into {0, 2, 1}.
    uint32_t slot = position;
    while (slot > 0 && _storage(_at(ix, ix.by_address[slot - 1])) > _storage(chunk)) {
        ix.by_address[slot] = ix.by_address[slot - 1];
        slot--;
    }
    ix.by_address[slot] = position;
    list_push_back(&pool->chunks, &chunk->link);
}

void _reset_index(MemPool* pool) {
    pool->n_chunks = 0;
    pool->capacity = MEMPOOL_INLINE_CHUNKS;
    pool->index = nullptr;
    pool->inline_has_free = 0;
}

// List position of the chunk whose item storage holds p, or -1.
int64_t _owner_position(MemPool* pool, const void* p) {
    Index ix = _index(pool);
    uintptr_t q = reinterpret_cast<uintptr_t>(p);
    uint32_t low = 0, high = pool->n_chunks;  // first chunk starting above q
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (_storage(_at(ix, ix.by_address[mid])) <= q)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == 0)
        return -1;
    uint32_t position = ix.by_address[low - 1];
    // The subtraction cannot wrap, as this storage starts at or below q. The test rejects
    // addresses that lie past the chunk's last item.
    if (q - _storage(_at(ix, position)) >= pool->chunk_size)
        return -1;
    return position;
}

// Lowest list position with a free item, or -1 when every chunk is full.
int64_t _first_with_free(MemPool* pool) {
    Index ix = _index(pool);
    uint32_t words = _index_words(pool->n_chunks);
    // With the first word empty and the second equal to 8, the result is 64 + 3 = 67.
    for (uint32_t w = 0; w < words; ++w)
        if (ix.has_free[w])
            return static_cast<int64_t>(w) * INDEX_WORD_BITS + __builtin_ctzll(ix.has_free[w]);
    return -1;
}

}  // namespace

extern "C" void mempool_init_ex(MemPool* pool, uint32_t item_size, uint32_t chunk_size) {
    // A free item holds the index of the next one, and a chunk holds at least one item.
    if (item_size < MIN_ITEM_SIZE)
        item_size = MIN_ITEM_SIZE;
    if (chunk_size < item_size)
        chunk_size = item_size;
    pool->item_size = item_size;
    // Only whole items remain: 12-byte items turn 32768 into 32760, which is 2730 items.
    pool->chunk_size = chunk_size - chunk_size % item_size;
    list_init(&pool->chunks);
    _reset_index(pool);
}

extern "C" void mempool_init(MemPool* pool, uint32_t item_size) {
    mempool_init_ex(pool, item_size, DEFAULT_CHUNK_SIZE);
}

// Takes from the first chunk in list order that has a free item.
extern "C" void* mempool_alloc(MemPool* pool) {
    int64_t position = _first_with_free(pool);
    if (position < 0) {
        // Header and items share one block, so a single mem_free releases both.
        Chunk* chunk = static_cast<Chunk*>(MEM_ALLOC(sizeof(Chunk) + pool->chunk_size));
        chunk->data = reinterpret_cast<char*>(chunk + 1);
        _thread_free_list(pool, chunk);
        _link_chunk(pool, chunk);
        position = pool->n_chunks - 1;
    }
    // Fetched only now, because _link_chunk may have moved the index.
    Index ix = _index(pool);
    Chunk* chunk = _at(ix, static_cast<uint32_t>(position));
    char* item = chunk->data + static_cast<size_t>(chunk->first_free) * pool->item_size;
    chunk->first_free = _next_free(item);
    if (chunk->first_free == -1)
        _mark_full(ix, static_cast<uint32_t>(position));
    return item;
}

// Null and pointers outside the pool are ignored. The freed item goes to the front of its chunk's
// list, so it is the next one that chunk gives out.
extern "C" void mempool_free(MemPool* pool, void* item) {
    int64_t position = _owner_position(pool, item);
    if (position < 0)
        return;
    Index ix = _index(pool);
    Chunk* chunk = _at(ix, static_cast<uint32_t>(position));
    char* p = static_cast<char*>(item);
    // The division rounds down: with 12-byte items, an address 30 bytes in belongs to item 2.
    uint32_t index = static_cast<uint32_t>(p - chunk->data) / pool->item_size;
    _set_next_free(chunk->data + static_cast<size_t>(index) * pool->item_size, chunk->first_free);
    chunk->first_free = static_cast<int32_t>(index);
    _mark_free(ix, static_cast<uint32_t>(position));
}

extern "C" bool mempool_owner(MemPool* pool, const void* p) {
    return _owner_position(pool, p) >= 0;
}

// Keeps the chunks but makes all their items free again, so pointers handed out before the call
// must no longer be used.
extern "C" void mempool_free_all(MemPool* pool) {
    Index ix = _index(pool);
    for (ListNode* node = pool->chunks.next; node != &pool->chunks; node = node->next)
        _thread_free_list(pool, _chunk(node));
    for (uint32_t position = 0; position < pool->n_chunks; ++position)
        _mark_free(ix, position);
}

extern "C" void mempool_drain(MemPool* pool) {
    // The item and chunk sizes survive, so the pool stays usable and gets a new chunk on the next
    // mempool_alloc.
    while (!list_empty(&pool->chunks))
        mem_free(_chunk(list_pop_back(&pool->chunks)));
    if (pool->index)
        mem_free(pool->index);
    _reset_index(pool);
}
