/* Pool of fixed-size blocks carved from 32 KiB (by default) chunks. */
#ifndef TREVAN_MEMPOOL_H
#define TREVAN_MEMPOOL_H

#include <stdbool.h>
#include <stdint.h>

#include "datastruct.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Chunks a pool indexes inside itself before its index moves to a block of
   its own. */
#define MEMPOOL_INLINE_CHUNKS 4

typedef struct {
    uint32_t item_size;
    uint32_t chunk_size;
    List chunks;
    /* Index beside the list, so that alloc, free and owner need not walk it:
       the chunks in list order, their list positions sorted by address, and
       one bit per chunk that still has a free item. It lives in the inline_
       fields until the pool outgrows them, then in `index` (capacity entries). */
    uint32_t n_chunks;
    uint32_t capacity;
    void* index;
    void* inline_chunks[MEMPOOL_INLINE_CHUNKS];
    uint32_t inline_by_address[MEMPOOL_INLINE_CHUNKS];
    uint64_t inline_has_free;
} MemPool;

void mempool_init_ex(MemPool* pool, uint32_t item_size, uint32_t chunk_size);
void mempool_init(MemPool* pool, uint32_t item_size);
void* mempool_alloc(MemPool* pool);
void mempool_free(MemPool* pool, void* item);
bool mempool_owner(MemPool* pool, const void* p);
void mempool_free_all(MemPool* pool);
void mempool_drain(MemPool* pool);

#ifdef __cplusplus
}
#endif

#endif
