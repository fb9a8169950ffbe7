/* Pooled script allocator: a Lua allocation function that serves blocks of
   exactly 32, 64 and 128 bytes from three memory pools and everything else
   from the C runtime. C code selects it with sorna_init_ex(true). */
#ifndef TREVAN_SORNA_ALLOC_H
#define TREVAN_SORNA_ALLOC_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#include "sorna/sorna_vm.h"

#include "mempool.h"

/* Sets up the three pools (chunks come from the memory accounting). */
void sorna_pools_init(void);
/* Returns every pool chunk, after the state has released its blocks. Does
   nothing when the pools were never set up. */
void sorna_pools_drain(void);
bool sorna_pools_allocated(void);
/* The pool serving blocks of `size` bytes, or null for other sizes. */
MemPool* sorna_pool_for(size_t size);

/* A Lua state on the pooled allocator with the host's panic handler; null
   when Lua cannot create it. */
lua_State* sorna_newstate(void);
/* Lua's allocation function: frees, allocates or resizes `block` (of
   `osize` bytes) to `nsize` bytes. A resize that cannot get memory returns
   null and leaves the old block allocated and untouched. */
void* sorna_alloc(void* ud, void* block, size_t osize, size_t nsize);

/* Tests only: the C runtime functions the allocator uses for blocks outside
   the pools (null restores malloc/realloc/free). */
typedef void* (*SornaMallocFunc)(size_t size);
typedef void* (*SornaReallocFunc)(void* block, size_t size);
void _sorna_alloc_set_runtime(SornaMallocFunc malloc_fn, SornaReallocFunc realloc_fn);

#ifdef __cplusplus
}
#endif

#endif
