/*
 * Hands out C-runtime blocks with an 8-byte header in front of the caller's bytes, and keeps one
 * record per live block in a dense table. The header holds the block's slot in that table, so a
 * pointer leads to its record without a search. Freeing moves the last record into the gap and
 * rewrites the moved block's header, so a block's slot can change during its life. One mutex
 * guards the table, the headers and the counters.
 */
#include "memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "utils.h"

namespace {

struct Allocation {
    void* block;  // the C-runtime block, header included
    size_t size;
    const char* file;
    uint32_t line;
};

constexpr size_t HEADER_SIZE = 8;
constexpr uint32_t DIAGNOSTIC_LIMIT = 8192;

// Statically initialised, so it exists before anything allocates.
std::mutex mem_lock;
MemStats stats;
Allocation* allocations;
uint32_t allocations_count;
uint32_t allocations_reserved;
bool diagnostic_written;

void _write_header(void* block, uint32_t index) {
    uint32_t words[2] = {index, ~index};
    memcpy(block, words, sizeof(words));
}

// p must be a live pointer from this allocator, and mem_lock must be held, since a free on another
// thread may renumber the block.
uint32_t _read_index(void* p) {
    uint32_t index;
    memcpy(&index, static_cast<char*>(p) - HEADER_SIZE, sizeof(index));
    return index;
}

size_t _block_size(size_t size) {
    if (size > UINT32_MAX - HEADER_SIZE)
        LOG_ERROR("Allocation of %zu bytes is too large", size);
    return size + HEADER_SIZE;
}

// Counts the sizes callers asked for, without headers. A negative delta, from a free or a
// shrinking realloc, leaves the peak alone.
void _account(int64_t delta) {
    stats.bytes_allocated = static_cast<uint32_t>(stats.bytes_allocated + delta);
    if (stats.bytes_allocated > stats.peak_bytes_allocated)
        stats.peak_bytes_allocated = stats.bytes_allocated;
}

// Takes no lock itself: std::mutex is not recursive, and both callers already hold it.
void _dump_locked(const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) {
        LOG_WARNING("Unable to write memory report %s", path);
        return;
    }
    fprintf(f, "Memory allocations dump:\n");
    for (uint32_t i = 0; i < allocations_count; ++i) {
        const Allocation& a = allocations[i];
        fprintf(f, " %u: %s:%u:\t%zu\t%p08\n", i + 1, a.file, a.line, a.size, a.block);
    }
    fprintf(f, "Total memory allocated: %zu bytes\n", static_cast<size_t>(stats.bytes_allocated));
    fclose(f);
}

// The record table grows through the C runtime so that it never limits a game.
void _reserve_record_locked() {
    // The report is written once, when an allocation arrives with 8192 blocks already live; the
    // full table then doubles to 16384 records.
    if (allocations_count == DIAGNOSTIC_LIMIT && !diagnostic_written) {
        diagnostic_written = true;
        _dump_locked("mem.txt");
    }
    if (allocations_count < allocations_reserved)
        return;
    uint32_t reserved = allocations_reserved ? allocations_reserved * 2 : DIAGNOSTIC_LIMIT;
    void* grown = realloc(allocations, reserved * sizeof(Allocation));
    if (!grown)
        LOG_ERROR("Out of memory for the allocation table");
    allocations = static_cast<Allocation*>(grown);
    allocations_reserved = reserved;
}

}  // namespace

extern "C" void* mem_alloc(size_t size, const char* file, uint32_t line) {
    size_t block_size = _block_size(size);
    void* block = malloc(block_size);
    if (!block)
        LOG_ERROR("Out of memory allocating %zu bytes at %s:%u", size, file, line);
    std::lock_guard<std::mutex> guard(mem_lock);
    // Must come before the slot is taken, because growing may move the table.
    _reserve_record_locked();
    uint32_t index = allocations_count++;
    allocations[index] = Allocation{block, size, file, line};
    _account(static_cast<int64_t>(size));
    stats.n_allocations++;
    _write_header(block, index);
    return static_cast<char*>(block) + HEADER_SIZE;
}

extern "C" void* mem_calloc(size_t count, size_t size, const char* file, uint32_t line) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total))
        LOG_ERROR("Allocation of %zu items of %zu bytes is too large", count, size);
    void* p = mem_alloc(total, file, line);
    memset(p, 0, total);
    return p;
}

extern "C" void* mem_realloc(void* p, size_t size, const char* file, uint32_t line) {
    size_t block_size = _block_size(size);
    std::lock_guard<std::mutex> guard(mem_lock);
    uint32_t index = _read_index(p);
    Allocation& record = allocations[index];
    // realloc carries the header along and the slot stays the same, so the header needs no
    // rewrite.
    void* block = realloc(record.block, block_size);
    if (!block)
        LOG_ERROR("Out of memory reallocating %zu bytes at %s:%u", size, file, line);
    _account(static_cast<int64_t>(size) - static_cast<int64_t>(record.size));
    record = Allocation{block, size, file, line};
    return static_cast<char*>(block) + HEADER_SIZE;
}

extern "C" void mem_free(void* p) {
    if (!p)
        return;
    std::lock_guard<std::mutex> guard(mem_lock);
    uint32_t index = _read_index(p);
    size_t size = allocations[index].size;
    void* block = allocations[index].block;
    // With five records, freeing slot 1 moves record 4 there and sets that block's header to 1.
    // When the last record itself is freed, the header write lands in the block being released, so
    // free has to come after it.
    allocations[index] = allocations[--allocations_count];
    _write_header(allocations[index].block, index);
    free(block);
    _account(-static_cast<int64_t>(size));
    stats.n_deallocations++;
}

extern "C" void mem_stats(MemStats* out) {
    std::lock_guard<std::mutex> guard(mem_lock);
    *out = stats;
}

extern "C" void mem_dump(const char* path) {
    std::lock_guard<std::mutex> guard(mem_lock);
    _dump_locked(path);
}
