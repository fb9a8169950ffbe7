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
    uint32_t id;    // position in `records`, from 1
    double total_time;
    int32_t total_mem;
    // Identity of the function as the hook sees it, for the lookup cache.
    char* key;
    const char* source_id;
    const char* name_id;
    int line;
};

// One open activation of a profiled function. `level` is the stack level of
// the function in its thread (lua_Debug.i_ci). Time and memory are measured
// from the outermost activation of a function in its thread to its end, so
// one thread's open activations never hide another thread's.
struct Activation {
    ProfileRecord* record;
    int level;
    bool outermost;
    uint32_t node;  // 0 until the folded stacks need it
    double start_time;
    int32_t start_mem;
};

// The open activations of one thread. A coroutine is kept alive (anchor)
// while it has any, so its state can be asked whether it died of an error
// and its address is not reused by a new coroutine.
struct ThreadStack {
    lua_State* thread;
    uint32_t serial;
    int anchor;          // registry reference, LUA_NOREF for the main thread
    DArray activations;  // of Activation, innermost last
};

// Open-addressing map from non-zero 64-bit keys to 64-bit values: the hook
// finds a thread's stack, and a function's open count in a thread, in
// constant time however many coroutines are suspended.
struct IntMap {
    uint64_t* keys;
    uint64_t* values;
    uint32_t mask;
    uint32_t count;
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
IntMap thread_stacks;  // lua_State* -> ThreadStack*
IntMap open_counts;    // thread serial << 32 | record id -> open activations
DArray spare_stacks;   // of ThreadStack*, emptied stacks kept for reuse
uint32_t thread_serial;
ThreadStack* last_stack;  // the thread of the previous event (null: none kept)
CacheSlot* cache;
uint32_t cache_mask;
uint32_t cache_count;
char* folded_path;
int anchors_ref;
double start_ticks;
double start_us;
DArray nodes;  // of StackNode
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

/* ---- Integer map ---- */

uint32_t _intmap_home(const IntMap* m, uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & m->mask;
}

void _intmap_init(IntMap* m, uint32_t size) {
    m->keys = static_cast<uint64_t*>(MEM_CALLOC(size, sizeof(uint64_t)));
    m->values = static_cast<uint64_t*>(MEM_CALLOC(size, sizeof(uint64_t)));
    m->mask = size - 1;
    m->count = 0;
}

void _intmap_free(IntMap* m) {
    mem_free(m->keys);
    mem_free(m->values);
    *m = {};
}

uint64_t* _intmap_find(const IntMap* m, uint64_t key) {
    for (uint32_t i = _intmap_home(m, key); m->keys[i]; i = (i + 1) & m->mask)
        if (m->keys[i] == key)
            return &m->values[i];
    return nullptr;
}

// The value of `key`, inserted as 0 when missing.
uint64_t* _intmap_insert(IntMap* m, uint64_t key) {
    if (uint64_t* found = _intmap_find(m, key))
        return found;
    if ((m->count + 1) * 2 > m->mask + 1) {
        IntMap old = *m;
        _intmap_init(m, (old.mask + 1) * 2);
        for (uint32_t i = 0; i <= old.mask; ++i)
            if (old.keys[i])
                *_intmap_insert(m, old.keys[i]) = old.values[i];
        _intmap_free(&old);
    }
    uint32_t i = _intmap_home(m, key);
    while (m->keys[i])
        i = (i + 1) & m->mask;
    m->keys[i] = key;
    m->values[i] = 0;
    ++m->count;
    return &m->values[i];
}

void _intmap_remove(IntMap* m, uint64_t key) {
    uint64_t* value = _intmap_find(m, key);
    if (!value)
        return;
    uint32_t hole = static_cast<uint32_t>(value - m->values);
    // Backward-shift deletion: later keys of the probe run move into the hole
    // when their home slot does not lie between the hole and them.
    for (uint32_t j = (hole + 1) & m->mask; m->keys[j]; j = (j + 1) & m->mask) {
        uint32_t home = _intmap_home(m, m->keys[j]);
        bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays)
            continue;
        m->keys[hole] = m->keys[j];
        m->values[hole] = m->values[j];
        hole = j;
    }
    m->keys[hole] = 0;
    --m->count;
}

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
    r->id = records.size;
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

Activation* _activation(ThreadStack* s, uint32_t i) {
    return static_cast<Activation*>(s->activations.data) + i;
}

// The stack node of activation i: its record below the node of the
// activation under it (the root for a thread's first).
uint32_t _resolve_node(ThreadStack* s, uint32_t i) {
    uint32_t k = i + 1;
    while (k > 0 && !_activation(s, k - 1)->node)
        --k;
    uint32_t parent = k > 0 ? _activation(s, k - 1)->node : 0;
    for (; k <= i; ++k) {
        _activation(s, k)->node = _child_node(parent, _activation(s, k)->record);
        parent = _activation(s, k)->node;
    }
    return _activation(s, i)->node;
}

// Time since the previous clock reading goes to the stack that was innermost.
void _charge(double now) {
    if (folded_path) {
        uint32_t n = last_stack ? last_stack->activations.size : 0;
        _node(n ? _resolve_node(last_stack, n - 1) : 0)->time += now - last_time;
    }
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

void _write_folded(double us_per_tick) {
    FILE* f = fopen(folded_path, "wb");
    if (!f) {
        LOG_WARNING("Unable to write profile stacks to %s", folded_path);
        return;
    }
    DArray path = darray_create(sizeof(uint32_t), 64);
    for (uint32_t i = 1; i < nodes.size; ++i) {
        long long us = static_cast<long long>(_node(i)->time * us_per_tick + 0.5);
        if (us <= 0)
            continue;
        path.size = 0;
        for (uint32_t n = i; n; n = _node(n)->parent)
            darray_append(&path, &n);
        for (uint32_t k = path.size; k-- > 0;) {
            _write_label(f, _node(static_cast<uint32_t*>(path.data)[k])->record);
            fputc(k ? ';' : ' ', f);
        }
        fprintf(f, "%lld\n", us);
    }
    darray_free(&path);
    fclose(f);
}

/* ---- Threads ---- */

uint64_t _count_key(const ThreadStack* s, const ProfileRecord* r) {
    return static_cast<uint64_t>(s->serial) << 32 | r->id;
}

ThreadStack* _find_stack(lua_State* l) {
    uint64_t* found = _intmap_find(&thread_stacks, reinterpret_cast<uintptr_t>(l));
    return found ? reinterpret_cast<ThreadStack*>(*found) : nullptr;
}

ThreadStack* _stack_of(lua_State* l) {
    if (ThreadStack* s = _find_stack(l))
        return s;
    ThreadStack* s;
    if (spare_stacks.size) {
        s = static_cast<ThreadStack**>(spare_stacks.data)[--spare_stacks.size];
    } else {
        s = static_cast<ThreadStack*>(MEM_CALLOC(1, sizeof(ThreadStack)));
        s->activations = darray_create(sizeof(Activation), 16);
    }
    s->thread = l;
    s->serial = ++thread_serial;
    s->anchor = LUA_NOREF;
    if (!lua_pushthread(l))
        s->anchor = luaL_ref(l, LUA_REGISTRYINDEX);
    else
        lua_pop(l, 1);
    *_intmap_insert(&thread_stacks, reinterpret_cast<uintptr_t>(l)) = reinterpret_cast<uintptr_t>(s);
    return s;
}

// A coroutine's stack whose last activation has ended: the thread is let go.
void _drop_stack(lua_State* l, ThreadStack* s) {
    _intmap_remove(&thread_stacks, reinterpret_cast<uintptr_t>(s->thread));
    luaL_unref(l, LUA_REGISTRYINDEX, s->anchor);
    if (last_stack == s)
        last_stack = nullptr;
    darray_append(&spare_stacks, &s);
}

/* ---- Activations ---- */

void _end_activation(ThreadStack* s, const Activation* a, double now, int32_t heap) {
    ProfileRecord* r = a->record;
    --r->depth;
    uint64_t key = _count_key(s, r);
    uint64_t* open = _intmap_find(&open_counts, key);
    if (open && --*open == 0)
        _intmap_remove(&open_counts, key);
    if (!a->outermost)
        return;
    r->total_time += now - a->start_time;
    r->total_mem += heap - a->start_mem;
}

// Ends every activation at `level` or deeper: a return from that level, a
// frame replaced by a tail call, or frames an error unwound without return
// events.
void _close_from(ThreadStack* s, int level, double now, int32_t heap) {
    uint32_t n = s->activations.size;
    while (n > 0 && _activation(s, n - 1)->level >= level) {
        _end_activation(s, _activation(s, n - 1), now, heap);
        --n;
    }
    s->activations.size = n;
}

// Where a tail call's event comes before its frame moves into its caller's
// (SORNA_VM_TAILCALL_AT_CALLER_LEVEL 0), the top activation is found to have
// moved at the thread's next event: that event comes at the top's own level
// (a call) or below it (its return), and the function running one level
// below the top's recorded level is the top's. The frames it replaced end
// when the tail call was made, and it takes their place in the stack tree.
void _settle_tail_call(lua_State* l, ThreadStack* s, lua_Debug* ar, bool is_return) {
    uint32_t n = s->activations.size;
    if (SORNA_VM_TAILCALL_AT_CALLER_LEVEL || n < 2)
        return;
    Activation* top = _activation(s, n - 1);
    int level = ar->i_ci;
    if (is_return ? top->level != level + 1 : top->level != level)
        return;
    lua_Debug moved;
    if (is_return) {
        lua_getinfo(l, "S", ar);
        moved = *ar;
    } else if (!lua_getstack(l, 1, &moved) || !lua_getinfo(l, "S", &moved)) {
        return;
    }
    if (moved.source != top->record->source_id || moved.linedefined != top->record->line)
        return;
    Activation a = *top;
    a.level = top->level - 1;
    a.node = 0;
    s->activations.size = n - 1;
    _close_from(s, a.level, a.start_time, a.start_mem);
    a.outermost = *_intmap_find(&open_counts, _count_key(s, a.record)) == 1;
    *_activation(s, s->activations.size++) = a;
}

// Leaving a coroutine that died of an error: its frames are gone without
// return events.
void _leave_dead_thread(lua_State* l, double now, int32_t heap) {
    if (!last_stack || last_stack->thread == l)
        return;
    int status = lua_status(last_stack->thread);
    if (status == 0 || status == LUA_YIELD)
        return;
    _charge(now);
    _close_from(last_stack, 0, now, heap);
    _drop_stack(l, last_stack);
}

// C functions (short source "[C]") have no definition line (-1), main
// chunks have line 0.
bool _is_profiled(const lua_Debug* ar) { return ar->linedefined > 0; }

// Ends the event's work on the thread's stack: a coroutine whose stack has
// emptied is let go (the main thread's stack stays).
void _finish_event(lua_State* l, ThreadStack* s) {
    if (s && s->activations.size == 0 && s->anchor != LUA_NOREF) {
        _drop_stack(l, s);
        s = nullptr;
    }
    last_stack = s;
}

void _on_call(lua_State* l, lua_Debug* ar) {
    lua_getinfo(l, "S", ar);
    bool profiled = _is_profiled(ar);
    double now = _now();
    int32_t heap = _heap_kb(l);
    _leave_dead_thread(l, now, heap);
    ThreadStack* s = profiled ? _stack_of(l) : _find_stack(l);
    if (s)
        _settle_tail_call(l, s, ar, false);
    _charge(now);
    // A call at the level of an open activation (or above it): that one was
    // replaced by a tail call or unwound by an error.
    if (s)
        _close_from(s, ar->i_ci, now, heap);
    if (!profiled) {
        _finish_event(l, s);
        return;
    }
    lua_getinfo(l, "n", ar);
    ProfileRecord* r = naive_lookup ? _lookup_by_key(ar, true) : _lookup_cached(l, ar);
    uint64_t* open = _intmap_insert(&open_counts, _count_key(s, r));
    Activation a = {r, ar->i_ci, *open == 0, 0, now, heap};
    ++*open;
    ++r->depth;
    ++r->calls;
    if (s->activations.size < s->activations.reserved)
        *_activation(s, s->activations.size++) = a;
    else
        darray_append(&s->activations, &a);
    _finish_event(l, s);
}

void _on_return(lua_State* l, lua_Debug* ar) {
    int level = ar->i_ci;
    if (naive_lookup) {
        lua_getinfo(l, "nS", ar);
        if (_is_profiled(ar))
            _lookup_by_key(ar, false);
    }
    double now = _now();
    int32_t heap = _heap_kb(l);
    _leave_dead_thread(l, now, heap);
    ThreadStack* s = _find_stack(l);
    if (s)
        _settle_tail_call(l, s, ar, true);
    _charge(now);
    if (s)
        _close_from(s, level, now, heap);
    _finish_event(l, s);
}

void _hook(lua_State* l, lua_Debug* ar) {
    // Coroutines keep a copy of the hook after it is removed from the state.
    if (!running)
        return;
    if (ar->event == LUA_HOOKCALL)
        _on_call(l, ar);
    else if (ar->event == LUA_HOOKRET)
        _on_return(l, ar);
    // A tail return carries no function: the frames of the tail calls have
    // ended when they were replaced.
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
    _intmap_init(&thread_stacks, 16);
    _intmap_init(&open_counts, 64);
    spare_stacks = darray_create(sizeof(ThreadStack*), 4);
    last_stack = nullptr;
    cache = nullptr;
    _cache_grow();
    folded_path = out_path ? strclone(out_path) : nullptr;
    nodes = darray_create(sizeof(StackNode), folded_path ? 256 : 1);
    StackNode root = {0, nullptr, 0, 0, 0.0};
    darray_append(&nodes, &root);
    lua_newtable(l);
    anchors_ref = luaL_ref(l, LUA_REGISTRYINDEX);
    start_us = _monotonic_us();
    start_ticks = _now();
    last_time = start_ticks;
    sorna_vm_set_compiling(l, 0);
    lua_sethook(l, _hook, LUA_MASKCALL | LUA_MASKRET, 0);
}

extern "C" void profiler_close(lua_State* l) {
    if (!running)
        return;
    lua_sethook(l, nullptr, 0, 0);
    sorna_vm_set_compiling(l, 1);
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
    for (uint32_t i = 0; i <= thread_stacks.mask; ++i)
        if (thread_stacks.keys[i]) {
            ThreadStack* s = reinterpret_cast<ThreadStack*>(thread_stacks.values[i]);
            luaL_unref(l, LUA_REGISTRYINDEX, s->anchor);
            darray_append(&spare_stacks, &s);
        }
    for (uint32_t i = 0; i < spare_stacks.size; ++i) {
        ThreadStack* s = static_cast<ThreadStack**>(spare_stacks.data)[i];
        darray_free(&s->activations);
        mem_free(s);
    }
    darray_free(&spare_stacks);
    _intmap_free(&thread_stacks);
    _intmap_free(&open_counts);
    last_stack = nullptr;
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
