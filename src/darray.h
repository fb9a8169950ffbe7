/* Growable array of fixed-size items, copied in and out by value. */
#ifndef TREVAN_DARRAY_H
#define TREVAN_DARRAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Capacities and sizes count items, not bytes, and size never exceeds reserved. The owner releases
   data through darray_free. */
typedef struct {
    void* data;
    uint32_t item_size;
    uint32_t size;
    uint32_t reserved;
} DArray;

DArray darray_create_tracked(uint32_t item_size, uint32_t reserve, const char* file, uint32_t line);
void darray_free(DArray* a);
void darray_reserve(DArray* a, uint32_t capacity);
void darray_append(DArray* a, const void* item);
void darray_append_multi(DArray* a, const void* items, uint32_t count);
void darray_append_nulls(DArray* a, uint32_t count);
void darray_insert(DArray* a, uint32_t index, const void* item);
void darray_remove(DArray* a, uint32_t index);
void darray_remove_fast(DArray* a, uint32_t index);
void darray_shrink(DArray* a);
/* Does no range check; the pointer holds until the storage next moves. */
void* darray_get(DArray* a, uint32_t index);

/* Expands in the calling file, which must define MEM_FILE; the allocation is thus recorded under
   the caller's own line. */
#define darray_create(item_size, reserve) darray_create_tracked((item_size), (reserve), MEM_FILE, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
