#define MEM_FILE "src\\coldet"

#include "coldet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "memory.h"
#include "utils.h"

namespace {

// Table sizes, each about double the one before; prime_index in the world says which is in use.
constexpr uint32_t PRIMES[] = {61,       127,       251,       509,       1021,      2039,
                               4093,     8191,      16381,     32749,     65521,     131071,
                               262139,   524287,    1048573,   2097143,   4194301,   8388593,
                               16777213, 33554393,  67108859,  134217689, 268435399, 536870909,
                               1073741789};
constexpr uint32_t N_PRIMES = sizeof(PRIMES) / sizeof(PRIMES[0]);

constexpr int32_t NO_CELL = 2147483647;
constexpr uint32_t MAX_RELOCATION_DEPTH = 10;
// Cell coordinates are kept well inside int32, so that neighbours, walks and
// wrapping never overflow, whatever positions a caller hands in.
constexpr float CELL_LIMIT = 1e9f;
// Objects come in chunks of this many bytes: big worlds walk their objects in
// an order unrelated to memory, and fewer, larger chunks keep that cheaper.
constexpr uint32_t OBJECT_CHUNK = 256u << 10;
// Longest segment walk, in grid lines crossed.
constexpr uint32_t CAST_MAX_STEPS = 1u << 22;
// A query over more cells than this is served from the table when the table
// is the shorter walk.
constexpr double CELL_WALK_LIMIT = 4194304.0;

// Removed objects stay linked (in their cell, or on the waiting list) until
// the outermost world call returns.
enum : uint8_t { OBJ_FILED = 0, OBJ_WAITING = 1, OBJ_REMOVED = 2, OBJ_REMOVED_WAITING = 3 };

// World distance to add to an object's stored position to get the copy being looked at; zero on an
// axis that does not wrap.
struct Shift {
    float x, y;
};

struct Cell {
    int32_t x, y;
};

// An entry of the walk order: an object and the kept pairs it comes first
// in. obj is null once the object left its place; the key stays.
struct WalkEntry {
    uint64_t stamp;
    uint32_t slot;
    uint32_t pairs_at, pairs_count;
    CDObj* obj;
};

// A kept pair with the entry's object; `order` is (j << 56) | b's stamp, j
// the cell b was found in (0: the entry object's own, 1 to 8: k0 to k7).
struct KeptPair {
    CDObj* b;
    uint64_t order;
};

constexpr uint32_t ORDER_SHIFT = 56;

uint64_t _pair_order(uint32_t j, const CDObj* b) {
    return static_cast<uint64_t>(j) << ORDER_SHIFT | b->stamp;
}

uint32_t _pair_cell(const KeptPair& p) {
    return static_cast<uint32_t>(p.order >> ORDER_SHIFT);
}

// A pair an unchanged object (its walk entry) gains with a changed one.
struct GainedPair {
    uint32_t entry;
    KeptPair pair;
};

// A changed object's new entry in the walk, with its pairs in w->fresh.
struct Placing {
    CDObj* obj;
    uint32_t pairs_at, pairs_count;
};

// An object as a full pass tests it: a copy of its shape, next to the other
// objects of its cell in w->flat (which the cell's slot points into), so that
// the pass reads arrays instead of following every cell's list.
struct FlatObj {
    float x, y, size, height;
    uint32_t mask;
    int32_t type;
    CDObj* obj;
};

// The cells tested for pairs, in the order their pairs are reported.
constexpr int32_t NEIGHBOURS[9][2] = {{0, 0},  {-1, -1}, {0, -1}, {-1, 0}, {1, -1},
                                      {1, 0},  {-1, 1},  {0, 1},  {1, 1}};

template <class T>
T* _items(const DArray& a) {
    return static_cast<T*>(a.data);
}

template <class T>
void _push(DArray* a, const T& item) {
    if (a->size == a->reserved)
        darray_reserve(a, a->reserved * 2 + 64);
    _items<T>(*a)[a->size++] = item;
}

// Bumped by coldet_obj_changed: a callback wrote an object.
uint32_t g_changes;

/* ---- Cells ---- */

int32_t _axis_cell(float v, float cell_size) {
    float q = v / cell_size;
    if (!(q > -CELL_LIMIT))
        q = -CELL_LIMIT;
    if (q > CELL_LIMIT)
        q = CELL_LIMIT;
    // The floor of q, exact: q is clamped well inside int32.
    int32_t t = static_cast<int32_t>(q);
    return static_cast<float>(t) > q ? t - 1 : t;
}

Cell _pt_cell(const CDWorld* w, Vector2 p) {
    return Cell{_axis_cell(p.x, w->cell_size), _axis_cell(p.y, w->cell_size)};
}

// Division rounding down, for a positive n: -1 / 8 gives -1 where plain division gives 0.
int32_t _floor_div(int32_t a, int32_t n) {
    int32_t q = a / n;
    return (a % n != 0 && a < 0) ? q - 1 : q;
}

// Brings a cell into the base period; *shift is how far the cell lies from
// its base copy.
Cell _wrap_cell(const CDWorld* w, Cell c, Shift* shift) {
    Shift s{0.0f, 0.0f};
    if (w->wrap_x) {
        // With a period of 8 cells and a width of 80, cell -1 becomes 7 with shift -80, and cell 9
        // becomes 1 with shift 80.
        int32_t k = _floor_div(c.x, w->period_x);
        c.x = c.x - k * w->period_x;
        s.x = w->width * static_cast<float>(k);
    }
    if (w->wrap_y) {
        int32_t k = _floor_div(c.y, w->period_y);
        c.y = c.y - k * w->period_y;
        s.y = w->height * static_cast<float>(k);
    }
    *shift = s;
    return c;
}

// A circle is filed by the corner of its bounding box, like a box. An object no larger than a cell
// therefore reaches at most into the next cell to the right and below, which the searches rely on.
Vector2 _top_left(const CDObj* o) {
    if (o->type == CDOBJ_CIRCLE)
        return Vector2{o->pos.x - o->size, o->pos.y - o->size};
    return o->pos;
}

// The cell an object belongs in; moves its pos into the base period.
Cell _obj_cell(const CDWorld* w, CDObj* o) {
    Shift s;
    Cell c = _wrap_cell(w, _pt_cell(w, _top_left(o)), &s);
    o->pos.x -= s.x;
    o->pos.y -= s.y;
    return c;
}

// For boxes, where pos is the top-left corner and size the width. A circle has its centre in pos
// and a height of 0.
RectF _obj_rect(const CDObj* o, Shift s) {
    float x = o->pos.x + s.x, y = o->pos.y + s.y;
    return RectF{x, y, x + o->size, y + o->height};
}

bool _larger_than_cell(const CDWorld* w, const CDObj* o) {
    if (o->type == CDOBJ_CIRCLE)
        return 2.0f * o->size > w->cell_size;
    return o->size > w->cell_size || o->height > w->cell_size;
}

/* ---- The cuckoo table ---- */

uint32_t _mix(uint32_t h) {
    return h ^ ((h >> 16) | (h << 17));
}

// What a cell's two hashes share.
uint32_t _hash_stem(int32_t x, int32_t y) {
    uint32_t h = _mix(static_cast<uint32_t>(x) * 422378729u + 1178803047u);
    return _mix(h + static_cast<uint32_t>(y) * 2002318489u);
}

uint32_t _hash_from_stem(uint32_t stem, uint32_t k) {
    return _mix(stem + k * 615241643u);
}

uint32_t _hash(int32_t x, int32_t y, uint32_t k) {
    return _hash_from_stem(_hash_stem(x, y), k);
}

// h % table_size by a multiplication (exact for 32-bit values).
uint32_t _slot_index(const CDWorld* w, uint32_t h) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(w->table_magic * h) * w->table_size) >> 64);
}

void _set_table_size(CDWorld* w, uint32_t size) {
    w->table_size = size;
    w->table_magic = UINT64_MAX / size + 1;
}

CellSlot* _candidate(const CDWorld* w, int32_t x, int32_t y, uint32_t k) {
    return &w->table[_slot_index(w, _hash(x, y, k))];
}

// Emptiness of the list decides, not the coordinates: a slot whose last object was unlinked still
// carries its old x and y.
bool _free(const CellSlot* s) {
    return list_empty(&s->objects);
}

bool _holds(const CellSlot* s, int32_t x, int32_t y) {
    return s->x == x && s->y == y;
}

CellSlot* _new_table(uint32_t size) {
    CellSlot* t = static_cast<CellSlot*>(MEM_ALLOC(sizeof(CellSlot) * size));
    for (uint32_t i = 0; i < size; ++i) {
        t[i].x = NO_CELL;
        t[i].y = NO_CELL;
        list_init(&t[i].objects);
        t[i].run_at = t[i].run_count = 0;
    }
    return t;
}

// Moves a cell with its object list into a free slot; the old slot is left
// free and forgets the cell.
void _move_slot(CDWorld* w, CellSlot* from, CellSlot* to) {
    to->x = from->x;
    to->y = from->y;
    to->objects = from->objects;
    to->objects.next->prev = &to->objects;
    to->objects.prev->next = &to->objects;
    list_init(&from->objects);
    from->x = NO_CELL;
    from->y = NO_CELL;
    const uint32_t index = static_cast<uint32_t>(to - w->table);
    for (ListNode* n = to->objects.next; n != &to->objects; n = n->next)
        list_entry(n, CDObj, link)->slot = index;
    // Its objects' pairs now come at another place in the walk.
    if (w->pairs_kept)
        _push(&w->relocated, Cell{to->x, to->y});
}

// A cell whose two candidates coincide gets its own slot back; _cell_move then recurses on it
// until the depth limit and reports failure.
CellSlot* _alternative(const CDWorld* w, const CellSlot* s) {
    CellSlot* first = _candidate(w, s->x, s->y, 0);
    return first != s ? first : _candidate(w, s->x, s->y, 1);
}

// Frees `slot` by moving its cell to the cell's other candidate, pushing that
// one's occupant along first when needed.
bool _cell_move(CDWorld* w, CellSlot* slot, const CellSlot* forbidden, uint32_t depth) {
    CellSlot* alt = _alternative(w, slot);
    if (!_free(alt)) {
        if (alt == forbidden || depth + 1 > MAX_RELOCATION_DEPTH)
            return false;
        if (!_cell_move(w, alt, forbidden, depth + 1))
            return false;
        // The chain may have passed through this slot again.
        if (_free(slot))
            return true;
        alt = _alternative(w, slot);
        if (!_free(alt))
            return false;
    }
    _move_slot(w, slot, alt);
    return true;
}

void _grow(CDWorld* w);

// Places an old table's cell into the current table while growing.
void _refile_cell(CDWorld* w, CellSlot* src) {
    for (;;) {
        CellSlot* c0 = _candidate(w, src->x, src->y, 0);
        CellSlot* c1 = _candidate(w, src->x, src->y, 1);
        if (_free(c0)) {
            _move_slot(w, src, c0);
            return;
        }
        if (_free(c1)) {
            _move_slot(w, src, c1);
            return;
        }
        if (c0 != c1 && _cell_move(w, c0, c1, 0)) {
            _move_slot(w, src, c0);
            return;
        }
        LOG_WARNING("_coldet_hashmap_insert_cell triggered table resize!");
        _grow(w);
    }
}

void _grow(CDWorld* w) {
    if (w->prime_index + 1 >= N_PRIMES)
        LOG_ERROR("Coldet cell table overflow");
    // Every cell changes slot: the next pairs are found anew.
    w->pairs_kept = 0;
    CellSlot* old = w->table;
    uint32_t old_size = w->table_size;
    w->prime_index++;
    _set_table_size(w, PRIMES[w->prime_index]);
    w->table = _new_table(w->table_size);
    for (uint32_t i = 0; i < old_size; ++i)
        if (!_free(&old[i]))
            _refile_cell(w, &old[i]);
    mem_free(old);
}

// Unless forced, grows at three quarters full: a table of 61 slots is replaced when the 45th is
// claimed.
void _resize(CDWorld* w, bool forced) {
    if (!forced && w->occupied < (3 * w->table_size) / 4)
        return;
    _grow(w);
}

void _put(CDWorld* w, CellSlot* s, CDObj* o, Cell c) {
    bool claim = _free(s);
    if (claim) {
        s->x = c.x;
        s->y = c.y;
    }
    o->cell_x = c.x;
    o->cell_y = c.y;
    o->slot = static_cast<uint32_t>(s - w->table);
    o->stamp = ++w->stamps;
    w->n_filed++;
    list_push_back(&s->objects, &o->link);
    if (claim) {
        w->occupied++;
        _resize(w, false);
    }
}

// The bounds only widen; removing objects does not shrink them. coldet_cast_segment uses them to
// stop walking past the outermost cells.
void _note_bounds(CDWorld* w, Cell c) {
    if (c.x < w->min_cx)
        w->min_cx = c.x;
    if (c.x > w->max_cx)
        w->max_cx = c.x;
    if (c.y < w->min_cy)
        w->min_cy = c.y;
    if (c.y > w->max_cy)
        w->max_cy = c.y;
}

void _insert(CDWorld* w, CDObj* o) {
    Cell c = _obj_cell(w, o);
    _note_bounds(w, c);
    o->state = OBJ_FILED;
    for (;;) {
        CellSlot* s0 = _candidate(w, c.x, c.y, 0);
        CellSlot* s1 = _candidate(w, c.x, c.y, 1);
        // Tested before looking for a free slot: the cell may live in its second slot while the
        // first has become free. Filing into the first would split the cell, and _lookup would
        // stop there and miss the rest.
        if (_holds(s1, c.x, c.y)) {
            _put(w, s1, o, c);
            return;
        }
        if (_free(s0) || _holds(s0, c.x, c.y)) {
            _put(w, s0, o, c);
            return;
        }
        if (_free(s1)) {
            _put(w, s1, o, c);
            return;
        }
        // Neither candidate is usable, so the occupant of s1 is pushed to its other slot. s0 is
        // forbidden because it was just found taken.
        if (s0 != s1 && _cell_move(w, s1, s0, 0)) {
            _put(w, s1, o, c);
            return;
        }
        _resize(w, true);
    }
}

// Unlinks a filed object; its slot becomes free when it was the last one.
void _unlink(CDWorld* w, CDObj* o) {
    ListNode* next = o->link.next;
    list_remove(&o->link);
    w->n_filed--;
    if (next->next == next && next->prev == next)
        w->occupied--;
}

// The slot holding a cell of the base period, or null when the cell is empty.
inline CellSlot* _find(const CDWorld* w, Cell c) {
    const uint32_t stem = _hash_stem(c.x, c.y);
    CellSlot* s = &w->table[_slot_index(w, _hash_from_stem(stem, 0))];
    if (!_holds(s, c.x, c.y)) {
        s = &w->table[_slot_index(w, _hash_from_stem(stem, 1))];
        if (!_holds(s, c.x, c.y))
            return nullptr;
    }
    return _free(s) ? nullptr : s;
}

// The slot holding a cell (wrapped first), or null when the cell is empty.
CellSlot* _lookup(const CDWorld* w, int32_t x, int32_t y, Shift* shift) {
    if (!w->wrap_x && !w->wrap_y) {
        *shift = Shift{0.0f, 0.0f};
        return _find(w, Cell{x, y});
    }
    return _find(w, _wrap_cell(w, Cell{x, y}, shift));
}

/* ---- Overlap tests ---- */

bool _circle_touches(const CDObj* o, Shift s, Vector2 c, float r) {
    if (o->type == CDOBJ_CIRCLE) {
        float dx = o->pos.x + s.x - c.x, dy = o->pos.y + s.y - c.y;
        float rr = r + o->size;
        // Compares squares to avoid a root, and contact counts as touching: radii 3 and 2 at
        // distance 5 give 25 >= 25.
        return rr * rr >= dx * dx + dy * dy;
    }
    RectF rect = _obj_rect(o, s);
    return rectf_circle_collision(&rect, &c, r);
}

bool _rect_touches(const CDObj* o, Shift s, const RectF* r) {
    if (o->type == CDOBJ_CIRCLE) {
        Vector2 c{o->pos.x + s.x, o->pos.y + s.y};
        return rectf_circle_collision(r, &c, o->size);
    }
    RectF rect = _obj_rect(o, s);
    return rectf_rectf_collision(r, &rect);
}

// An object's shape at some position.
struct Shape {
    int32_t type;
    float x, y, size, height;
};

Shape _shape(const CDObj* o, Vector2 at) {
    return Shape{o->type, at.x, at.y, o->size, o->height};
}

// As its kept pairs saw it, moved by s.
Shape _seen_shape(const CDObj* o, Shift s) {
    return Shape{o->type, o->seen_pos.x + s.x, o->seen_pos.y + s.y, o->seen_size, o->seen_height};
}

bool _shapes_touch(const Shape& a, const Shape& b) {
    if (a.type == CDOBJ_CIRCLE && b.type == CDOBJ_CIRCLE) {
        float dx = a.x - b.x, dy = a.y - b.y;
        float rr = a.size + b.size;
        return rr * rr >= dx * dx + dy * dy;
    }
    if (a.type == CDOBJ_CIRCLE) {
        RectF rb{b.x, b.y, b.x + b.size, b.y + b.height};
        Vector2 c{a.x, a.y};
        return rectf_circle_collision(&rb, &c, a.size);
    }
    RectF ra{a.x, a.y, a.x + a.size, a.y + a.height};
    if (b.type == CDOBJ_CIRCLE) {
        Vector2 c{b.x, b.y};
        return rectf_circle_collision(&ra, &c, b.size);
    }
    RectF rb{b.x, b.y, b.x + b.size, b.y + b.height};
    return rectf_rectf_collision(&ra, &rb);
}

bool _objects_touch(const CDObj* a, const CDObj* b) {
    return _shapes_touch(_shape(a, a->pos), _shape(b, b->pos));
}

// Whether a, at apos instead of its pos, touches b.
bool _touch_at(const CDObj* a, Vector2 apos, const CDObj* b) {
    return _shapes_touch(_shape(a, apos), _shape(b, b->pos));
}

/* ---- Kept pairs between processes ---- */

// A new object joins the list of objects, without a place in the walk yet.
void _track_new(CDWorld* w, CDObj* o) {
    o->changed = 0;
    o->placed = 0;
    o->all_index = w->all.size;
    _push(&w->all, o);
}

// Leaves the list of objects; once it is half gaps it is closed up, in the
// order of the records in memory.
void _untrack(CDWorld* w, CDObj* o) {
    CDObj** all = _items<CDObj*>(w->all);
    all[o->all_index] = nullptr;
    if (++w->all_gaps <= w->all.size / 2 + 64)
        return;
    uint32_t n = 0;
    for (uint32_t i = 0; i < w->all.size; ++i)
        if (all[i])
            all[n++] = all[i];
    std::sort(all, all + n);
    for (uint32_t i = 0; i < n; ++i)
        all[i]->all_index = i;
    w->all.size = n;
    w->all_gaps = 0;
}

bool _entry_before(const WalkEntry& e, uint32_t slot, uint64_t stamp) {
    return e.slot != slot ? e.slot < slot : e.stamp < stamp;
}

// The walk entry of a placed object (sorted by slot, then stamp), or null.
// Its obj is null when the object has left that place. Slots spread evenly
// over the table, so the search starts where the slot's share puts it and
// widens from there.
WalkEntry* _entry_of(const CDWorld* w, const CDObj* o) {
    WalkEntry* walk = _items<WalkEntry>(w->walk);
    const uint32_t size = w->walk.size;
    if (size == 0)
        return nullptr;
    uint32_t guess = static_cast<uint32_t>(static_cast<uint64_t>(o->walk_slot) * size / w->table_size);
    if (guess >= size)
        guess = size - 1;
    uint32_t lo, hi;
    if (_entry_before(walk[guess], o->walk_slot, o->stamp)) {
        uint32_t step = 1;
        lo = guess + 1;
        hi = lo;
        while (hi < size && _entry_before(walk[hi], o->walk_slot, o->stamp)) {
            lo = hi + 1;
            hi = hi + step < size ? hi + step : size;
            step *= 2;
        }
    } else {
        uint32_t step = 1;
        hi = guess;
        lo = hi;
        while (lo > 0 && !_entry_before(walk[lo - 1], o->walk_slot, o->stamp)) {
            hi = lo - 1;
            lo = lo > step ? lo - step : 0;
            step *= 2;
        }
    }
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (_entry_before(walk[mid], o->walk_slot, o->stamp))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == size || walk[lo].slot != o->walk_slot || walk[lo].stamp != o->stamp)
        return nullptr;
    return &walk[lo];
}

// The copies of the 3 x 3 cells around an object's cell, by offset + 1.
struct Block {
    CellSlot* slot[3][3];
    Shift shift[3][3];
};

void _block_around(const CDWorld* w, const CDObj* o, Block* b) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            b->slot[dy + 1][dx + 1] = _lookup(w, o->cell_x + dx, o->cell_y + dy, &b->shift[dy + 1][dx + 1]);
}

// Forgets the kept pairs placed objects before o have with it: they live in
// the cells o's cell is a neighbour of. With check_seen (inside a process,
// where every unchanged object is as it was seen) only the objects whose
// pair with o was found are looked at.
void _forget_pairs_with(CDWorld* w, const CDObj* o, const Block& around, bool check_seen) {
    KeptPair* kept = _items<KeptPair>(w->pairs);
    const Shape seen = _seen_shape(o, Shift{0.0f, 0.0f});
    for (const auto& d : NEIGHBOURS) {
        CellSlot* slot = around.slot[1 - d[1]][1 - d[0]];
        if (!slot)
            continue;
        const Shift s = around.shift[1 - d[1]][1 - d[0]];
        for (ListNode* n = slot->objects.next; n != &slot->objects; n = n->next) {
            CDObj* x = list_entry(n, CDObj, link);
            if (!(x < o) || !x->placed || x->changed || x->state != OBJ_FILED)
                continue;
            // Only a pair that was found can be kept: x as seen through this
            // cell copy, in o's frame.
            if (check_seen &&
                (!(x->seen_mask & o->seen_mask) || !_shapes_touch(_seen_shape(x, s), seen)))
                continue;
            WalkEntry* e = _entry_of(w, x);
            if (!e || e->obj != x)
                continue;
            KeptPair* p = kept + e->pairs_at;
            uint32_t left = 0;
            for (uint32_t i = 0; i < e->pairs_count; ++i)
                if (p[i].b != o)
                    p[left++] = p[i];
            e->pairs_count = left;
        }
    }
}

// An object leaves its place in the walk, and the pairs kept with it go.
void _unplace(CDWorld* w, CDObj* o) {
    if (!o->placed)
        return;
    o->placed = 0;
    if (!w->pairs_kept)
        return;
    WalkEntry* e = _entry_of(w, o);
    if (e && e->obj == o)
        e->obj = nullptr;
    Block around;
    _block_around(w, o, &around);
    _forget_pairs_with(w, o, around, false);
}

/* ---- Calls that call back ---- */

bool _usable(const CDWorld* w) {
    return w->table != nullptr && !w->closing;
}

void _close_now(CDWorld* w) {
    for (DArray* a : {&w->all, &w->walk, &w->walk_next, &w->pairs, &w->pairs_next, &w->fresh, &w->gained,
                      &w->work, &w->placing, &w->relocated, &w->flat, &w->around})
        darray_free(a);
    w->pairs_kept = 0;
    mem_free(w->table);
    w->table = nullptr;
    w->table_size = 0;
    w->occupied = 0;
    mempool_drain(&w->objects);
    list_init(&w->moved);
    list_init(&w->waiting);
    w->removed = nullptr;
    w->closing = 0;
}

void _enter(CDWorld* w) {
    // A count and not a flag, because a callback may start another query on the same world.
    w->busy++;
}

// Ends a world call; the outermost one carries out what callbacks asked for.
void _leave(CDWorld* w) {
    if (--w->busy != 0)
        return;
    if (w->closing) {
        _close_now(w);
        return;
    }
    while (w->removed) {
        CDObj* o = w->removed;
        w->removed = o->next_removed;
        if (o->state == OBJ_REMOVED_WAITING) {
            list_remove(&o->link);
        } else {
            _unplace(w, o);
            _unlink(w, o);
            _untrack(w, o);
        }
        mempool_free(&w->objects, o);
    }
    while (!list_empty(&w->waiting)) {
        CDObj* o = list_entry(list_pop_front(&w->waiting), CDObj, link);
        _insert(w, o);
        _track_new(w, o);
    }
}

CDObj* _new_obj(CDWorld* w, int32_t type, Vector2 pos, float size, float height, uint32_t mask,
                void* userdata) {
    if (!_usable(w))
        return nullptr;
    CDObj* o = static_cast<CDObj*>(mempool_alloc(&w->objects));
    o->pos = pos;
    o->size = size;
    o->height = height;
    o->offset = Vector2{0.0f, 0.0f};
    o->dirty = 0;
    o->type = type;
    o->mask = mask;
    o->userdata = userdata;
    o->warned = 0;
    o->next_removed = nullptr;
    if (w->busy) {
        o->state = OBJ_WAITING;
        o->placed = 0;
        list_push_back(&w->waiting, &o->link);
    } else {
        _insert(w, o);
        _track_new(w, o);
    }
    return o;
}

/* ---- Walking a range of cells ---- */

// A range of cell copies to search. On a wrapping axis a range that would
// meet some cell twice is "wide": it becomes the base period, so each cell is
// visited once, and its objects are tested at the copies nearest to the
// searched area instead. No object is reported twice.
struct Range {
    // Both ends are inclusive, and the cells may lie outside the base period.
    int32_t xa, ya, xb, yb;
    bool wide_x, wide_y;
};

Range _range(const CDWorld* w, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
    Range r{xa, ya, xb, yb, false, false};
    // With a period of 8, cells -1 to 7 differ by 8 and are wide, as -1 and 7 are the same cell; 0
    // to 7 meets each cell once and is left alone.
    if (w->wrap_x && static_cast<int64_t>(xb) - xa >= w->period_x) {
        r.xa = 0;
        r.xb = w->period_x - 1;
        r.wide_x = true;
    }
    if (w->wrap_y && static_cast<int64_t>(yb) - ya >= w->period_y) {
        r.ya = 0;
        r.yb = w->period_y - 1;
        r.wide_y = true;
    }
    return r;
}

// Calls visit(slot, x, y, shift) for every occupied cell copy of the range,
// row by row, until it returns false. A range of millions of cells, far more
// than the table has slots, is served from the table instead (same cells,
// slot order).
template <class Visit>
void _visit_range(const CDWorld* w, const Range& r, Visit&& visit) {
    if (r.xb < r.xa || r.yb < r.ya)
        return;
    double cells = (static_cast<double>(r.xb) - r.xa + 1.0) * (static_cast<double>(r.yb) - r.ya + 1.0);
    if (cells <= CELL_WALK_LIMIT || cells <= 2.0 * w->table_size) {
        for (int32_t y = r.ya; y <= r.yb; ++y)
            for (int32_t x = r.xa; x <= r.xb; ++x) {
                Shift s;
                if (CellSlot* slot = _lookup(w, x, y, &s))
                    if (!visit(slot, x, y, s))
                        return;
            }
        return;
    }
    for (uint32_t i = 0; i < w->table_size; ++i) {
        CellSlot* slot = &w->table[i];
        if (_free(slot))
            continue;
        int32_t kx0 = 0, kx1 = 0, ky0 = 0, ky1 = 0;
        if (w->wrap_x) {
            kx0 = -_floor_div(slot->x - r.xa, w->period_x);
            kx1 = _floor_div(r.xb - slot->x, w->period_x);
        } else if (slot->x < r.xa || slot->x > r.xb) {
            continue;
        }
        if (w->wrap_y) {
            ky0 = -_floor_div(slot->y - r.ya, w->period_y);
            ky1 = _floor_div(r.yb - slot->y, w->period_y);
        } else if (slot->y < r.ya || slot->y > r.yb) {
            continue;
        }
        for (int32_t ky = ky0; ky <= ky1; ++ky)
            for (int32_t kx = kx0; kx <= kx1; ++kx) {
                Shift s{w->width * static_cast<float>(kx), w->height * static_cast<float>(ky)};
                if (!visit(slot, slot->x + kx * w->period_x, slot->y + ky * w->period_y, s))
                    return;
            }
    }
}

// Runs test(shift) on the copies of an object that matter for a search
// centred on `centre`: the cell's own copy, or on a wide axis the copy
// nearest to the centre and its two neighbours.
template <class Test>
bool _any_copy(const CDWorld* w, const Range& r, const CDObj* o, Shift s, Vector2 centre, Test&& test) {
    if (!r.wide_x && !r.wide_y)
        return test(s);
    // With width 100, an object at 10 and a centre at 95, this rounds 0.85 to 1, and the copies at
    // 10, 110 and 210 are tried. The neighbours matter because pos is a box's corner, so the copy
    // with the nearest pos need not be the one that reaches the area.
    float kx = r.wide_x ? std::nearbyint((centre.x - o->pos.x) / w->width) : 0.0f;
    float ky = r.wide_y ? std::nearbyint((centre.y - o->pos.y) / w->height) : 0.0f;
    for (int jy = r.wide_y ? -1 : 0; jy <= (r.wide_y ? 1 : 0); ++jy)
        for (int jx = r.wide_x ? -1 : 0; jx <= (r.wide_x ? 1 : 0); ++jx) {
            Shift c{s.x + (r.wide_x ? (kx + jx) * w->width : 0.0f),
                    s.y + (r.wide_y ? (ky + jy) * w->height : 0.0f)};
            if (test(c))
                return true;
        }
    return false;
}

template <class Report>
bool _report_cell(CDWorld* w, CellSlot* slot, uint32_t mask, Report&& report,
                      CDQueryCallback callback, uint32_t* count) {
    // Stepping to n->next after the callback works because removed objects stay linked while the
    // world is busy; the state check skips them. Returning false stops the whole search once the
    // callback has closed the world.
    for (ListNode* n = slot->objects.next; n != &slot->objects; n = n->next) {
        CDObj* o = list_entry(n, CDObj, link);
        if (o->state != OBJ_FILED || !(o->mask & mask) || !report(o))
            continue;
        ++*count;
        if (callback) {
            callback(o);
            if (w->closing)
                return false;
        }
    }
    return true;
}

/* ---- Segment cast ---- */

struct CastState {
    // best_d2 is the squared distance from start to hit. It begins at the largest float, so the
    // first hit replaces it.
    Vector2 start, end;
    uint32_t mask;
    float best_d2;
    CDObj* best;
    Vector2 hit;
};

void _cell_cast(const CDWorld* w, int32_t x, int32_t y, CastState* cs) {
    Shift s;
    CellSlot* slot = _lookup(w, x, y, &s);
    if (!slot)
        return;
    for (ListNode* n = slot->objects.next; n != &slot->objects; n = n->next) {
        CDObj* o = list_entry(n, CDObj, link);
        if (o->state != OBJ_FILED || !(o->mask & cs->mask))
            continue;
        Vector2 p;
        if (o->type == CDOBJ_AABB) {
            RectF r = _obj_rect(o, s);
            p = rectf_raycast(&r, &cs->start, &cs->end);
        } else {
            Vector2 c{o->pos.x + s.x, o->pos.y + s.y};
            p = circle_raycast(&c, o->size, &cs->start, &cs->end);
        }
        // The raycast result equal to the segment's end is taken as a miss, so an object met
        // exactly at the end is not reported.
        if (p.x == cs->end.x && p.y == cs->end.y)
            continue;
        float dx = p.x - cs->start.x, dy = p.y - cs->start.y;
        float d2 = dx * dx + dy * dy;
        // Strictly smaller, so of two hits at the same distance the one found first is kept.
        if (d2 < cs->best_d2) {
            cs->best_d2 = d2;
            cs->best = o;
            cs->hit = p;
        }
    }
}

// Scales the spacing td by the part of a cell still to cross. The infinite result keeps that axis
// from being chosen; without it, a start on a grid line would give zero times infinity, a NaN.
float _first_line_steps(float dist, float td, float cell_size, float dir) {
    // A segment parallel to the grid lines never reaches the next one.
    if (dir == 0.0f)
        return INFINITY;
    return dist * td / cell_size;
}

}  // namespace

/* ---- Creation and objects ---- */

extern "C" bool coldet_init_ex(CDWorld* w, float cell_size, float width, float height, bool wrap_x,
                               bool wrap_y) {
    *w = CDWorld{};
    mempool_init_ex(&w->objects, sizeof(CDObj), OBJECT_CHUNK);
    list_init(&w->moved);
    list_init(&w->waiting);
    if (!std::isfinite(cell_size) || cell_size <= 0.0f)
        return false;
    float periods[2] = {width, height};
    bool wraps[2] = {wrap_x, wrap_y};
    int32_t cells[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (!wraps[i])
            continue;
        float period = periods[i];
        if (!std::isfinite(period) || period <= 0.0f)
            return false;
        float q = period / cell_size;
        if (std::fabs(q - std::trunc(q)) > 0.001f) {
            float whole = std::trunc(q);
            if (whole < 3.0f)
                return false;
            cell_size = period / (whole - 1.0f);
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (!wraps[i])
            continue;
        float n = std::nearbyint(periods[i] / cell_size);
        if (!(n >= 2.0f) || n > CELL_LIMIT / 4.0f)
            return false;
        cells[i] = static_cast<int32_t>(n);
    }
    w->cell_size = cell_size;
    w->wrap_x = wrap_x;
    w->wrap_y = wrap_y;
    w->width = width;
    w->height = height;
    w->period_x = cells[0];
    w->period_y = cells[1];
    w->min_cx = w->min_cy = NO_CELL;
    w->max_cx = w->max_cy = -NO_CELL;
    w->prime_index = 0;
    _set_table_size(w, PRIMES[0]);
    w->table = _new_table(w->table_size);
    w->all = darray_create(sizeof(CDObj*), 0);
    w->walk = darray_create(sizeof(WalkEntry), 0);
    w->walk_next = darray_create(sizeof(WalkEntry), 0);
    w->pairs = darray_create(sizeof(KeptPair), 0);
    w->pairs_next = darray_create(sizeof(KeptPair), 0);
    w->fresh = darray_create(sizeof(KeptPair), 0);
    w->gained = darray_create(sizeof(GainedPair), 0);
    w->work = darray_create(sizeof(CDObj*), 0);
    w->placing = darray_create(sizeof(Placing), 0);
    w->relocated = darray_create(sizeof(Cell), 0);
    w->flat = darray_create(sizeof(FlatObj), 0);
    w->around = darray_create(sizeof(FlatObj), 0);
    return true;
}

extern "C" bool coldet_init(CDWorld* w, float cell_size) {
    return coldet_init_ex(w, cell_size, 0.0f, 0.0f, false, false);
}

extern "C" void coldet_close(CDWorld* w) {
    if (!w->table)
        return;
    // The table is still being walked, so _leave does the closing. Until then _usable is false,
    // and calls made from the callback return without doing anything.
    if (w->busy) {
        w->closing = 1;
        return;
    }
    _close_now(w);
}

extern "C" CDObj* coldet_new_circle(CDWorld* w, Vector2 center, float radius, uint32_t mask,
                                    void* userdata) {
    return _new_obj(w, CDOBJ_CIRCLE, center, radius, 0.0f, mask, userdata);
}

extern "C" CDObj* coldet_new_aabb(CDWorld* w, const RectF* rect, uint32_t mask, void* userdata) {
    return _new_obj(w, CDOBJ_AABB, Vector2{rect->left, rect->top}, rectf_width(rect),
                    rectf_height(rect), mask, userdata);
}

extern "C" void coldet_remove_obj(CDWorld* w, CDObj* o) {
    if (!w->table || !o || o->state == OBJ_REMOVED || o->state == OBJ_REMOVED_WAITING)
        return;
    if (w->busy) {
        o->state = o->state == OBJ_WAITING ? OBJ_REMOVED_WAITING : OBJ_REMOVED;
        o->next_removed = w->removed;
        w->removed = o;
        return;
    }
    _unplace(w, o);
    _unlink(w, o);
    _untrack(w, o);
    mempool_free(&w->objects, o);
}

extern "C" void coldet_for_each(CDWorld* w, CDQueryCallback callback) {
    if (!_usable(w))
        return;
    // Objects the callback creates join the waiting list after its last one.
    ListNode* last = w->waiting.prev;
    _enter(w);
    for (uint32_t i = 0; i < w->table_size && !w->closing; ++i)
        for (ListNode* n = w->table[i].objects.next; n != &w->table[i].objects && !w->closing; n = n->next)
            if (list_entry(n, CDObj, link)->state == OBJ_FILED)
                callback(list_entry(n, CDObj, link));
    // When nothing was waiting, last is the list head itself, and the loop below would not meet it
    // before the new objects. Objects can be waiting here only in a call nested inside a callback.
    if (last != &w->waiting)
        for (ListNode* n = w->waiting.next; !w->closing; n = n->next) {
            if (list_entry(n, CDObj, link)->state == OBJ_WAITING)
                callback(list_entry(n, CDObj, link));
            if (n == last)
                break;
        }
    _leave(w);
}

extern "C" void coldet_obj_changed(CDObj*) {
    ++g_changes;
}

extern "C" bool coldet_in_callback(const CDWorld* w) {
    return w->busy != 0;
}

/* ---- Queries ---- */

extern "C" uint32_t coldet_query_circle(CDWorld* w, Vector2 c, float r, uint32_t mask,
                                        CDQueryCallback callback) {
    if (!_usable(w))
        return 0;
    const float cs = w->cell_size;
    Cell lo = _pt_cell(w, Vector2{c.x - r, c.y - r});
    Cell hi = _pt_cell(w, Vector2{c.x + r, c.y + r});
    // Starts one cell further left and up, because objects are filed by their top-left corner.
    // With cells of 10, a box from 19 to 29 is filed in cell 1 yet touches a circle around 25 with
    // radius 3, which covers cell 2 alone.
    const Range range = _range(w, lo.x - 1, lo.y - 1, hi.x, hi.y);
    // Large circles, with a radius above three cells, accept whole cells. An object filed in a
    // square inside the inner circle has its bounds' corner within r - cs of the centre, so it
    // reaches the circle without a test. Wide ranges are left out because their squares are base
    // copies, not those nearest the centre.
    const bool big = r - cs > 2.0f * cs && !range.wide_x && !range.wide_y;
    const float inner = r - cs;
    uint32_t count = 0;
    _enter(w);
    _visit_range(w, range, [&](CellSlot* slot, int32_t x, int32_t y, Shift s) {
        RectF square{x * cs, y * cs, (x + 1) * cs, (y + 1) * cs};
        if (big && rectf_inside_circle(&square, &c, inner))
            return _report_cell(w, slot, mask, [](const CDObj*) { return true; }, callback, &count);
        return _report_cell(w, slot, mask, [&](const CDObj* o) {
            return _any_copy(w, range, o, s, c, [&](Shift t) { return _circle_touches(o, t, c, r); });
        }, callback, &count);
    });
    _leave(w);
    return count;
}

extern "C" uint32_t coldet_query_aabb(CDWorld* w, const RectF* rect, uint32_t mask,
                                      CDQueryCallback callback) {
    if (!_usable(w))
        return 0;
    // Copied because the tests read it between callbacks, which could change the caller's
    // rectangle.
    const RectF r = *rect;
    const Vector2 centre = rectf_center(&r);
    Cell lo = _pt_cell(w, Vector2{r.left, r.top});
    Cell hi = _pt_cell(w, Vector2{r.right, r.bottom});
    const Range range = _range(w, lo.x - 1, lo.y - 1, hi.x, hi.y);
    const bool plain = !range.wide_x && !range.wide_y;
    uint32_t count = 0;
    _enter(w);
    _visit_range(w, range, [&](CellSlot* slot, int32_t x, int32_t y, Shift s) {
        // Cells strictly between the border cells hold objects whose bounds' corner lies inside
        // the rectangle, and these are reported without a shape test. With lo 2 and hi 6, that is
        // 3, 4 and 5.
        if (plain && lo.x < x && x < hi.x && lo.y < y && y < hi.y)
            return _report_cell(w, slot, mask, [](const CDObj*) { return true; }, callback, &count);
        return _report_cell(w, slot, mask, [&](const CDObj* o) {
            return _any_copy(w, range, o, s, centre, [&](Shift t) { return _rect_touches(o, t, &r); });
        }, callback, &count);
    });
    _leave(w);
    return count;
}

/* ---- Segment cast ---- */

extern "C" CDObj* coldet_cast_segment(CDWorld* w, Vector2 start, Vector2 end, uint32_t mask,
                                      Vector2* hit) {
    // With no occupied cell the walk could not hit anything, and the bounds that end it might
    // never have been set.
    if (!_usable(w) || w->occupied == 0)
        return nullptr;
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(end.x) ||
        !std::isfinite(end.y))
        return nullptr;
    float dx = end.x - start.x, dy = end.y - start.y;
    float len = sqrtf(dx * dx + dy * dy);
    // A segment of no length (or one too long for floats) hits nothing.
    if (!(len > 0.0f) || !std::isfinite(len))
        return nullptr;
    Vector2 d{dx / len, dy / len};
    const float cs = w->cell_size;
    Cell c = _pt_cell(w, start);
    int32_t cx = c.x, cy = c.y;

    // Length along the segment between two grid lines of one axis. For direction (0.6, 0.8) and
    // cells of 10, vertical lines are about 16.67 apart and horizontal ones 12.5. A zero component
    // makes its own spacing infinite.
    float tdx = cs * sqrtf(1.0f + (d.y / d.x) * (d.y / d.x));
    float tdy = cs * sqrtf(1.0f + (d.x / d.y) * (d.x / d.y));
    int32_t sx = d.x >= 0.0f ? 1 : -1;
    int32_t sy = d.y >= 0.0f ? 1 : -1;
    float distx = sx > 0 ? std::fabs((cx + 1) * cs - start.x) : std::fabs(start.x - cx * cs);
    float disty = sy > 0 ? std::fabs((cy + 1) * cs - start.y) : std::fabs(start.y - cy * cs);
    float tmx = _first_line_steps(distx, tdx, cs, d.x);
    float tmy = _first_line_steps(disty, tdy, cs, d.y);

    CastState st{start, end, mask, FLT_MAX, nullptr, Vector2{0.0f, 0.0f}};
    // Besides the start's own cell, the ones to the left, above and diagonally above can hold
    // objects that reach into it.
    _cell_cast(w, cx - 1, cy - 1, &st);
    _cell_cast(w, cx, cy - 1, &st);
    _cell_cast(w, cx - 1, cy, &st);
    _cell_cast(w, cx, cy, &st);

    Vector2 p = start;
    // Stops at the first step that finds something; within a step, _cell_cast keeps the nearer of
    // the hits.
    for (uint32_t step = 0; !st.best && step < CAST_MAX_STEPS; ++step) {
        if (tmx < tmy) {
            float nx = sx > 0 ? (cx + 1) * cs : cx * cs;
            p.y += (nx - p.x) * (d.y / d.x);
            p.x = nx;
            tmx += tdx;
            // Entering a column needs that column and the one to its left, and one of the two has
            // been searched already. From cx = 5, a step right has column 6 left to do; a step
            // left enters 4, which was searched along with 5, so column 3 is left.
            int32_t column = sx > 0 ? cx + 1 : cx - 2;
            cx += sx;
            _cell_cast(w, column, cy - 1, &st);
            _cell_cast(w, column, cy, &st);
            if (sx > 0 ? p.x > end.x : p.x < end.x)
                break;
            // Nothing lies further on in a direction the world does not wrap.
            if (!w->wrap_x && (sx > 0 ? cx - 1 > w->max_cx : cx < w->min_cx))
                break;
        } else {
            float ny = sy > 0 ? (cy + 1) * cs : cy * cs;
            p.x += (ny - p.y) * (d.x / d.y);
            p.y = ny;
            tmy += tdy;
            int32_t row = sy > 0 ? cy + 1 : cy - 2;
            cy += sy;
            _cell_cast(w, cx - 1, row, &st);
            _cell_cast(w, cx, row, &st);
            if (sy > 0 ? p.y > end.y : p.y < end.y)
                break;
            // The same stop as for columns, with the rows that _note_bounds recorded.
            if (!w->wrap_y && (sy > 0 ? cy - 1 > w->max_cy : cy < w->min_cy))
                break;
        }
    }
    if (!st.best)
        return nullptr;
    // Written on a hit only; otherwise the caller's value is untouched.
    if (hit)
        *hit = st.hit;
    return st.best;
}

/* ---- Processing ---- */

namespace {

// A null slot stands for an empty cell. The shift belongs to the copy of the cell next to the
// object, which across a wrapping edge is one period away from the stored one.
struct Neighbour {
    CellSlot* slot;
    Shift shift;
};

// The neighbours of its cell an object is tested against (bit j for cell j
// of NEIGHBOURS): its own cell and those left and above, and those right and
// below that it reaches into.
uint32_t _wanted_in(const CDWorld* w, int32_t cell_x, int32_t cell_y, int32_t type, float size,
                    float height, Vector2 pos) {
    const float cs = w->cell_size;
    float ix = pos.x - cell_x * cs, iy = pos.y - cell_y * cs;
    bool right = ix + size >= cs;
    bool down = iy + (type == CDOBJ_CIRCLE ? size : height) >= cs;
    return 0xFu | (right ? 0x30u : 0u) | (down ? 0xC0u : 0u) | (right && down ? 0x100u : 0u);
}

uint32_t _wanted(const CDWorld* w, const CDObj* a, Vector2 pos) {
    return _wanted_in(w, a->cell_x, a->cell_y, a->type, a->size, a->height, pos);
}

Neighbour _neighbour(const CDWorld* w, const CDObj* a, uint32_t j) {
    if (j == 0)
        return Neighbour{&w->table[a->slot], Shift{0.0f, 0.0f}};
    Neighbour k;
    k.slot = _lookup(w, a->cell_x + NEIGHBOURS[j][0], a->cell_y + NEIGHBOURS[j][1], &k.shift);
    return k;
}

// How far the copy of cell j next to a's cell lies from its base copy.
Shift _neighbour_shift(const CDWorld* w, const CDObj* a, uint32_t j) {
    Shift s{0.0f, 0.0f};
    if (j != 0 && (w->wrap_x || w->wrap_y))
        _wrap_cell(w, Cell{a->cell_x + NEIGHBOURS[j][0], a->cell_y + NEIGHBOURS[j][1]}, &s);
    return s;
}

void _warn_large(const CDWorld* w, CDObj* a) {
    a->warned = 1;
    LOG_WARNING("coldet_process: object at (%g, %g) is larger than a cell (%g), "
                "some of its pairs may be missed",
                a->pos.x, a->pos.y, w->cell_size);
}

void _warn_if_large(const CDWorld* w, CDObj* a) {
    if (!a->warned && _larger_than_cell(w, a))
        _warn_large(w, a);
}

void _note_seen(CDObj* o) {
    o->seen_pos = o->pos;
    o->seen_size = o->size;
    o->seen_height = o->height;
    o->seen_mask = o->mask;
}

bool _seen_as_is(const CDObj* o) {
    return o->seen_pos.x == o->pos.x && o->seen_pos.y == o->pos.y && o->seen_size == o->size &&
           o->seen_height == o->height && o->seen_mask == o->mask;
}

// Tests A against the objects of a cell, from `from` on (null: from its
// first), calling back as it goes; with `record`, also keeps each pair found
// (as cell j). `home` is A's position before the cell's shift; when `from` is
// given A's pos is left as the last callback left it. False when the world
// was closed by the callback.
bool _obj_to_cell(CDWorld* w, CDObj* a, const Neighbour& cell, ListNode* from, Vector2 home,
                  CDPairCallback callback, bool record, uint32_t j, bool* clean) {
    if (!cell.slot)
        return true;
    const Vector2 shifted{home.x - cell.shift.x, home.y - cell.shift.y};
    // Without a shift A stays where it is (home is its pos when from is null).
    const bool shifts = cell.shift.x != 0.0f || cell.shift.y != 0.0f;
    if (!from) {
        if (shifts)
            a->pos = shifted;
        from = cell.slot->objects.next;
    }
    // A as it stands, read again after each callback.
    bool a_circle = a->type == CDOBJ_CIRCLE;
    float ax = a->pos.x, ay = a->pos.y, ar = a->size;
    uint32_t amask = a->mask;
    uint32_t tests = 0;
    for (ListNode* n = from; n != &cell.slot->objects; n = n->next) {
        CDObj* b = list_entry(n, CDObj, link);
        // Only objects removed by a callback are filed but not OBJ_FILED.
        if (!(a < b) || !(amask & b->mask) || (w->removed && b->state != OBJ_FILED))
            continue;
        ++tests;
        if (a_circle && b->type == CDOBJ_CIRCLE) {
            float dx = ax - b->pos.x, dy = ay - b->pos.y;
            float rr = ar + b->size;
            if (!(rr * rr >= dx * dx + dy * dy))
                continue;
        } else if (!_objects_touch(a, b)) {
            continue;
        }
        if (record)
            _push(&w->pairs_next, KeptPair{b, _pair_order(j, b)});
        if (!callback)
            continue;
        const uint32_t changes = g_changes;
        callback(a, b);
        if (w->closing) {
            w->stat_pair_tests += tests;
            return false;
        }
        if (g_changes != changes || a->pos.x != shifted.x || a->pos.y != shifted.y)
            *clean = false;
        if (a->state != OBJ_FILED)
            break;
        ax = a->pos.x;
        ay = a->pos.y;
        ar = a->size;
        amask = a->mask;
    }
    w->stat_pair_tests += tests;
    // A position the callback wrote stays; otherwise A goes home.
    if (shifts && a->pos.x == shifted.x && a->pos.y == shifted.y)
        a->pos = home;
    return true;
}

// A's walk from cell j0 on: each wanted cell, in order. Neighbours come from
// `k` when given (looked up once for a whole cell), else are looked up here.
// `wanted` is _wanted at the position A had when its walk began.
bool _walk_obj(CDWorld* w, CDObj* a, uint32_t wanted, uint32_t j0, ListNode* from, Vector2 home,
               Neighbour* k, bool* looked_up, CDPairCallback callback, bool record, bool* clean) {
    for (uint32_t j = j0; j < 9 && a->state == OBJ_FILED; ++j) {
        if (!(wanted >> j & 1u))
            continue;
        Neighbour cell;
        if (k) {
            if (!looked_up[j]) {
                k[j] = _neighbour(w, a, j);
                looked_up[j] = true;
            }
            cell = k[j];
        } else {
            cell = _neighbour(w, a, j);
        }
        if (!_obj_to_cell(w, a, cell, j == j0 ? from : nullptr, j == j0 ? home : a->pos, callback,
                          record, j, clean))
            return false;
    }
    return true;
}

// Pending changes, visiting every slot, then re-filing the objects that
// changed cell.
void _apply_moves(CDWorld* w) {
    for (uint32_t i = 0; i < w->table_size; ++i) {
        CellSlot* slot = &w->table[i];
        uint32_t count = 0;
        ListNode* n = slot->objects.next;
        while (n != &slot->objects) {
            CDObj* o = list_entry(n, CDObj, link);
            // Advanced before the object can be moved to another list, which would carry the walk
            // off with it.
            n = n->next;
            ++count;
            if (!o->dirty && o->offset.x == 0.0f && o->offset.y == 0.0f)
                continue;
            o->pos.x += o->offset.x;
            o->pos.y += o->offset.y;
            o->offset = Vector2{0.0f, 0.0f};
            Cell now = _obj_cell(w, o);
            if (o->dirty || now.x != slot->x || now.y != slot->y) {
                o->dirty = 0;
                _unlink(w, o);
                // Collected first and filed after the scan: inserting here could grow the table
                // being scanned, or put an object into a later slot where it would be counted
                // again.
                list_push_back(&w->moved, &o->link);
                w->stat_moved++;
            }
        }
        if (count > w->stat_max_per_cell)
            w->stat_max_per_cell = count;
    }
    while (!list_empty(&w->moved))
        _insert(w, list_entry(list_pop_front(&w->moved), CDObj, link));
}

// An object's walk begins: its pairs are found anew from here.
void _begin_walk(CDWorld* w, CDObj* a, uint32_t slot) {
    _warn_if_large(w, a);
    a->changed = 0;
    a->placed = 1;
    a->walk_slot = slot;
    _note_seen(a);
}

// The full pass over the objects of slot i from `from` on, following the
// cell lists. False when a callback closed the world.
bool _walk_slot_listed(CDWorld* w, uint32_t i, ListNode* from, CDPairCallback callback, bool* clean) {
    CellSlot* slot = &w->table[i];
    Neighbour k[9];
    bool looked_up[9] = {};
    for (ListNode* n = from; n != &slot->objects; n = n->next) {
        CDObj* a = list_entry(n, CDObj, link);
        if (a->state != OBJ_FILED)
            continue;
        _begin_walk(w, a, i);
        const uint32_t at = w->pairs_next.size;
        bool open = _walk_obj(w, a, _wanted(w, a, a->pos), 0, nullptr, a->pos, k, looked_up, callback, true,
                              clean);
        _push(&w->walk, WalkEntry{a->stamp, i, at, w->pairs_next.size - at, a});
        if (!open)
            return false;
    }
    return true;
}

// Copies of a cell are gathered this many at a time, whatever the cell
// holds: w->flat and w->around keep this much room past their ends.
constexpr uint32_t GATHER_STEP = 4;

// Copies every filed object into w->flat, slot by slot, in list order.
// Whether every object is a circle.
bool _flatten(CDWorld* w) {
    darray_reserve(&w->flat, w->n_filed + GATHER_STEP);
    FlatObj* flat = _items<FlatObj>(w->flat);
    uint32_t n = 0;
    int32_t types = 0;
    for (uint32_t i = 0; i < w->table_size; ++i) {
        CellSlot* slot = &w->table[i];
        slot->run_at = n;
        for (ListNode* node = slot->objects.next; node != &slot->objects; node = node->next) {
            CDObj* o = list_entry(node, CDObj, link);
            flat[n++] = FlatObj{o->pos.x, o->pos.y, o->size, o->height, o->mask, o->type, o};
            types |= o->type;
        }
        slot->run_count = n - slot->run_at;
    }
    std::fill(flat + n, flat + n + GATHER_STEP, FlatObj{});
    w->flat.size = n;
    return types == CDOBJ_CIRCLE;
}

// A full pass under way.
struct FullPass {
    CDPairCallback callback;
    bool circles;  // every object copied is a circle
    bool clean;    // no callback changed an object
    bool listed;   // the copies went stale: the rest of the pass follows the cell lists
};

// The cells around a slot's cell that a full pass tests its objects against,
// their copies gathered side by side into w->around in the order of
// NEIGHBOURS: cell j's from at[j] to at[j + 1].
struct Gathered {
    Neighbour cells[9];
    uint32_t at[10];
};

// Gathers the cells of `wanted` around a slot's cell.
void _gather_around(CDWorld* w, CellSlot* slot, uint32_t wanted, Gathered* g) {
    const FlatObj* flat = _items<FlatObj>(w->flat);
    uint32_t total = 0;
    for (uint32_t j = 0; j < 9; ++j) {
        Neighbour& c = g->cells[j];
        c = Neighbour{nullptr, Shift{0.0f, 0.0f}};
        if (j == 0)
            c.slot = slot;
        else if (wanted >> j & 1u)
            c.slot = _lookup(w, slot->x + NEIGHBOURS[j][0], slot->y + NEIGHBOURS[j][1], &c.shift);
        g->at[j] = total;
        if (c.slot)
            total += c.slot->run_count;
    }
    g->at[9] = total;
    darray_reserve(&w->around, total + GATHER_STEP);
    FlatObj* out = _items<FlatObj>(w->around);
    for (uint32_t j = 0; j < 9; ++j)
        if (const CellSlot* c = g->cells[j].slot) {
            // A few copies at once, without a branch on how many the cell holds.
            const FlatObj* from = flat + c->run_at;
            for (uint32_t k = 0; k < GATHER_STEP; ++k)
                out[k] = from[k];
            for (uint32_t k = GATHER_STEP; k < c->run_count; ++k)
                out[k] = from[k];
            out += c->run_count;
        }
    w->around.size = total;
}

// The copy of a at `at` touches the copy of b; the same arithmetic as
// _shapes_touch.
bool _flat_touch(const FlatObj& a, Vector2 at, const FlatObj& b) {
    if (a.type == CDOBJ_CIRCLE && b.type == CDOBJ_CIRCLE) {
        float dx = at.x - b.x, dy = at.y - b.y;
        float rr = a.size + b.size;
        return rr * rr >= dx * dx + dy * dy;
    }
    return _shapes_touch(Shape{a.type, at.x, at.y, a.size, a.height}, Shape{b.type, b.x, b.y, b.size, b.height});
}

// The first copy in [k, end) that a, at `at`, pairs with, or `end`; adds the
// pairs tested to *tests. Most candidates do not touch: they are sorted out
// without a branch each. With `circles` every copy is a circle; with
// `removals`, objects removed by a callback (filed but not OBJ_FILED) are
// passed over.
template <bool removals, bool circles>
uint32_t _next_touching(const FlatObj& a, Vector2 at, const FlatObj* around, uint32_t k, uint32_t end,
                        uint32_t* tests) {
    for (; k < end; ++k) {
        const FlatObj& b = around[k];
        const bool candidate = (a.obj < b.obj) & ((a.mask & b.mask) != 0);
        if (removals) {
            if (!candidate || b.obj->state != OBJ_FILED)
                continue;
            ++*tests;
            if (_flat_touch(a, at, b))
                return k;
            continue;
        }
        *tests += candidate;
        if (!circles) {
            if (candidate && _flat_touch(a, at, b))
                return k;
            continue;
        }
        const float dx = at.x - b.x, dy = at.y - b.y;
        const float rr = a.size + b.size;
        if (candidate & (rr * rr >= dx * dx + dy * dy))
            return k;
    }
    return end;
}

uint32_t _next_touching(const CDWorld* w, const FullPass& p, const FlatObj& a, Vector2 at, uint32_t k,
                        uint32_t end, uint32_t* tests) {
    const FlatObj* around = _items<FlatObj>(w->around);
    if (w->removed)
        return _next_touching<true, false>(a, at, around, k, end, tests);
    if (p.circles)
        return _next_touching<false, true>(a, at, around, k, end, tests);
    return _next_touching<false, false>(a, at, around, k, end, tests);
}

// Finds a's pairs in a stretch one after the other. Among circles, while no
// object has been removed, one pass marks every pair of a stretch of up to
// 64 copies (no branch on each hit) and counts its tests; `cands` keeps the
// tests counted ahead of the last pair handed out, taken back by _settle
// when the stretch is left early.
struct Finder {
    uint64_t cands = 0, hits = 0;
    uint32_t base = 0;
    bool marked = false;
};

void _mark_touching(const FlatObj& a, Vector2 at, const FlatObj* around, uint32_t n, Finder* f,
                    uint32_t* tests) {
    uint64_t cands = 0, hits = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const FlatObj& b = around[i];
        const uint32_t candidate = (a.obj < b.obj) & ((a.mask & b.mask) != 0);
        const float dx = at.x - b.x, dy = at.y - b.y;
        const float rr = a.size + b.size;
        const uint32_t touch = rr * rr >= dx * dx + dy * dy;
        count += candidate;
        cands |= static_cast<uint64_t>(candidate) << i;
        hits |= static_cast<uint64_t>(candidate & touch) << i;
    }
    *tests += count;
    f->cands = cands;
    f->hits = hits;
}

void _settle(Finder* f, uint32_t* tests) {
    if (!f->marked)
        return;
    *tests -= static_cast<uint32_t>(__builtin_popcountll(f->cands));
    *f = Finder{};
}

// The next copy from k on in [k, end) that a, at `at`, pairs with, or end.
uint32_t _next_pair(const CDWorld* w, const FullPass& p, const FlatObj& a, Vector2 at, uint32_t k,
                    uint32_t end, uint32_t* tests, Finder* f) {
    if (p.circles && !w->removed) {
        if (!f->marked && end - k <= 64) {
            _mark_touching(a, at, _items<FlatObj>(w->around) + k, end - k, f, tests);
            f->base = k;
            f->marked = true;
        }
        if (f->marked) {
            if (!f->hits) {
                f->cands = 0;
                return end;
            }
            const uint32_t h = static_cast<uint32_t>(__builtin_ctzll(f->hits));
            const uint64_t upto = h == 63 ? ~0ull : (2ull << h) - 1;
            f->cands &= ~upto;
            f->hits &= ~upto;
            return f->base + h;
        }
    }
    _settle(f, tests);
    return _next_touching(w, p, a, at, k, end, tests);
}

// A stretch of gathered copies an object is tested against, all of cells
// that share a shift.
struct Stretch {
    uint32_t begin, end;
    Shift shift;
};

// The stretches of the cells of `wanted`, in order; their count.
uint32_t _stretches(const CDWorld* w, const Gathered& g, uint32_t wanted, Stretch out[9]) {
    if (!w->wrap_x && !w->wrap_y) {
        // No shifts: the cells wanted always and those right of the cell
        // (NEIGHBOURS 0 to 5) lie side by side, and so do those below.
        const bool right = wanted >> 4 & 1u, down = wanted >> 6 & 1u;
        out[0] = Stretch{g.at[0], right ? g.at[6] : g.at[4], Shift{0.0f, 0.0f}};
        if (!down)
            return 1;
        const uint32_t below_end = right ? g.at[9] : g.at[8];
        if (out[0].end == g.at[6]) {
            out[0].end = below_end;
            return 1;
        }
        out[1] = Stretch{g.at[6], below_end, Shift{0.0f, 0.0f}};
        return 2;
    }
    uint32_t n = 0;
    for (uint32_t j = 0; j < 9; ++j) {
        if (!(wanted >> j & 1u) || g.at[j] == g.at[j + 1])
            continue;
        const Shift s = g.cells[j].shift;
        if (n > 0 && out[n - 1].end == g.at[j] && out[n - 1].shift.x == s.x && out[n - 1].shift.y == s.y)
            out[n - 1].end = g.at[j + 1];
        else
            out[n++] = Stretch{g.at[j], g.at[j + 1], s};
    }
    return n;
}

// The cell of NEIGHBOURS a gathered copy comes from.
uint32_t _gathered_cell(const Gathered& g, uint32_t k) {
    uint32_t j = 0;
    for (uint32_t c = 1; c < 9; ++c)
        j += g.at[c] <= k;
    return j;
}

// The full pass over the objects of slot i from their copies, as
// _walk_slot_listed would find them. A callback that writes its first object
// or marks a change (coldet_obj_changed) makes the copies stale: the rest of
// the slot is then walked by its lists, and *listed is set. False when a
// callback closed the world.
bool _walk_slot_flat(CDWorld* w, uint32_t i, FullPass* p) {
    const CDPairCallback callback = p->callback;
    bool* clean = &p->clean;
    CellSlot* slot = &w->table[i];
    const FlatObj* own = _items<FlatObj>(w->flat) + slot->run_at;
    const uint32_t n_own = slot->run_count;
    uint32_t any_wanted = 0;
    for (uint32_t ai = 0; ai < n_own; ++ai)
        any_wanted |= _wanted_in(w, slot->x, slot->y, own[ai].type, own[ai].size, own[ai].height,
                                 Vector2{own[ai].x, own[ai].y});
    Gathered g;
    _gather_around(w, slot, any_wanted, &g);
    for (uint32_t ai = 0; ai < n_own; ++ai) {
        const FlatObj& fa = own[ai];
        CDObj* a = fa.obj;
        if (w->removed && a->state != OBJ_FILED)
            continue;
        _begin_walk(w, a, i);
        const uint32_t at = w->pairs_next.size;
        const Vector2 home{fa.x, fa.y};
        const uint32_t wanted = _wanted_in(w, slot->x, slot->y, fa.type, fa.size, fa.height, home);
        Stretch stretches[9];
        const uint32_t n_stretches = _stretches(w, g, wanted, stretches);
        uint32_t tests = 0;
        bool gone = false;
        for (uint32_t r = 0; r < n_stretches && !gone; ++r) {
            const Stretch& st = stretches[r];
            const Vector2 shifted{home.x - st.shift.x, home.y - st.shift.y};
            const bool shifts = st.shift.x != 0.0f || st.shift.y != 0.0f;
            Finder finder;
            for (uint32_t k = st.begin; k < st.end; ++k) {
                k = _next_pair(w, *p, fa, shifted, k, st.end, &tests, &finder);
                if (k == st.end)
                    break;
                CDObj* b = _items<FlatObj>(w->around)[k].obj;
                const uint32_t j = _gathered_cell(g, k);
                _push(&w->pairs_next, KeptPair{b, _pair_order(j, b)});
                if (!callback)
                    continue;
                const uint32_t changes = g_changes;
                if (shifts)
                    a->pos = shifted;
                callback(a, b);
                if (w->closing) {
                    _settle(&finder, &tests);
                    w->stat_pair_tests += tests;
                    return false;
                }
                const bool moved = a->pos.x != shifted.x || a->pos.y != shifted.y;
                const bool stale = g_changes != changes || moved || a->size != fa.size ||
                                   a->height != fa.height || a->mask != fa.mask || a->type != fa.type;
                if (!stale) {
                    if (shifts)
                        a->pos = home;
                    if (a->state == OBJ_FILED)
                        continue;
                    _settle(&finder, &tests);
                    gone = true;
                    break;
                }
                _settle(&finder, &tests);
                w->stat_pair_tests += tests;
                if (g_changes != changes || moved)
                    *clean = false;
                bool open = true;
                if (a->state == OBJ_FILED) {
                    open = _obj_to_cell(w, a, g.cells[j], b->link.next, home, callback, true, j, clean);
                    if (open && a->state == OBJ_FILED)
                        open = _walk_obj(w, a, wanted, j + 1, nullptr, a->pos, nullptr, nullptr, callback, true,
                                         clean);
                } else if (shifts && !moved) {
                    a->pos = home;
                }
                _push(&w->walk, WalkEntry{a->stamp, i, at, w->pairs_next.size - at, a});
                p->listed = true;
                return open && _walk_slot_listed(w, i, a->link.next, callback, clean);
            }
        }
        w->stat_pair_tests += tests;
        _push(&w->walk, WalkEntry{a->stamp, i, at, w->pairs_next.size - at, a});
    }
    return true;
}

// Every object's pairs found anew, walking the table; the walk order and
// the kept pairs are rebuilt on the way.
void _pairs_anew(CDWorld* w, CDPairCallback callback) {
    w->walk.size = 0;
    w->pairs_next.size = 0;
    w->relocated.size = 0;
    FullPass p{callback, _flatten(w), true, false};
    _enter(w);
    for (uint32_t i = 0; i < w->table_size; ++i) {
        CellSlot* slot = &w->table[i];
        if (_free(slot))
            continue;
        bool open = p.listed ? _walk_slot_listed(w, i, slot->objects.next, callback, &p.clean)
                             : _walk_slot_flat(w, i, &p);
        if (!open)
            break;
    }
    std::swap(w->pairs, w->pairs_next);
    w->pairs_kept = p.clean && !w->closing;
    _leave(w);
}

bool _before_in_walk(const CDObj* a, const CDObj* b) {
    return a->slot != b->slot ? a->slot < b->slot : a->stamp < b->stamp;
}

enum class Moves { KEPT, APPLIED, NOT_APPLIED };
enum : uint8_t { SAME = 0, CHANGED = 1, REFILED = 2, REPLACED = 3 };

// Applies the pending changes as _apply_moves does, visiting only the objects
// that have one, in the same order; leaves the objects whose pairs change in
// w->work (marked CHANGED or REFILED). NOT_APPLIED (nothing done) when so many
// changed that finding every pair anew is cheaper; APPLIED when the kept
// pairs were lost on the way.
Moves _apply_moves_kept(CDWorld* w) {
    CDObj* const* all = _items<CDObj*>(w->all);
    const uint32_t limit = w->n_filed / 4 + 16;
    w->work.size = 0;
    for (uint32_t i = 0; i < w->all.size; ++i) {
        CDObj* o = all[i];
        if (!o || o->state != OBJ_FILED)
            continue;
        bool moves = o->dirty || o->offset.x != 0.0f || o->offset.y != 0.0f;
        if (!moves && o->placed && _seen_as_is(o))
            continue;
        if (w->work.size >= limit)
            return Moves::NOT_APPLIED;
        _push(&w->work, o);
    }
    CDObj** work = _items<CDObj*>(w->work);
    const uint32_t n = w->work.size;
    std::sort(work, work + n, _before_in_walk);
    for (uint32_t i = 0; i < n; ++i) {
        CDObj* o = work[i];
        bool refile = false;
        if (o->dirty || o->offset.x != 0.0f || o->offset.y != 0.0f) {
            o->pos.x += o->offset.x;
            o->pos.y += o->offset.y;
            o->offset = Vector2{0.0f, 0.0f};
            Cell now = _obj_cell(w, o);
            refile = o->dirty || now.x != o->cell_x || now.y != o->cell_y;
            o->dirty = 0;
        }
        o->changed = refile ? REFILED : !o->placed || !_seen_as_is(o) ? CHANGED : SAME;
    }
    // Every changed object leaves its place first, and a re-filed one forgets
    // its pairs while it is still where they were found.
    for (uint32_t i = 0; i < n; ++i) {
        CDObj* o = work[i];
        if (o->changed == SAME || !o->placed)
            continue;
        WalkEntry* e = _entry_of(w, o);
        if (e && e->obj == o)
            e->obj = nullptr;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (work[i]->changed == REFILED) {
            if (work[i]->placed) {
                Block around;
                _block_around(w, work[i], &around);
                _forget_pairs_with(w, work[i], around, true);
            }
            _unlink(w, work[i]);
            list_push_back(&w->moved, &work[i]->link);
            w->stat_moved++;
        }
    while (!list_empty(&w->moved)) {
        CDObj* o = list_entry(list_pop_front(&w->moved), CDObj, link);
        _insert(w, o);
        // Around the ring of its cell's list: the other objects and the head.
        uint32_t count = 0;
        for (ListNode* c = o->link.next; c != &o->link; c = c->next)
            ++count;
        if (count > w->stat_max_per_cell)
            w->stat_max_per_cell = count;
    }
    uint32_t left = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (work[i]->changed != SAME)
            work[left++] = work[i];
    w->work.size = left;
    if (!w->pairs_kept) {
        for (uint32_t i = 0; i < left; ++i)
            work[i]->changed = SAME;
        return Moves::APPLIED;
    }
    return Moves::KEPT;
}

// The index in NEIGHBOURS of the opposite offset.
constexpr uint32_t OPPOSITE[9] = {0, 8, 7, 5, 6, 3, 4, 2, 1};

// One pass over the 3 x 3 cells around a changed object m: the objects
// before it forget their kept pairs with it (with `forget`) and gain the ones
// they have now (with `gain`); the pairs m comes first in are found anew, in
// the order they are reported, into w->fresh.
void _pairs_around(CDWorld* w, CDObj* m, const Block& around, bool forget, bool gain) {
    const uint32_t m_wanted = _wanted(w, m, m->pos);
    const Shape m_seen = _seen_shape(m, Shift{0.0f, 0.0f});
    const Shape m_now = _shape(m, m->pos);
    for (uint32_t j = 0; j < 9; ++j) {
        CellSlot* slot = around.slot[NEIGHBOURS[j][1] + 1][NEIGHBOURS[j][0] + 1];
        if (!slot)
            continue;
        const Shift s = around.shift[NEIGHBOURS[j][1] + 1][NEIGHBOURS[j][0] + 1];
        const bool m_looks = m_wanted >> j & 1u;
        const Vector2 m_at{m->pos.x - s.x, m->pos.y - s.y};
        // From an object y in this cell, m's cell is its neighbour jy.
        const uint32_t jy = OPPOSITE[j];
        for (ListNode* n = slot->objects.next; n != &slot->objects; n = n->next) {
            CDObj* y = list_entry(n, CDObj, link);
            if (m < y) {
                if (m_looks && (m->mask & y->mask)) {
                    w->stat_pair_tests++;
                    if (_touch_at(m, m_at, y))
                        _push(&w->fresh, KeptPair{y, _pair_order(j, y)});
                }
                continue;
            }
            if (y == m || y->changed || !y->placed || y->state != OBJ_FILED)
                continue;
            WalkEntry* e = nullptr;
            // Only a pair that was found can be kept: y as seen through this
            // cell copy, in m's frame.
            if (forget && (y->seen_mask & m->seen_mask) && _shapes_touch(_seen_shape(y, s), m_seen)) {
                e = _entry_of(w, y);
                if (e && e->obj == y) {
                    KeptPair* p = _items<KeptPair>(w->pairs) + e->pairs_at;
                    uint32_t left = 0;
                    for (uint32_t i = 0; i < e->pairs_count; ++i)
                        if (p[i].b != m)
                            p[left++] = p[i];
                    e->pairs_count = left;
                }
            }
            if (!gain || !(y->mask & m->mask) || !(_wanted(w, y, y->pos) >> jy & 1u))
                continue;
            const Shift sy = _neighbour_shift(w, y, jy);
            w->stat_pair_tests++;
            if (!_shapes_touch(_shape(y, Vector2{y->pos.x - sy.x, y->pos.y - sy.y}), m_now))
                continue;
            if (!e)
                e = _entry_of(w, y);
            if (e && e->obj == y)
                _push(&w->gained, GainedPair{static_cast<uint32_t>(e - _items<WalkEntry>(w->walk)),
                                             KeptPair{m, _pair_order(jy, m)}});
        }
    }
}

bool _gained_order(const GainedPair& p, const GainedPair& q) {
    return p.entry != q.entry ? p.entry < q.entry : p.pair.order < q.pair.order;
}

bool _placing_order(const Placing& p, const Placing& q) {
    return _before_in_walk(p.obj, q.obj);
}

// Brings the kept pairs up to date with the changed objects in w->work: the
// walk order and the pairs are rebuilt from the last ones, with the changed
// objects' pairs found anew.
void _update_kept_pairs(CDWorld* w) {
    // Objects of cells that moved to another slot take another place in the
    // walk; their pairs are found anew with the changed ones'.
    const Cell* moved_cells = _items<Cell>(w->relocated);
    for (uint32_t i = 0; i < w->relocated.size; ++i) {
        Shift s;
        CellSlot* slot = _lookup(w, moved_cells[i].x, moved_cells[i].y, &s);
        if (!slot)
            continue;
        for (ListNode* n = slot->objects.next; n != &slot->objects; n = n->next) {
            CDObj* o = list_entry(n, CDObj, link);
            if (o->changed || !o->placed)
                continue;
            WalkEntry* e = _entry_of(w, o);
            if (e && e->obj == o)
                e->obj = nullptr;
            o->changed = REPLACED;
            _push(&w->work, o);
        }
    }
    w->relocated.size = 0;

    CDObj** work = _items<CDObj*>(w->work);
    w->fresh.size = 0;
    w->gained.size = 0;
    w->placing.size = 0;
    for (uint32_t i = 0; i < w->work.size; ++i) {
        CDObj* m = work[i];
        Block around;
        _block_around(w, m, &around);
        const uint32_t at = w->fresh.size;
        _pairs_around(w, m, around, m->changed == CHANGED && m->placed, m->changed != REPLACED);
        _push(&w->placing, Placing{m, at, w->fresh.size - at});
        _note_seen(m);
        _warn_if_large(w, m);
    }
    GainedPair* gained = _items<GainedPair>(w->gained);
    std::sort(gained, gained + w->gained.size, _gained_order);
    Placing* placing = _items<Placing>(w->placing);
    std::sort(placing, placing + w->placing.size, _placing_order);

    // The new walk: the old one without the objects that left their place,
    // merged with those in their new places. The pairs of an entry that
    // gained none stay where they are; new and merged ones are appended.
    const WalkEntry* old_walk = _items<WalkEntry>(w->walk);
    uint32_t appended = w->fresh.size + w->gained.size;
    for (uint32_t g = 0; g < w->gained.size; ++g)
        if (g == 0 || gained[g].entry != gained[g - 1].entry)
            appended += old_walk[gained[g].entry].pairs_count;
    darray_reserve(&w->walk_next, w->walk.size + w->placing.size);
    darray_reserve(&w->pairs, w->pairs.size + appended);
    const KeptPair* fresh = _items<KeptPair>(w->fresh);
    KeptPair* pairs = _items<KeptPair>(w->pairs);
    WalkEntry* walk = _items<WalkEntry>(w->walk_next);
    uint32_t out = 0, at = w->pairs.size, live = 0, r = 0, g = 0;
    for (uint32_t i = 0; i < w->walk.size || r < w->placing.size;) {
        if (i < w->walk.size && !old_walk[i].obj) {
            ++i;
            continue;
        }
        bool take_placing;
        if (r == w->placing.size)
            take_placing = false;
        else if (i == w->walk.size)
            take_placing = true;
        else
            take_placing = !_entry_before(old_walk[i], placing[r].obj->slot, placing[r].obj->stamp);
        if (take_placing) {
            const Placing& p = placing[r++];
            std::copy(fresh + p.pairs_at, fresh + p.pairs_at + p.pairs_count, pairs + at);
            walk[out++] = WalkEntry{p.obj->stamp, p.obj->slot, at, p.pairs_count, p.obj};
            at += p.pairs_count;
            live += p.pairs_count;
            p.obj->walk_slot = p.obj->slot;
            p.obj->placed = 1;
            p.obj->changed = SAME;
            continue;
        }
        const WalkEntry& e = old_walk[i];
        while (g < w->gained.size && gained[g].entry < i)
            ++g;
        live += e.pairs_count;
        if (g == w->gained.size || gained[g].entry != i) {
            walk[out++] = e;
            ++i;
            continue;
        }
        const KeptPair* src = pairs + e.pairs_at;
        const uint32_t start = at;
        uint32_t p = 0;
        for (; g < w->gained.size && gained[g].entry == i; ++g) {
            while (p < e.pairs_count && src[p].order < gained[g].pair.order)
                pairs[at++] = src[p++];
            pairs[at++] = gained[g].pair;
            ++live;
        }
        while (p < e.pairs_count)
            pairs[at++] = src[p++];
        walk[out++] = WalkEntry{e.stamp, e.slot, start, at - start, e.obj};
        ++i;
    }
    w->walk_next.size = out;
    w->pairs.size = at;
    std::swap(w->walk, w->walk_next);
    // Closed up once most of the array is pairs no entry refers to.
    if (w->pairs.size <= 2 * live + 4096)
        return;
    darray_reserve(&w->pairs_next, live);
    KeptPair* packed = _items<KeptPair>(w->pairs_next);
    uint32_t n = 0;
    for (uint32_t i = 0; i < out; ++i) {
        std::copy(pairs + walk[i].pairs_at, pairs + walk[i].pairs_at + walk[i].pairs_count, packed + n);
        walk[i].pairs_at = n;
        n += walk[i].pairs_count;
    }
    w->pairs_next.size = n;
    std::swap(w->pairs, w->pairs_next);
}

// Reports the kept pairs in walk order. A callback that changes an object
// (coldet_obj_changed, or in a wrapping world writes the position it was
// handed) ends the kept pairs' use: the rest of the walk is then done as
// _pairs_anew would, from the pair after it.
void _report_kept_pairs(CDWorld* w, CDPairCallback callback) {
    if (!callback)
        return;
    _enter(w);
    const WalkEntry* walk = _items<WalkEntry>(w->walk);
    const KeptPair* kept = _items<KeptPair>(w->pairs);
    const bool wraps = w->wrap_x || w->wrap_y;
    bool clean = true;
    uint32_t i = 0;
    for (; i < w->walk.size && clean && !w->closing; ++i) {
        const WalkEntry& e = walk[i];
        if (e.pairs_count == 0)
            continue;
        CDObj* a = e.obj;
        const KeptPair* p = kept + e.pairs_at;
        for (uint32_t k = 0; k < e.pairs_count; ++k) {
            CDObj* b = p[k].b;
            // Objects removed by a callback are reported no more.
            if (w->removed) {
                if (a->state != OBJ_FILED)
                    break;
                if (b->state != OBJ_FILED)
                    continue;
            }
            const uint32_t changes = g_changes;
            if (wraps) {
                const Shift s = _neighbour_shift(w, a, _pair_cell(p[k]));
                const Vector2 shifted{a->seen_pos.x - s.x, a->seen_pos.y - s.y};
                a->pos = shifted;
                callback(a, b);
                if (w->closing)
                    break;
                if (g_changes == changes && a->pos.x == shifted.x && a->pos.y == shifted.y) {
                    a->pos = a->seen_pos;
                    continue;
                }
            } else {
                callback(a, b);
                if (w->closing)
                    break;
                if (g_changes == changes)
                    continue;
            }
            // Go on from here as the full walk would.
            clean = false;
            w->pairs_kept = 0;
            const Vector2 home = a->seen_pos;
            Neighbour cell = _neighbour(w, a, _pair_cell(p[k]));
            if (_obj_to_cell(w, a, cell, b->link.next, home, callback, false, 0, &clean) && a->state == OBJ_FILED)
                _walk_obj(w, a, _wanted(w, a, home), _pair_cell(p[k]) + 1, nullptr, a->pos, nullptr, nullptr,
                          callback, false, &clean);
            break;
        }
    }
    for (; i < w->walk.size && !w->closing; ++i) {
        CDObj* a = walk[i].obj;
        if (a->state == OBJ_FILED)
            _walk_obj(w, a, _wanted(w, a, a->pos), 0, nullptr, a->pos, nullptr, nullptr, callback, false, &clean);
    }
    _leave(w);
}

}  // namespace

extern "C" void coldet_process(CDWorld* w, CDPairCallback callback) {
    if (!_usable(w))
        return;
    if (w->busy) {
        LOG_WARNING("coldet_process called from a callback of the same world, ignored");
        return;
    }
    w->stat_pair_tests = 0;
    w->stat_moved = 0;
    Moves moves = w->pairs_kept ? _apply_moves_kept(w) : Moves::NOT_APPLIED;
    if (moves == Moves::NOT_APPLIED)
        _apply_moves(w);
    if (moves == Moves::KEPT) {
        _update_kept_pairs(w);
        _report_kept_pairs(w, callback);
    } else {
        _pairs_anew(w, callback);
    }
}
