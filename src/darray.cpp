// Storage for a growable array: items of one fixed size lie back to back in a single heap block
// and are copied in and out as raw bytes. When an addition needs more room, _grow picks the new
// capacity and darray_reserve does the reallocation. A reallocation can move the block, so
// pointers into it hold only until the next growth. Removing items lowers the count but keeps the
// capacity; darray_shrink gives the spare room back.
#define MEM_FILE "src\\darray"

#include "darray.h"

#include <cstring>

#include "memory.h"
#include "utils.h"

namespace {

constexpr uint64_t GROWTH_DOUBLING_LIMIT = 1048576;
constexpr uint32_t GROWTH_STEP = 524288;

char* _item(const DArray* a, uint32_t index) {
    return static_cast<char*>(a->data) + static_cast<size_t>(index) * a->item_size;
}

// Capacities are worked out in 64 bits, so one past the 32-bit range is caught here instead of
// wrapping to a small number.
uint32_t _checked_capacity(uint64_t capacity) {
    if (capacity > UINT32_MAX)
        LOG_ERROR("Dynamic array of %llu items is too large", static_cast<unsigned long long>(capacity));
    return static_cast<uint32_t>(capacity);
}

// Makes room for count more items: doubling up to 1 MiB of storage, then
// steps of about 512 KiB, and never less than what is asked for.
void _grow(DArray* a, uint32_t count) {
    uint64_t needed = static_cast<uint64_t>(a->size) + count;
    if (needed <= a->reserved)
        return;
    uint64_t capacity;
    // With 16-byte items, 65536 of them fill exactly 1 MiB and still double to 131072; after that
    // each step adds 524288 / 16 = 32768 items.
    if (static_cast<uint64_t>(a->reserved) * a->item_size <= GROWTH_DOUBLING_LIMIT) {
        capacity = static_cast<uint64_t>(a->reserved) * 2;
    } else {
        uint32_t step = GROWTH_STEP / a->item_size;
        capacity = static_cast<uint64_t>(a->reserved) + (step ? step : 1);
    }
    // Covers a large append that outruns the doubling, and a capacity of zero, which doubling
    // leaves at zero.
    if (capacity < needed)
        capacity = needed;
    darray_reserve(a, _checked_capacity(capacity));
}

// Items given by the caller may live in the array itself (appending a copy of
// one of its own items); growing would move them, so keep their offset.
bool _inside(const DArray* a, const void* p) {
    const char* begin = static_cast<const char*>(a->data);
    const char* c = static_cast<const char*>(p);
    return begin && c >= begin && c < begin + static_cast<size_t>(a->reserved) * a->item_size;
}

// Fixed-size copies compile to plain moves; most engine records are small.
inline void _copy_item(void* dst, const void* src, uint32_t size) {
    switch (size) {
    case 4:
        memcpy(dst, src, 4);
        break;
    case 8:
        memcpy(dst, src, 8);
        break;
    case 16:
        memcpy(dst, src, 16);
        break;
    case 24:
        memcpy(dst, src, 24);
        break;
    case 32:
        memcpy(dst, src, 32);
        break;
    default:
        memcpy(dst, src, size);
    }
}

}  // namespace

extern "C" DArray darray_create_tracked(uint32_t item_size, uint32_t reserve, const char* file, uint32_t line) {
    DArray a;
    // About 1 KiB to start with: 42 items of 24 bytes, or one item when it is larger than 1024
    // bytes. A larger reserve wins; a smaller one changes nothing.
    uint32_t capacity = item_size ? 1024 / item_size : 1024;
    if (capacity < 1)
        capacity = 1;
    if (reserve > capacity)
        capacity = reserve;
    a.data = mem_alloc(static_cast<size_t>(capacity) * item_size, file, line);
    a.item_size = item_size;
    a.size = 0;
    a.reserved = capacity;
    return a;
}

extern "C" void darray_free(DArray* a) {
    if (a->reserved != 0)
        mem_free(a->data);
    // The zero capacity makes a second free do nothing, and the zero item size makes later growth
    // stop at the check in darray_reserve.
    a->data = nullptr;
    a->item_size = 0;
    a->size = 0;
    a->reserved = 0;
}

extern "C" void darray_reserve(DArray* a, uint32_t capacity) {
    if (a->reserved >= capacity)
        return;
    // A zeroed or freed array has no item size: growing it would hand out
    // room for nothing.
    if (a->item_size == 0)
        LOG_ERROR("Dynamic array used before darray_create or after darray_free");
    size_t bytes = static_cast<size_t>(capacity) * a->item_size;
    a->data = a->data ? MEM_REALLOC(a->data, bytes) : MEM_ALLOC(bytes);
    a->reserved = capacity;
}

extern "C" void _darray_append_growing(DArray* a, const void* item) {
    // Must be worked out before _grow, while the old block still exists; SIZE_MAX marks an item
    // from outside the array.
    size_t offset = _inside(a, item) ? static_cast<const char*>(item) - static_cast<char*>(a->data) : SIZE_MAX;
    _grow(a, 1);
    if (offset != SIZE_MAX)
        item = static_cast<char*>(a->data) + offset;
    _copy_item(_item(a, a->size), item, a->item_size);
    a->size++;
}

extern "C" void darray_append_multi(DArray* a, const void* items, uint32_t count) {
    if (static_cast<uint64_t>(a->size) + count > a->reserved) {
        size_t offset = _inside(a, items) ? static_cast<const char*>(items) - static_cast<char*>(a->data) : SIZE_MAX;
        _grow(a, count);
        if (offset != SIZE_MAX)
            items = static_cast<char*>(a->data) + offset;
    }
    memmove(_item(a, a->size), items, static_cast<size_t>(count) * a->item_size);
    a->size += count;
}

extern "C" void darray_append_nulls(DArray* a, uint32_t count) {
    _grow(a, count);
    memset(_item(a, a->size), 0, static_cast<size_t>(count) * a->item_size);
    a->size += count;
}

extern "C" void darray_insert(DArray* a, uint32_t index, const void* item) {
    if (index >= a->size) {
        if (index == a->size)
            darray_append(a, item);
        return;
    }
    // Example with 8-byte items, inserting a copy of item 3 at index 2: its offset is 24, the tail
    // moves up by 8, and since 24 >= 16 the item is then read at 32.
    size_t offset = _inside(a, item) ? static_cast<const char*>(item) - static_cast<char*>(a->data) : SIZE_MAX;
    _grow(a, 1);
    char* at = _item(a, index);
    memmove(at + a->item_size, at, static_cast<size_t>(a->size - index) * a->item_size);
    if (offset != SIZE_MAX) {
        // The item moved up with the tail when it was at or after index.
        if (offset >= static_cast<size_t>(index) * a->item_size)
            offset += a->item_size;
        item = static_cast<char*>(a->data) + offset;
    }
    _copy_item(at, item, a->item_size);
    a->size++;
}

extern "C" void darray_remove(DArray* a, uint32_t index) {
    if (index >= a->size)
        return;
    char* at = _item(a, index);
    // Keeps the order of the rest. For the last item the tail is zero bytes long.
    memmove(at, at + a->item_size, static_cast<size_t>(a->size - index - 1) * a->item_size);
    a->size--;
}

extern "C" void darray_remove_fast(DArray* a, uint32_t index) {
    if (index >= a->size)
        return;
    // The last item fills the hole, so the order changes but only one item is copied, whatever the
    // array's length.
    a->size--;
    if (index != a->size)
        _copy_item(_item(a, index), _item(a, a->size), a->item_size);
}

extern "C" void darray_shrink(DArray* a) {
    if (a->size == a->reserved || !a->data)
        return;
    // An empty array keeps room for one item, so the block is not resized to zero bytes.
    uint32_t capacity = a->size ? a->size : 1;
    a->data = MEM_REALLOC(a->data, static_cast<size_t>(capacity) * a->item_size);
    a->reserved = capacity;
}

// The index is not checked here; the caller keeps it below size.
extern "C" void* darray_get(DArray* a, uint32_t index) {
    return _item(a, index);
}
