#define MEM_FILE "src\\coldet"

#include "coldet.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "memory.h"
#include "utils.h"

namespace {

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
// Longest segment walk, in grid lines crossed.
constexpr uint32_t CAST_MAX_STEPS = 1u << 22;
// A query over more cells than this is served from the table when the table
// is the shorter walk.
constexpr double CELL_WALK_LIMIT = 4194304.0;

// Removed objects stay linked (in their cell, or on the waiting list) until
// the outermost world call returns.
enum : uint8_t { OBJ_FILED = 0, OBJ_WAITING = 1, OBJ_REMOVED = 2, OBJ_REMOVED_WAITING = 3 };

struct Shift {
    float x, y;
};

struct Cell {
    int32_t x, y;
};

/* ---- Cells ---- */

int32_t _axis_cell(float v, float cell_size) {
    float q = v / cell_size;
    if (!(q > -CELL_LIMIT))
        q = -CELL_LIMIT;
    if (q > CELL_LIMIT)
        q = CELL_LIMIT;
    return static_cast<int32_t>(std::floor(q));
}

Cell _pt_cell(const CDWorld* w, Vector2 p) {
    return Cell{_axis_cell(p.x, w->cell_size), _axis_cell(p.y, w->cell_size)};
}

int32_t _floor_div(int32_t a, int32_t n) {
    int32_t q = a / n;
    return (a % n != 0 && a < 0) ? q - 1 : q;
}

// Brings a cell into the base period; *shift is how far the cell lies from
// its base copy.
Cell _wrap_cell(const CDWorld* w, Cell c, Shift* shift) {
    Shift s{0.0f, 0.0f};
    if (w->wrap_x) {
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

uint32_t _hash(int32_t x, int32_t y, uint32_t k) {
    uint32_t h = _mix(static_cast<uint32_t>(x) * 422378729u + 1178803047u);
    h = _mix(h + static_cast<uint32_t>(y) * 2002318489u);
    return _mix(h + k * 615241643u);
}

CellSlot* _candidate(const CDWorld* w, int32_t x, int32_t y, uint32_t k) {
    return &w->table[_hash(x, y, k) % w->table_size];
}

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
    }
    return t;
}

// Moves a cell with its object list into a free slot; the old slot is left
// free and forgets the cell.
void _move_slot(CellSlot* from, CellSlot* to) {
    to->x = from->x;
    to->y = from->y;
    to->objects = from->objects;
    to->objects.next->prev = &to->objects;
    to->objects.prev->next = &to->objects;
    list_init(&from->objects);
    from->x = NO_CELL;
    from->y = NO_CELL;
}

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
    _move_slot(slot, alt);
    return true;
}

void _grow(CDWorld* w);

// Places an old table's cell into the current table while growing.
void _refile_cell(CDWorld* w, CellSlot* src) {
    for (;;) {
        CellSlot* c0 = _candidate(w, src->x, src->y, 0);
        CellSlot* c1 = _candidate(w, src->x, src->y, 1);
        if (_free(c0)) {
            _move_slot(src, c0);
            return;
        }
        if (_free(c1)) {
            _move_slot(src, c1);
            return;
        }
        if (c0 != c1 && _cell_move(w, c0, c1, 0)) {
            _move_slot(src, c0);
            return;
        }
        LOG_WARNING("_coldet_hashmap_insert_cell triggered table resize!");
        _grow(w);
    }
}

void _grow(CDWorld* w) {
    if (w->prime_index + 1 >= N_PRIMES)
        LOG_ERROR("Coldet cell table overflow");
    CellSlot* old = w->table;
    uint32_t old_size = w->table_size;
    w->prime_index++;
    w->table_size = PRIMES[w->prime_index];
    w->table = _new_table(w->table_size);
    for (uint32_t i = 0; i < old_size; ++i)
        if (!_free(&old[i]))
            _refile_cell(w, &old[i]);
    mem_free(old);
}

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
    list_push_back(&s->objects, &o->link);
    if (claim) {
        w->occupied++;
        _resize(w, false);
    }
}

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
    if (next->next == next && next->prev == next)
        w->occupied--;
}

// The slot holding a cell (wrapped first), or null when the cell is empty.
CellSlot* _lookup(const CDWorld* w, int32_t x, int32_t y, Shift* shift) {
    Cell c = _wrap_cell(w, Cell{x, y}, shift);
    CellSlot* s = _candidate(w, c.x, c.y, 0);
    if (!_holds(s, c.x, c.y)) {
        s = _candidate(w, c.x, c.y, 1);
        if (!_holds(s, c.x, c.y))
            return nullptr;
    }
    return _free(s) ? nullptr : s;
}

/* ---- Calls that call back ---- */

bool _usable(const CDWorld* w) {
    return w->table != nullptr && !w->closing;
}

void _close_now(CDWorld* w) {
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
        if (o->state == OBJ_REMOVED_WAITING)
            list_remove(&o->link);
        else
            _unlink(w, o);
        mempool_free(&w->objects, o);
    }
    while (!list_empty(&w->waiting))
        _insert(w, list_entry(list_pop_front(&w->waiting), CDObj, link));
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
        list_push_back(&w->waiting, &o->link);
    } else {
        _insert(w, o);
    }
    return o;
}

/* ---- Walking a range of cells ---- */

// A range of cell copies to search. On a wrapping axis a range that would
// meet some cell twice is "wide": it becomes the base period, so each cell is
// visited once, and its objects are tested at the copies nearest to the
// searched area instead. No object is reported twice.
struct Range {
    int32_t xa, ya, xb, yb;
    bool wide_x, wide_y;
};

Range _range(const CDWorld* w, int32_t xa, int32_t ya, int32_t xb, int32_t yb) {
    Range r{xa, ya, xb, yb, false, false};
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

bool _circle_touches(const CDObj* o, Shift s, Vector2 c, float r) {
    if (o->type == CDOBJ_CIRCLE) {
        float dx = o->pos.x + s.x - c.x, dy = o->pos.y + s.y - c.y;
        float rr = r + o->size;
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

bool _objects_touch(const CDObj* a, const CDObj* b) {
    if (a->type == CDOBJ_CIRCLE && b->type == CDOBJ_CIRCLE) {
        float dx = a->pos.x - b->pos.x, dy = a->pos.y - b->pos.y;
        float rr = a->size + b->size;
        return rr * rr >= dx * dx + dy * dy;
    }
    const Shift none{0.0f, 0.0f};
    if (a->type == CDOBJ_CIRCLE) {
        RectF rb = _obj_rect(b, none);
        return _rect_touches(a, none, &rb);
    }
    RectF ra = _obj_rect(a, none);
    return _rect_touches(b, none, &ra);
}

/* ---- Segment cast ---- */

struct CastState {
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
        if (p.x == cs->end.x && p.y == cs->end.y)
            continue;
        float dx = p.x - cs->start.x, dy = p.y - cs->start.y;
        float d2 = dx * dx + dy * dy;
        if (d2 < cs->best_d2) {
            cs->best_d2 = d2;
            cs->best = o;
            cs->hit = p;
        }
    }
}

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
    mempool_init(&w->objects, sizeof(CDObj));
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
    w->table_size = PRIMES[0];
    w->table = _new_table(w->table_size);
    return true;
}

extern "C" bool coldet_init(CDWorld* w, float cell_size) {
    return coldet_init_ex(w, cell_size, 0.0f, 0.0f, false, false);
}

extern "C" void coldet_close(CDWorld* w) {
    if (!w->table)
        return;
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
    _unlink(w, o);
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
    if (last != &w->waiting)
        for (ListNode* n = w->waiting.next; !w->closing; n = n->next) {
            if (list_entry(n, CDObj, link)->state == OBJ_WAITING)
                callback(list_entry(n, CDObj, link));
            if (n == last)
                break;
        }
    _leave(w);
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
    const Range range = _range(w, lo.x - 1, lo.y - 1, hi.x, hi.y);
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
    const RectF r = *rect;
    const Vector2 centre = rectf_center(&r);
    Cell lo = _pt_cell(w, Vector2{r.left, r.top});
    Cell hi = _pt_cell(w, Vector2{r.right, r.bottom});
    const Range range = _range(w, lo.x - 1, lo.y - 1, hi.x, hi.y);
    const bool plain = !range.wide_x && !range.wide_y;
    uint32_t count = 0;
    _enter(w);
    _visit_range(w, range, [&](CellSlot* slot, int32_t x, int32_t y, Shift s) {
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

    float tdx = cs * sqrtf(1.0f + (d.y / d.x) * (d.y / d.x));
    float tdy = cs * sqrtf(1.0f + (d.x / d.y) * (d.x / d.y));
    int32_t sx = d.x >= 0.0f ? 1 : -1;
    int32_t sy = d.y >= 0.0f ? 1 : -1;
    float distx = sx > 0 ? std::fabs((cx + 1) * cs - start.x) : std::fabs(start.x - cx * cs);
    float disty = sy > 0 ? std::fabs((cy + 1) * cs - start.y) : std::fabs(start.y - cy * cs);
    float tmx = _first_line_steps(distx, tdx, cs, d.x);
    float tmy = _first_line_steps(disty, tdy, cs, d.y);

    CastState st{start, end, mask, FLT_MAX, nullptr, Vector2{0.0f, 0.0f}};
    _cell_cast(w, cx - 1, cy - 1, &st);
    _cell_cast(w, cx, cy - 1, &st);
    _cell_cast(w, cx - 1, cy, &st);
    _cell_cast(w, cx, cy, &st);

    Vector2 p = start;
    for (uint32_t step = 0; !st.best && step < CAST_MAX_STEPS; ++step) {
        if (tmx < tmy) {
            float nx = sx > 0 ? (cx + 1) * cs : cx * cs;
            p.y += (nx - p.x) * (d.y / d.x);
            p.x = nx;
            tmx += tdx;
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
            if (!w->wrap_y && (sy > 0 ? cy - 1 > w->max_cy : cy < w->min_cy))
                break;
        }
    }
    if (!st.best)
        return nullptr;
    if (hit)
        *hit = st.hit;
    return st.best;
}

/* ---- Processing ---- */

namespace {

struct Neighbour {
    CellSlot* slot;
    Shift shift;
};

// Tests A against every object of a cell; false when the world was closed
// by the callback.
bool _obj_to_cell(CDWorld* w, CDObj* a, const Neighbour& cell, CDPairCallback callback) {
    if (!cell.slot)
        return true;
    const Vector2 home = a->pos;
    const Vector2 shifted{home.x - cell.shift.x, home.y - cell.shift.y};
    a->pos = shifted;
    for (ListNode* n = cell.slot->objects.next; n != &cell.slot->objects; n = n->next) {
        CDObj* b = list_entry(n, CDObj, link);
        if (!(a < b) || !(a->mask & b->mask) || b->state != OBJ_FILED)
            continue;
        w->stat_pair_tests++;
        if (!_objects_touch(a, b) || !callback)
            continue;
        callback(a, b);
        if (w->closing)
            return false;
        if (a->state != OBJ_FILED)
            break;
    }
    // A position the callback wrote stays; otherwise A goes home.
    if (a->pos.x == shifted.x && a->pos.y == shifted.y)
        a->pos = home;
    return true;
}

void _apply_moves(CDWorld* w) {
    for (uint32_t i = 0; i < w->table_size; ++i) {
        CellSlot* slot = &w->table[i];
        uint32_t count = 0;
        ListNode* n = slot->objects.next;
        while (n != &slot->objects) {
            CDObj* o = list_entry(n, CDObj, link);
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
    _apply_moves(w);

    const float cs = w->cell_size;
    // The neighbours k0 to k7, in the order their pairs are reported.
    static const int32_t OFFSETS[8][2] = {{-1, -1}, {0, -1}, {-1, 0}, {1, -1},
                                          {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    _enter(w);
    for (uint32_t i = 0; i < w->table_size && !w->closing; ++i) {
        CellSlot* slot = &w->table[i];
        if (_free(slot))
            continue;
        const int32_t x = slot->x, y = slot->y;
        const Neighbour own{slot, Shift{0.0f, 0.0f}};
        // Neighbours are looked up the first time one of the cell's objects needs them.
        Neighbour k[8];
        bool looked_up[8] = {};
        for (ListNode* n = slot->objects.next; n != &slot->objects && !w->closing; n = n->next) {
            CDObj* a = list_entry(n, CDObj, link);
            if (a->state != OBJ_FILED)
                continue;
            if (!a->warned && _larger_than_cell(w, a)) {
                a->warned = 1;
                LOG_WARNING("coldet_process: object at (%g, %g) is larger than a cell (%g), "
                            "some of its pairs may be missed",
                            a->pos.x, a->pos.y, cs);
            }
            float ix = a->pos.x - x * cs, iy = a->pos.y - y * cs;
            bool right = ix + a->size >= cs;
            bool down = iy + (a->type == CDOBJ_CIRCLE ? a->size : a->height) >= cs;
            const bool wanted[8] = {true, true, true, right, right, down, down, right && down};
            if (!_obj_to_cell(w, a, own, callback))
                break;
            for (int j = 0; j < 8 && a->state == OBJ_FILED; ++j) {
                if (!wanted[j])
                    continue;
                if (!looked_up[j]) {
                    k[j].slot = _lookup(w, x + OFFSETS[j][0], y + OFFSETS[j][1], &k[j].shift);
                    looked_up[j] = true;
                }
                if (!_obj_to_cell(w, a, k[j], callback))
                    break;
            }
        }
    }
    _leave(w);
}
