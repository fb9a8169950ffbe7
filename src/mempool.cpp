#define MEM_FILE "src\\mempool"

#include "mempool.h"

#include <cstdint>
#include <cstring>

#include "memory.h"

namespace {

struct Chunk {
    char* data;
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

bool _contains(const MemPool* pool, const Chunk* chunk, const void* p) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(chunk->data);
    uintptr_t q = reinterpret_cast<uintptr_t>(p);
    return q >= begin && q - begin < pool->chunk_size;
}

Chunk* _owner_chunk(const MemPool* pool, const void* p) {
    for (ListNode* node = pool->chunks.next; node != &pool->chunks; node = node->next) {
        Chunk* chunk = _chunk(node);
        if (_contains(pool, chunk, p))
            return chunk;
    }
    return nullptr;
}

}  // namespace

extern "C" void mempool_init_ex(MemPool* pool, uint32_t item_size, uint32_t chunk_size) {
    // A free item holds the index of the next one, and a chunk holds at least one item.
    if (item_size < MIN_ITEM_SIZE)
        item_size = MIN_ITEM_SIZE;
    if (chunk_size < item_size)
        chunk_size = item_size;
    pool->item_size = item_size;
    pool->chunk_size = chunk_size - chunk_size % item_size;
    list_init(&pool->chunks);
}

extern "C" void mempool_init(MemPool* pool, uint32_t item_size) {
    mempool_init_ex(pool, item_size, DEFAULT_CHUNK_SIZE);
}

extern "C" void* mempool_alloc(MemPool* pool) {
    Chunk* chunk = nullptr;
    for (ListNode* node = pool->chunks.next; node != &pool->chunks; node = node->next) {
        if (_chunk(node)->first_free != -1) {
            chunk = _chunk(node);
            break;
        }
    }
    if (!chunk) {
        chunk = static_cast<Chunk*>(MEM_ALLOC(sizeof(Chunk) + pool->chunk_size));
        chunk->data = reinterpret_cast<char*>(chunk + 1);
        _thread_free_list(pool, chunk);
        list_push_back(&pool->chunks, &chunk->link);
    }
    char* item = chunk->data + static_cast<size_t>(chunk->first_free) * pool->item_size;
    chunk->first_free = _next_free(item);
    return item;
}

extern "C" void mempool_free(MemPool* pool, void* item) {
    Chunk* chunk = _owner_chunk(pool, item);
    if (!chunk)
        return;
    char* p = static_cast<char*>(item);
    uint32_t index = static_cast<uint32_t>(p - chunk->data) / pool->item_size;
    _set_next_free(chunk->data + static_cast<size_t>(index) * pool->item_size, chunk->first_free);
    chunk->first_free = static_cast<int32_t>(index);
}

extern "C" bool mempool_owner(MemPool* pool, const void* p) {
    return _owner_chunk(pool, p) != nullptr;
}

extern "C" void mempool_free_all(MemPool* pool) {
    for (ListNode* node = pool->chunks.next; node != &pool->chunks; node = node->next)
        _thread_free_list(pool, _chunk(node));
}

extern "C" void mempool_drain(MemPool* pool) {
    while (!list_empty(&pool->chunks))
        mem_free(_chunk(list_pop_back(&pool->chunks)));
}
