// Routes Lua's memory requests by size: a new block of exactly 32, 64 or 128 bytes comes from the
// matching pool, any other size from the C runtime. sorna_newstate hands sorna_alloc to Lua, which
// then calls it for the life of the state. The pools are file-level and shared between states, so
// sorna_pools_init has to run before the first state is created and sorna_pools_drain after the
// last one is closed.
#define MEM_FILE "src\\sorna\\sorna_alloc"

#include "sorna/sorna_alloc.h"

#include <cstdlib>
#include <cstring>

#include "sorna/sorna.h"

namespace {

MemPool small_pool;
MemPool medium_pool;
MemPool large_pool;
bool pools_allocated;
SornaMallocFunc runtime_malloc = malloc;
SornaReallocFunc runtime_realloc = realloc;

MemPool* _owning_pool(void* block, size_t osize) {
    MemPool* pool = sorna_pool_for(osize);
    // A block can reach a pooled size by a heap resize, so the size alone
    // does not tell where it lives.
    return pool && mempool_owner(pool, block) ? pool : nullptr;
}

}  // namespace

extern "C" void sorna_pools_init(void) {
    mempool_init_ex(&small_pool, 32, 131072);
    mempool_init_ex(&medium_pool, 64, 131072);
    mempool_init_ex(&large_pool, 128, 262144);
    pools_allocated = true;
}

extern "C" void sorna_pools_drain(void) {
    if (!pools_allocated)
        return;
    mempool_drain(&large_pool);
    mempool_drain(&medium_pool);
    mempool_drain(&small_pool);
    pools_allocated = false;
}

extern "C" bool sorna_pools_allocated(void) { return pools_allocated; }

extern "C" MemPool* sorna_pool_for(size_t size) {
    switch (size) {
    case 32:
        return &small_pool;
    case 64:
        return &medium_pool;
    case 128:
        return &large_pool;
    default:
        return nullptr;
    }
}

extern "C" lua_State* sorna_newstate(void) {
    lua_State* l = lua_newstate(sorna_alloc, nullptr);
    if (l)
        lua_atpanic(l, sorna_panic);
    return l;
}

// Without an old block osize is ignored and nsize alone picks the source; with one, osize selects
// the pool to ask about ownership.
extern "C" void* sorna_alloc(void* ud, void* block, size_t osize, size_t nsize) {
    (void)ud;
    if (!block) {
        if (nsize == 0)
            return nullptr;
        MemPool* pool = sorna_pool_for(nsize);
        return pool ? mempool_alloc(pool) : runtime_malloc(nsize);
    }
    MemPool* owner = _owning_pool(block, osize);
    if (nsize == 0) {
        if (owner)
            mempool_free(owner, block);
        else
            free(block);
        return nullptr;
    }
    // Heap blocks stay on the heap whatever the new size: 100 bytes cut to 64 go through realloc,
    // and a later free finds that medium_pool does not own the block and calls free.
    if (!owner)
        return runtime_realloc(block, nsize);
    // A pooled block leaves its pool for good; it goes back only once the
    // new block exists and holds the contents.
    void* moved = runtime_malloc(nsize);
    if (!moved)
        return nullptr;
    memcpy(moved, block, osize < nsize ? osize : nsize);
    mempool_free(owner, block);
    return moved;
}

extern "C" void _sorna_alloc_set_runtime(SornaMallocFunc malloc_fn, SornaReallocFunc realloc_fn) {
    runtime_malloc = malloc_fn ? malloc_fn : malloc;
    runtime_realloc = realloc_fn ? realloc_fn : realloc;
}
