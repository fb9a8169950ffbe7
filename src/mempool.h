/* Pool of fixed-size blocks carved from 32 KiB (by default) chunks. */
#ifndef TREVAN_MEMPOOL_H
#define TREVAN_MEMPOOL_H

#include <stdbool.h>
#include <stdint.h>

#include "datastruct.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t item_size;
    uint32_t chunk_size;
    List chunks;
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
