/* Memory accounting: every engine allocation is recorded with the source file
   and line that made it, so leaks can be traced in "memory.txt". */
#ifndef TREVAN_MEMORY_H
#define TREVAN_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t n_allocations;
    uint32_t n_deallocations;
    uint32_t bytes_allocated;
    uint32_t peak_bytes_allocated;
} MemStats;

void* mem_alloc(size_t size, const char* file, uint32_t line);
void* mem_calloc(size_t count, size_t size, const char* file, uint32_t line);
void* mem_realloc(void* p, size_t size, const char* file, uint32_t line);
void mem_free(void* p);
void mem_stats(MemStats* out);
void mem_dump(const char* path);

/* Engine sources define MEM_FILE as their tag ("src\\utils", ...) and
   allocate through these, so the report names the module and line. */
#define MEM_ALLOC(size) mem_alloc((size), MEM_FILE, __LINE__)
#define MEM_CALLOC(count, size) mem_calloc((count), (size), MEM_FILE, __LINE__)
#define MEM_REALLOC(p, size) mem_realloc((p), (size), MEM_FILE, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
