#define MEM_FILE "src\\sorna\\profiler"

#include "sorna/profiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "darray.h"
#include "datastruct.h"
#include "memory.h"
#include "utils.h"

namespace {

struct ProfileRecord {
    char* location;  // "source:line"
    char* name;      // null for a function without a name
    int32_t calls;
    int32_t depth;  // open activations, in every thread
    double total_time;
    int32_t total_mem;
    double start_time;
    int32_t start_mem;
    // Identity of the function as the hook sees it, for the lookup cache.
    char* key;
    const char* source_id;
    const char* name_id;
    int line;
};

// One open activation of a profiled function. `level` is the call-frame
// index of the function in its thread when it was called.
struct Activation {
    ProfileRecord* record;
    int level;
    uint32_t node;
};

struct ThreadStack {
    lua_State* thread;
    DArray activations;  // of Activation, innermost last
};

// Call-stack tree for the folded stacks: node 0 is the root.
struct StackNode {
    uint32_t parent;
    ProfileRecord* record;
    uint32_t first_child;
    uint32_t next_sibling;
    double time;  // microseconds spent with this node innermost
};

struct CacheSlot {
    const char* source_id;
    const char* name_id;
    int line;
    ProfileRecord* record;
};

bool running;
bool naive_lookup;
Dict stats;
DArray records;  // of ProfileRecord*, in creation order
DArray threads;  // of ThreadStack
uint32_t current_thread;
CacheSlot* cache;
uint32_t cache_mask;
uint32_t cache_count;
char* folded_path;
int anchors_ref;
double start_ticks;
double start_us;
DArray nodes;  // of StackNode
uint32_t last_node;
double last_time;

double _monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000000.0 + static_cast<double>(ts.tv_nsec / 1000);
}

// The hook reads the processor's time-stamp counter where there is one (far
// cheaper than a system clock call); every time kept is a difference of
// readings, so the counts become microseconds only when they are shown,
// scaled by the counter's rate over the whole profiled run.
double _now() {
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<double>(__rdtsc());
#else
    return _monotonic_us();
#endif
}

double _us_per_tick() {
    double ticks = _now() - start_ticks;
    double us = _monotonic_us() - start_us;
    return ticks > 0 && us > 0 ? us / ticks : 1.0;
}

int32_t _heap_kb(lua_State* l) { return lua_gc(l, LUA_GCCOUNT, 0); }

/* ---- Records ---- */

ProfileRecord* _new_record(const char* key, const lua_Debug* ar) {
    ProfileRecord* r = static_cast<ProfileRecord*>(MEM_CALLOC(1, sizeof(ProfileRecord)));
    r->location = static_cast<char*>(MEM_ALLOC(strlen(ar->short_src) + 16));
    sprintf(r->location, "%s:%d", ar->short_src, ar->linedefined);
    r->name = ar->name ? strclone(ar->name) : nullptr;
    r->key = strclone(key);
    r->source_id = ar->source;
    r->name_id = ar->name;
    r->line = ar->linedefined;
    dict_set(&stats, r->key, r);
    darray_append(&records, &r);
    return r;
}

// The record's key, "%s:%d: %s" (a function without a name gives "(null)").
char* _format_key(const lua_Debug* ar) {
    const char* name = ar->name ? ar->name : "(null)";
    size_t size = strlen(ar->short_src) + strlen(name) + 24;
    char* key = static_cast<char*>(MEM_ALLOC(size));
    snprintf(key, size, "%s:%d: %s", ar->short_src, ar->linedefined, name);
    return key;
}

ProfileRecord* _lookup_by_key(const lua_Debug* ar, bool create) {
    char* key = _format_key(ar);
    ProfileRecord* r = static_cast<ProfileRecord*>(dict_get(&stats, key));
    if (!r && create)
        r = _new_record(key, ar);
    mem_free(key);
    return r;
}

uint32_t _cache_hash(const char* source_id, const char* name_id, int line) {
    uint64_t h = reinterpret_cast<uintptr_t>(source_id) * 0x9E3779B97F4A7C15ull;
    h ^= reinterpret_cast<uintptr_t>(name_id) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(line)) * 0x165667B19E3779F9ull;
    return static_cast<uint32_t>(h >> 32);
}

// Keeps a string of the state alive for as long as the profiler runs: the
// identity of a function is the address of its interned source and name
// strings, and a collected string's address could be reused for another.
void _anchor(lua_State* l, const char* interned) {
    if (!interned)
        return;
    lua_rawgeti(l, LUA_REGISTRYINDEX, anchors_ref);
    lua_pushstring(l, interned);
    lua_rawseti(l, -2, static_cast<int>(lua_objlen(l, -2)) + 1);
    lua_pop(l, 1);
}

void _cache_grow() {
    CacheSlot* old = cache;
    uint32_t old_size = cache ? cache_mask + 1 : 0;
    uint32_t size = old_size ? old_size * 2 : 256;
    cache = static_cast<CacheSlot*>(MEM_CALLOC(size, sizeof(CacheSlot)));
    cache_mask = size - 1;
    cache_count = 0;
    for (uint32_t i = 0; i < old_size; ++i) {
        if (!old[i].record)
            continue;
        uint32_t j = _cache_hash(old[i].source_id, old[i].name_id, old[i].line) & cache_mask;
        while (cache[j].record)
            j = (j + 1) & cache_mask;
        cache[j] = old[i];
        ++cache_count;
    }
    mem_free(old);
}

ProfileRecord* _lookup_cached(lua_State* l, const lua_Debug* ar) {
    uint32_t i = _cache_hash(ar->source, ar->name, ar->linedefined) & cache_mask;
    for (; cache[i].record; i = (i + 1) & cache_mask) {
        const CacheSlot& s = cache[i];
        if (s.source_id == ar->source && s.name_id == ar->name && s.line == ar->linedefined)
            return s.record;
    }
    // First sight of this identity: the key decides (the same function may
    // already have a record under another identity of equal text).
    ProfileRecord* r = _lookup_by_key(ar, true);
    _anchor(l, ar->source);
    _anchor(l, ar->name);
    if ((cache_count + 1) * 2 > cache_mask + 1)
        _cache_grow();
    i = _cache_hash(ar->source, ar->name, ar->linedefined) & cache_mask;
    while (cache[i].record)
        i = (i + 1) & cache_mask;
    cache[i] = {ar->source, ar->name, ar->linedefined, r};
    ++cache_count;
    return r;
}

/* ---- Folded stacks ---- */

StackNode* _node(uint32_t i) { return static_cast<StackNode*>(darray_get(&nodes, i)); }

uint32_t _child_node(uint32_t parent, ProfileRecord* record) {
    for (uint32_t c = _node(parent)->first_child; c; c = _node(c)->next_sibling)
        if (_node(c)->record == record)
            return c;
    StackNode n = {parent, record, 0, _node(parent)->first_child, 0.0};
    darray_append(&nodes, &n);
    uint32_t index = nodes.size - 1;
    _node(parent)->first_child = index;
    return index;
}

// Time since the previous clock reading goes to the stack that was innermost.
void _charge(double now) {
    if (folded_path)
        _node(last_node)->time += now - last_time;
    last_time = now;
}

void _write_label(FILE* f, const ProfileRecord* r) {
    char label[512];
    snprintf(label, sizeof(label), "%s %s", r->location, r->name ? r->name : "(null)");
    for (char* c = label; *c; ++c)
        if (*c == ';' || *c == '\n' || *c == '\r')
            *c = '_';
    fputs(label, f);
}

void _write_path(FILE* f, uint32_t node) {
    uint32_t parent = _node(node)->parent;
    if (parent) {
        _write_path(f, parent);
        fputc(';', f);
    }
    _write_label(f, _node(node)->record);
}

void _write_folded(double us_per_tick) {
    FILE* f = fopen(folded_path, "wb");
    if (!f) {
        LOG_WARNING("Unable to write profile stacks to %s", folded_path);
        return;
    }
    for (uint32_t i = 1; i < nodes.size; ++i) {
        long long us = static_cast<long long>(_node(i)->time * us_per_tick + 0.5);
        if (us <= 0)
            continue;
        _write_path(f, i);
        fprintf(f, " %lld\n", us);
    }
    fclose(f);
}

/* ---- Activations ---- */

ThreadStack* _thread(uint32_t i) { return static_cast<ThreadStack*>(darray_get(&threads, i)); }

Activation* _activation(ThreadStack* s, uint32_t i) {
    return static_cast<Activation*>(s->activations.data) + i;
}

void _end_activation(ProfileRecord* r, double now, int32_t heap) {
    if (--r->depth > 0)
        return;
    r->total_time += now - r->start_time;
    r->total_mem += heap - r->start_mem;
}

// Ends every activation at `level` or deeper: a return from that level, or
// frames an error unwound without return events.
void _close_from(lua_State* l, ThreadStack* s, int level) {
    uint32_t n = s->activations.size;
    if (n == 0 || _activation(s, n - 1)->level < level)
        return;
    double now = _now();
    int32_t heap = _heap_kb(l);
    _charge(now);
    while (n > 0 && _activation(s, n - 1)->level >= level) {
        _end_activation(_activation(s, n - 1)->record, now, heap);
        --n;
    }
    s->activations.size = n;
    last_node = n ? _activation(s, n - 1)->node : 0;
}

ThreadStack* _stack_of(lua_State* l) {
    if (current_thread < threads.size && _thread(current_thread)->thread == l)
        return _thread(current_thread);
    // Leaving a coroutine that died of an error: its frames are gone
    // without return events. (It is still referenced here, by the resume
    // that has just returned.)
    if (current_thread < threads.size) {
        ThreadStack* left = _thread(current_thread);
        int status = lua_status(left->thread);
        if (status != 0 && status != LUA_YIELD)
            _close_from(left->thread, left, 0);
    }
    for (uint32_t i = 0; i < threads.size; ++i) {
        if (_thread(i)->thread == l) {
            current_thread = i;
            return _thread(i);
        }
    }
    // A new thread: drop the stacks of threads with nothing open first, so
    // short-lived coroutines do not pile up.
    for (uint32_t i = threads.size; i-- > 0;) {
        if (_thread(i)->activations.size == 0) {
            darray_free(&_thread(i)->activations);
            darray_remove_fast(&threads, i);
        }
    }
    ThreadStack s = {l, darray_create(sizeof(Activation), 16)};
    darray_append(&threads, &s);
    current_thread = threads.size - 1;
    return _thread(current_thread);
}

// Before a call at `level`: an open activation at that level or deeper was
// either unwound by an error, or made a tail call and now runs one level
// lower (Lua reuses the caller's frame). Tail-called functions are moved
// down and their replaced callers ended; unwound ones are ended.
void _settle_before_call(lua_State* l, ThreadStack* s, int level) {
    uint32_t n = s->activations.size;
    if (n == 0 || _activation(s, n - 1)->level < level)
        return;
    double now = _now();
    int32_t heap = _heap_kb(l);
    _charge(now);
    lua_Debug caller;
    bool have_caller = lua_getstack(l, 1, &caller) && lua_getinfo(l, "S", &caller);
    while (n > 0 && _activation(s, n - 1)->level >= level) {
        Activation* top = _activation(s, n - 1);
        if (have_caller && top->level == level && caller.source == top->record->source_id &&
            caller.linedefined == top->record->line) {
            top->level = level - 1;
            // Whatever sat at the frame it took over has ended.
            uint32_t below = n - 1;
            while (below > 0 && _activation(s, below - 1)->level >= level - 1) {
                _end_activation(_activation(s, below - 1)->record, now, heap);
                memmove(_activation(s, below - 1), _activation(s, below),
                        (n - below) * sizeof(Activation));
                --below;
                --n;
            }
            break;
        }
        _end_activation(top->record, now, heap);
        --n;
    }
    s->activations.size = n;
    last_node = n ? _activation(s, n - 1)->node : 0;
}

// C functions (short source "[C]") have no definition line (-1), main
// chunks have line 0.
bool _is_profiled(const lua_Debug* ar) { return ar->linedefined > 0; }

void _on_call(lua_State* l, lua_Debug* ar) {
    lua_getinfo(l, "S", ar);
    if (!_is_profiled(ar))
        return;
    lua_getinfo(l, "n", ar);
    ThreadStack* s = _stack_of(l);
    _settle_before_call(l, s, ar->i_ci);
    ProfileRecord* r = naive_lookup ? _lookup_by_key(ar, true) : _lookup_cached(l, ar);
    int32_t heap = _heap_kb(l);
    double now = _now();
    _charge(now);
    if (r->depth == 0) {
        r->start_time = now;
        r->start_mem = heap;
    }
    ++r->depth;
    ++r->calls;
    uint32_t parent = s->activations.size ? _activation(s, s->activations.size - 1)->node : 0;
    Activation a = {r, ar->i_ci, folded_path ? _child_node(parent, r) : 0};
    if (s->activations.size < s->activations.reserved)
        *_activation(s, s->activations.size++) = a;
    else
        darray_append(&s->activations, &a);
    last_node = a.node;
}

void _on_return(lua_State* l, lua_Debug* ar) {
    int level = ar->i_ci;
    if (naive_lookup) {
        lua_getinfo(l, "nS", ar);
        if (_is_profiled(ar))
            _lookup_by_key(ar, false);
    }
    _close_from(l, _stack_of(l), level);
}

void _hook(lua_State* l, lua_Debug* ar) {
    // Coroutines keep a copy of the hook after it is removed from the state.
    if (!running)
        return;
    if (ar->event == LUA_HOOKCALL)
        _on_call(l, ar);
    else if (ar->event == LUA_HOOKRET)
        _on_return(l, ar);
    // A tail return carries no function: the return of the frame that made
    // the tail calls has already ended them.
}

template <typename Less>
void _print_table(const char* title, Less less, void (*line)(const ProfileRecord*)) {
    ProfileRecord** all = static_cast<ProfileRecord**>(records.data);
    std::stable_sort(all, all + records.size, less);
    printf("%s", title);
    uint32_t shown = 0;
    for (uint32_t i = records.size; i-- > 0 && shown < 20; ++shown)
        line(all[i]);
    printf("-----\n");
}

double ms_per_tick;

const char* _name(const ProfileRecord* r) { return r->name ? r->name : "(null)"; }

}  // namespace

extern "C" void profiler_init(lua_State* l) { profiler_init_ex(l, nullptr); }

extern "C" void profiler_init_ex(lua_State* l, const char* out_path) {
    if (running)
        return;
    running = true;
    dict_init(&stats);
    records = darray_create(sizeof(ProfileRecord*), 64);
    threads = darray_create(sizeof(ThreadStack), 4);
    current_thread = 0;
    cache = nullptr;
    _cache_grow();
    folded_path = out_path ? strclone(out_path) : nullptr;
    nodes = darray_create(sizeof(StackNode), folded_path ? 256 : 1);
    StackNode root = {0, nullptr, 0, 0, 0.0};
    darray_append(&nodes, &root);
    last_node = 0;
    lua_newtable(l);
    anchors_ref = luaL_ref(l, LUA_REGISTRYINDEX);
    start_us = _monotonic_us();
    start_ticks = _now();
    last_time = start_ticks;
    lua_sethook(l, _hook, LUA_MASKCALL | LUA_MASKRET, 0);
}

extern "C" void profiler_close(lua_State* l) {
    if (!running)
        return;
    lua_sethook(l, nullptr, 0, 0);
    running = false;
    profiler_results();
    if (folded_path) {
        _charge(_now());
        _write_folded(_us_per_tick());
    }
    luaL_unref(l, LUA_REGISTRYINDEX, anchors_ref);
    for (uint32_t i = 0; i < records.size; ++i) {
        ProfileRecord* r = static_cast<ProfileRecord**>(records.data)[i];
        mem_free(r->location);
        mem_free(r->name);
        mem_free(r->key);
        mem_free(r);
    }
    for (uint32_t i = 0; i < threads.size; ++i)
        darray_free(&_thread(i)->activations);
    darray_free(&threads);
    darray_free(&records);
    darray_free(&nodes);
    dict_free(&stats);
    mem_free(cache);
    cache = nullptr;
    mem_free(folded_path);
    folded_path = nullptr;
}

extern "C" void profiler_results(void) {
    ms_per_tick = _us_per_tick() / 1000.0;
    _print_table(
        "Top 20 time:\n",
        [](const ProfileRecord* a, const ProfileRecord* b) { return a->total_time < b->total_time; },
        [](const ProfileRecord* r) {
            printf("%s %s \t\t %fms\n", r->location, _name(r), r->total_time * ms_per_tick);
        });
    _print_table(
        "Top 20 mem:\n",
        [](const ProfileRecord* a, const ProfileRecord* b) { return a->total_mem < b->total_mem; },
        [](const ProfileRecord* r) { printf("%s %s \t\t %d\n", r->location, _name(r), r->total_mem); });
    _print_table(
        "Top 20 calls:\n",
        [](const ProfileRecord* a, const ProfileRecord* b) { return a->calls < b->calls; },
        [](const ProfileRecord* r) { printf("%s %s \t\t %d\n", r->location, _name(r), r->calls); });
    fflush(stdout);
}

extern "C" bool profiler_running(void) { return running; }

extern "C" const char* profiler_out_path(int32_t argc, const char** argv) {
    for (int32_t i = 0; argv && i < argc; ++i) {
        if (strcmp(argv[i], "-profile-out") != 0)
            continue;
        if (i + 1 < argc)
            return argv[i + 1];
        LOG_WARNING("-profile-out needs a file name");
    }
    return nullptr;
}

extern "C" void _profiler_set_naive_lookup(bool naive) { naive_lookup = naive; }
