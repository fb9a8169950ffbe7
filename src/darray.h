/* Growable array of fixed-size items, copied in and out by value. */
#ifndef TREVAN_DARRAY_H
#define TREVAN_DARRAY_H

#include <stdint.h>
#include <string.h>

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
/* Appends a copy of *item, which may be one of the array's own items. The
   common case, with room left, is inline: one copy and a count. */
static inline void darray_append(DArray* a, const void* item);
/* The append that has to grow the array first. */
void _darray_append_growing(DArray* a, const void* item);
void darray_append_multi(DArray* a, const void* items, uint32_t count);
void darray_append_nulls(DArray* a, uint32_t count);
void darray_insert(DArray* a, uint32_t index, const void* item);
void darray_remove(DArray* a, uint32_t index);
void darray_remove_fast(DArray* a, uint32_t index);
void darray_shrink(DArray* a);
void* darray_get(DArray* a, uint32_t index);

/* Inlined where the item is a known object, the branches for other sizes
   are unreachable there but g++ still checks their copies against it. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
static inline void darray_append(DArray* a, const void* item) {
    uint32_t size = a->size, item_size = a->item_size;
    if (__builtin_expect(size < a->reserved, 1)) {
        char* at = (char*)a->data + (size_t)size * item_size;
        /* Fixed sizes become plain moves; most engine records are small. */
        if (item_size == 4)
            memcpy(at, item, 4);
        else if (item_size == 8)
            memcpy(at, item, 8);
        else if (item_size == 16)
            memcpy(at, item, 16);
        else
            memcpy(at, item, item_size);
        a->size = size + 1;
    } else {
        _darray_append_growing(a, item);
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#define darray_create(item_size, reserve) darray_create_tracked((item_size), (reserve), MEM_FILE, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
