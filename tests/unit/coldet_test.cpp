#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "coldet.h"
#include "memory.h"
#include "test_files.h"
#include "utils.h"

namespace {

using Pair = std::pair<CDObj*, CDObj*>;

// Callbacks are plain function pointers: they report through these.
std::vector<CDObj*> g_found;
std::vector<Pair> g_pairs;
// Empty unless a test sets them. They may capture locals of the test, so they have to be cleared
// before those go out of scope.
std::function<void(CDObj*)> g_on_found;
std::function<void(CDObj*, CDObj*)> g_on_pair;

// Records the object before the hook runs, so the count stays right even if the hook removes the
// object or closes the world.
void collect(CDObj* o) {
    g_found.push_back(o);
    if (g_on_found)
        g_on_found(o);
}

void collect_pair(CDObj* a, CDObj* b) {
    g_pairs.push_back({a, b});
    if (g_on_pair)
        g_on_pair(a, b);
}

// The grid may report a pair in either order; sorting by address makes (a, b) and (b, a) equal in
// a set.
Pair ordered(CDObj* a, CDObj* b) {
    return a < b ? Pair{a, b} : Pair{b, a};
}

// Clears on entry and again on exit, so that neither old results nor a hook pointing at dead
// locals can reach the next test.
struct Reset {
    Reset() { clear(); }
    ~Reset() { clear(); }
    static void clear() {
        g_found.clear();
        g_pairs.clear();
        g_on_found = nullptr;
        g_on_pair = nullptr;
    }
};

// Checks two things on the way: the returned count equals the number of callbacks, and the set is
// as large as the list, which a duplicate would make smaller. The default mask matches any object
// whose mask is not 0.
std::set<CDObj*> query_circle(CDWorld* w, Vector2 c, float r, uint32_t mask = ~0u) {
    g_found.clear();
    uint32_t n = coldet_query_circle(w, c, r, mask, collect);
    EXPECT_EQ(n, g_found.size());
    std::set<CDObj*> s(g_found.begin(), g_found.end());
    EXPECT_EQ(s.size(), g_found.size()) << "an object was reported twice";
    return s;
}

std::set<CDObj*> query_aabb(CDWorld* w, RectF r, uint32_t mask = ~0u) {
    g_found.clear();
    uint32_t n = coldet_query_aabb(w, &r, mask, collect);
    EXPECT_EQ(n, g_found.size());
    std::set<CDObj*> s(g_found.begin(), g_found.end());
    EXPECT_EQ(s.size(), g_found.size()) << "an object was reported twice";
    return s;
}

// Pairs are put in order before they enter the set, so a pair reported once each way also counts
// as a duplicate.
std::set<Pair> process(CDWorld* w) {
    g_pairs.clear();
    coldet_process(w, collect_pair);
    std::set<Pair> s;
    for (const Pair& p : g_pairs)
        s.insert(ordered(p.first, p.second));
    EXPECT_EQ(s.size(), g_pairs.size()) << "a pair was reported twice";
    return s;
}

// The slot that holds an object, found by walking the table.
const CellSlot* slot_of(const CDWorld* w, const CDObj* o) {
    for (uint32_t i = 0; i < w->table_size; ++i)
        for (const ListNode* n = w->table[i].objects.next; n != &w->table[i].objects; n = n->next)
            if (list_entry(n, CDObj, link) == o)
                return &w->table[i];
    return nullptr;
}

RectF box(float x, float y, float w, float h) {
    return RectF{x, y, x + w, y + h};
}

// A small world drawn by hand, cell size 10:
//   A, B: circles touching exactly (masks 1 and 3); C, F: a box and a circle
//   overlapping (mask 2); D: a circle at negative coordinates; E: a box left
//   of the origin with mask 4.
struct Scene {
    CDWorld w;
    std::map<std::string, CDObj*> obj;
    // Constructors cannot use ASSERT, which returns from the function, so a failed init is only
    // recorded here.
    Scene() {
        EXPECT_TRUE(coldet_init(&w, 10.0f));
        obj["A"] = coldet_new_circle(&w, Vector2{15, 15}, 3, 1, nullptr);
        obj["B"] = coldet_new_circle(&w, Vector2{21, 15}, 3, 3, nullptr);
        RectF c = box(30, 30, 8, 6);
        obj["C"] = coldet_new_aabb(&w, &c, 2, nullptr);
        obj["D"] = coldet_new_circle(&w, Vector2{-5, -5}, 2, 1, nullptr);
        RectF e = box(-12, 40, 8, 4);
        obj["E"] = coldet_new_aabb(&w, &e, 4, nullptr);
        // C ends at y = 36 and F's centre is at 37, so the distance of 1 is within F's radius of
        // 2.
        obj["F"] = coldet_new_circle(&w, Vector2{37, 37}, 2, 2, nullptr);
    }
    ~Scene() { coldet_close(&w); }
    std::set<CDObj*> named(const std::string& names) {
        std::set<CDObj*> s;
        for (char c : names)
            s.insert(obj.at(std::string(1, c)));
        return s;
    }
    // Answers "?" for an object outside the scene and also for null, so a missed cast shows up as
    // a wrong name.
    std::string name_of(const CDObj* o) {
        for (auto& [n, p] : obj)
            if (p == o)
                return n;
        return "?";
    }
};

}  // namespace

TEST(Coldet, NewWorldFilesCellZeroInItsFirstCandidateSlot) {
    CDWorld w;
    ASSERT_TRUE(coldet_init(&w, 10.0f));
    EXPECT_EQ(w.table_size, 61u);
    // A slot that no cell has claimed holds the largest int32 as its x.
    EXPECT_EQ(w.table[0].x, 2147483647);
    // The bounding box starts at (4, 4), which is cell (0, 0). In an empty table the first
    // candidate slot is free: 2442651500 % 61 = 13.
    CDObj* o = coldet_new_circle(&w, Vector2{5, 5}, 1, 1, nullptr);
    // _hash(0, 0, 0) = 2442651500 and _hash(0, 0, 1) = 3856263717: slots 13 and 60.
    EXPECT_EQ(slot_of(&w, o), &w.table[13]);
    EXPECT_EQ(w.occupied, 1u);
    coldet_close(&w);
}

TEST(Coldet, ObjectsAreFiledByTheTopLeftOfTheirBoundingBox) {
    struct Case {
        bool circle;
        Vector2 pos;
        float size;
        int32_t cx, cy;
    };
    const Case cases[] = {
        {true, {-1, -1}, 1, -1, -1},    // top-left (-2, -2)
        {false, {-10, 0}, 2, -1, 0},    // -cell_size starts cell -1
        {false, {-20, -30}, 2, -2, -3}, // exact negative multiples
        {false, {-10.5f, 0}, 2, -2, 0},
        {false, {0, 0}, 2, 0, 0},
        {true, {10, 25}, 0.5f, 0, 2},   // top-left x 9.5
        {false, {-0.5f, 19.9f}, 1, -1, 1},
    };
    for (const Case& c : cases) {
        CDWorld w;
        ASSERT_TRUE(coldet_init(&w, 10.0f));
        RectF r = box(c.pos.x, c.pos.y, c.size, c.size);
        CDObj* o = c.circle ? coldet_new_circle(&w, c.pos, c.size, 1, nullptr)
                            : coldet_new_aabb(&w, &r, 1, nullptr);
        const CellSlot* s = slot_of(&w, o);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->x, c.cx) << c.pos.x << "," << c.pos.y;
        EXPECT_EQ(s->y, c.cy) << c.pos.x << "," << c.pos.y;
        coldet_close(&w);
    }
}

TEST(Coldet, InitAdjustsTheCellToThePeriodAndRefusesBadSizes) {
    struct Case {
        float cell, width, height;
        bool wrap_x, wrap_y;
        bool ok;
        float cell_after;
    };
    // NaN makes every ordered comparison false, so a size check written as "cell <= 0" would let
    // it through; the NaN rows cover that.
    const float inf = INFINITY, nan = NAN;
    // A period that is no whole number of cells widens the cell, by dividing the period by one
    // less than the whole cells that fit. For 25 and 10 that is 2 - 1 = 1 cell, and a wrapping
    // axis needs two, so the world is refused.
    const Case cases[] = {
        {30, 100, 0, true, false, true, 50},    // 3.33 cells: 100 / (3 - 1)
        {25, 100, 0, true, false, true, 25},    // whole number of cells
        {10, 20, 0, true, false, true, 10},     // two cells: the least
        {10, 0, 50, false, true, true, 10},
        {30, 100, 150, true, true, true, 50},   // x gives 50, then y is 3 whole cells
        {30, 100, 70, true, true, false, 0},    // x gives 50, then y is 1.4 cells
        {10, 10, 0, true, false, false, 0},     // one cell
        {10, 25, 0, true, false, false, 0},     // 2.5 cells: would become one cell
        {10, 0, 15, false, true, false, 0},
        {10, -100, 0, true, false, false, 0},
        {10, inf, 0, true, false, false, 0},
        {10, nan, 0, true, false, false, 0},
        {0, 0, 0, false, false, false, 0},
        {-5, 0, 0, false, false, false, 0},
        {nan, 0, 0, false, false, false, 0},
        {inf, 0, 0, false, false, false, 0},
        {10, 100, 0, false, false, true, 10},   // width without wrapping is ignored
    };
    for (const Case& c : cases) {
        CDWorld w;
        bool ok = coldet_init_ex(&w, c.cell, c.width, c.height, c.wrap_x, c.wrap_y);
        SCOPED_TRACE(testing::Message() << c.cell << " " << c.width << " " << c.height);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_FLOAT_EQ(w.cell_size, c.cell_after);
        }
        if (!ok) {
            // A refused world is closed: everything is harmless and finds nothing.
            EXPECT_EQ(coldet_new_circle(&w, Vector2{1, 1}, 1, 1, nullptr), nullptr);
            EXPECT_EQ(coldet_query_circle(&w, Vector2{1, 1}, 5, ~0u, nullptr), 0u);
            coldet_process(&w, nullptr);
        }
        // Closed twice on purpose, for accepted and refused worlds alike: the second close must do
        // nothing.
        coldet_close(&w);
        coldet_close(&w);
    }
}

TEST(Coldet, QueriesOnAHandDrawnWorld) {
    Reset reset;
    Scene s;
    struct Case {
        const char* what;
        bool circle;
        Vector2 c;
        float r;
        RectF rect;
        uint32_t mask;
        const char* expected;
    };
    // Contact counts as a hit. The point (18, 15) lies 3 from A's centre at 15 and 3 from B's at
    // 21, so even a radius of 0 finds both. The box from 0 to 100 leaves out D and E, which lie
    // wholly left of the origin.
    const Case cases[] = {
        {"small circle on A", true, {15, 15}, 0.5f, {}, ~0u, "A"},
        {"point touching A and B", true, {18, 15}, 0, {}, ~0u, "AB"},
        {"same point, mask 2", true, {18, 15}, 0, {}, 2, "B"},
        {"negative cells", true, {-5, -5}, 1, {}, ~0u, "D"},
        {"big circle takes whole cells", true, {0, 0}, 100, {}, ~0u, "ABCDEF"},
        {"big circle, mask 4", true, {0, 0}, 100, {}, 4, "E"},
        {"nothing there", true, {60, 60}, 5, {}, ~0u, ""},
        {"mask 0 finds nothing", true, {15, 15}, 50, {}, 0, ""},
        {"box left of the origin", false, {}, 0, {-20, -20, 0, 0}, ~0u, "D"},
        {"box on C's corner", false, {}, 0, {29, 29, 30, 30}, ~0u, "C"},
        {"box with inner cells", false, {}, 0, {0, 0, 100, 100}, ~0u, "ABCF"},
        {"point box on E's corner", false, {}, 0, {-12, 44, -12, 44}, ~0u, "E"},
        {"box between A and C", false, {}, 0, {25, 19, 29, 29}, ~0u, ""},
    };
    for (const Case& c : cases) {
        std::set<CDObj*> got = c.circle ? query_circle(&s.w, c.c, c.r, c.mask)
                                        : query_aabb(&s.w, c.rect, c.mask);
        std::string names;
        for (CDObj* o : got)
            names += s.name_of(o);
        // The set is ordered by address, which changes from run to run, so the names are sorted
        // before comparing.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected) << c.what;
    }
    // Without a callback only the count comes back.
    EXPECT_EQ(coldet_query_circle(&s.w, Vector2{18, 15}, 0, ~0u, nullptr), 2u);
}

// Objects reach a query's callback cell by cell, row by row from the top
// left, and in the order they were filed within a cell.
TEST(Coldet, QueriesReportInCellOrderThenListOrder) {
    Reset reset;
    CDWorld w;
    ASSERT_TRUE(coldet_init(&w, 10.0f));
    struct Placed {
        char name;
        Vector2 pos;
    };
    // Filed in this order; Q and P share a cell, and S, R and W another.
    const Placed placed[] = {{'S', {-3, -3}}, {'Q', {42, 5}},  {'T', {5, 42}},  {'P', {45, 5}},
                             {'U', {-25, 30}}, {'R', {-5, -5}}, {'V', {30, -25}}, {'W', {0, 0}}};
    std::map<CDObj*, char> name;
    for (const Placed& p : placed)
        name[coldet_new_circle(&w, p.pos, 1, 1, nullptr)] = p.name;
    struct Case {
        const char* what;
        bool circle;
        Vector2 c;
        float r;
        RectF rect;
        const char* expected;
    };
    const Case cases[] = {
        // 14 x 14 cells: walked cell by cell, however the table is laid out.
        {"circle of radius 60 with cell size 10", true, {0, 0}, 60, {}, "VSRWQPUT"},
        {"small circle over two cells", true, {-4, -4}, 3, {}, "SR"},
        {"box over the whole scene", false, {}, 0, {-40, -40, 50, 50}, "VSRWQPUT"},
        {"box of one row", false, {}, 0, {-10, -10, 50, 10}, "SRWQP"},
    };
    for (const Case& c : cases) {
        g_found.clear();
        if (c.circle)
            coldet_query_circle(&w, c.c, c.r, ~0u, collect);
        else
            coldet_query_aabb(&w, &c.rect, ~0u, collect);
        std::string got;
        for (CDObj* o : g_found)
            got += name[o];
        EXPECT_EQ(got, c.expected) << c.what;
    }
    coldet_close(&w);
}

// A coordinate that is an exact negative multiple of the cell size lies on
// the left (top) edge of its cell, so the box touching it there is paired and
// a query on that edge finds it.
TEST(Coldet, ExactNegativeMultiplesOfTheCellSizeLieInTheirOwnCell) {
    Reset reset;
    struct Case {
        const char* what;
        RectF a, b, edge;
    };
    const Case cases[] = {
        {"x = -32", box(-32, 0, 32, 8), box(0, 0, 8, 8), box(0, 2, 0, 2)},
        {"y = -32", box(5, -32, 8, 32), box(5, 0, 8, 8), box(8, 0, 0, 0)},
        {"x = -32 and y = -32", box(-32, -32, 32, 32), box(0, 0, 8, 8), box(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDWorld w;
        ASSERT_TRUE(coldet_init(&w, 32.0f));
        CDObj* a = coldet_new_aabb(&w, &c.a, 1, nullptr);
        CDObj* b = coldet_new_aabb(&w, &c.b, 1, nullptr);
        EXPECT_EQ(process(&w), std::set<Pair>{ordered(a, b)});
        EXPECT_EQ(query_aabb(&w, c.edge), (std::set<CDObj*>{a, b}));
        Vector2 corner{c.edge.left, c.edge.top};
        EXPECT_EQ(query_circle(&w, corner, 0), (std::set<CDObj*>{a, b}));
        coldet_close(&w);
    }
}

TEST(Coldet, SegmentCastsOnAHandDrawnWorld) {
    Scene s;
    struct Case {
        Vector2 from, to;
        uint32_t mask;
        const char* hit;  // "" for none
        Vector2 at;
    };
    // The diagonal from the origin runs through A's centre and meets the circle one radius before
    // it, 3 / sqrt(2) back on each axis: about 12.88.
    const float d = 15.0f - 3.0f / std::sqrt(2.0f);
    // The expected object is the first one along the cast that shares a mask bit. Mask 2 skips A
    // and meets B at 21 - 3 = 18, and the reverse cast meets B at 21 + 3 = 24. At x = 34 the cast
    // misses F, which reaches left only to 37 - 2 = 35.
    const Case cases[] = {
        {{0, 15}, {40, 15}, ~0u, "A", {12, 15}},
        {{0, 15}, {40, 15}, 2, "B", {18, 15}},
        {{40, 15}, {0, 15}, ~0u, "B", {24, 15}},
        {{15, 15}, {15, 40}, ~0u, "A", {15, 15}},  // starts inside A
        {{34, 0}, {34, 50}, ~0u, "C", {34, 30}},
        {{34, 50}, {34, 0}, ~0u, "C", {34, 36}},   // passes beside F
        {{-5, 20}, {-5, -20}, ~0u, "D", {-5, -3}},
        {{0, 0}, {50, 50}, ~0u, "A", {d, d}},
        {{0, 0}, {5, 0}, ~0u, "", {}},
        {{0, 15}, {11, 15}, ~0u, "", {}},           // stops short of A
        {{0, 15}, {40, 15}, 4, "", {}},
        {{3, 3}, {3, 3}, ~0u, "", {}},              // no length
        {{0, 15}, {NAN, 15}, ~0u, "", {}},
        {{-1e30f, 15}, {1e30f, 15}, ~0u, "", {}},   // its length overflows a float
        {{0, 15}, {1e9f, 15}, ~0u, "A", {12, 15}},
    };
    for (const Case& c : cases) {
        // Starts with a value that no case expects, so the test can tell whether a miss left the
        // output alone.
        Vector2 hit{-7, -7};
        CDObj* o = coldet_cast_segment(&s.w, c.from, c.to, c.mask, &hit);
        SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y << " -> " << c.to.x << ","
                                        << c.to.y);
        if (!*c.hit) {
            EXPECT_EQ(o, nullptr);
            EXPECT_EQ(hit.x, -7.0f);  // untouched
            continue;
        }
        EXPECT_EQ(s.name_of(o), c.hit);
        EXPECT_NEAR(hit.x, c.at.x, 1e-4f);
        EXPECT_NEAR(hit.y, c.at.y, 1e-4f);
    }
}

TEST(Coldet, ProcessReportsEachOverlappingPairOnceAndHonoursMasks) {
    Reset reset;
    Scene s;
    EXPECT_EQ(process(&s.w), (std::set<Pair>{ordered(s.obj["A"], s.obj["B"]),
                                              ordered(s.obj["C"], s.obj["F"])}));
    // Touching exactly counts; masks that share no bit never pair.
    s.obj["B"]->mask = 2;
    EXPECT_EQ(process(&s.w), (std::set<Pair>{ordered(s.obj["C"], s.obj["F"])}));
    EXPECT_EQ(s.w.stat_moved, 0u);
    EXPECT_GE(s.w.stat_max_per_cell, 1u);
    // Nothing changed since: the kept pairs stand, nothing is tested again.
    EXPECT_EQ(process(&s.w), (std::set<Pair>{ordered(s.obj["C"], s.obj["F"])}));
    EXPECT_EQ(s.w.stat_pair_tests, 0u);
}

TEST(Coldet, PendingMovesReachTheGridAtProcess) {
    Reset reset;
    CDWorld w;
    ASSERT_TRUE(coldet_init(&w, 10.0f));
    CDObj* a = coldet_new_circle(&w, Vector2{5, 5}, 1, 1, nullptr);
    CDObj* b = coldet_new_circle(&w, Vector2{45, 5}, 1, 1, nullptr);

    // Until processed, a moved object is found through its old cell at its new place.
    a->offset = Vector2{20, 0};
    // The object is still filed in its old cell and tested at its old position, since the offset
    // is only a request until the next process.
    EXPECT_EQ(query_circle(&w, Vector2{25, 5}, 1).size(), 0u);
    process(&w);
    // Process adds the offset to the position and then clears it, so the same move is not applied
    // again.
    EXPECT_EQ(a->offset.x, 0.0f);
    EXPECT_EQ(a->pos.x, 25.0f);
    EXPECT_EQ(w.stat_moved, 1u);
    EXPECT_EQ(query_circle(&w, Vector2{25, 5}, 1), std::set<CDObj*>{a});

    // A position written without `dirty` is not re-filed...
    b->pos = Vector2{85, 85};
    // The object is now filed under a cell that no longer fits its position, and the query below
    // misses it.
    process(&w);
    EXPECT_EQ(w.stat_moved, 0u);
    EXPECT_EQ(query_circle(&w, Vector2{85, 85}, 1).size(), 0u);
    // ...until it is marked.
    b->dirty = 1;
    process(&w);
    EXPECT_EQ(w.stat_moved, 1u);
    EXPECT_EQ(b->dirty, 0);
    EXPECT_EQ(query_circle(&w, Vector2{85, 85}, 1), std::set<CDObj*>{b});

    // A move inside its cell re-files nothing; growing a radius with dirty does.
    a->offset = Vector2{1, 1};
    // The top-left corner goes from (24, 4) to (25, 5), which is still cell (2, 0).
    process(&w);
    EXPECT_EQ(w.stat_moved, 0u);
    a->size = 4;
    a->dirty = 1;
    // The corner moves to 26 - 4 = 22, which is again cell 2. The object still counts as moved,
    // because dirty asks for filing whatever the cell.
    process(&w);
    EXPECT_EQ(w.stat_moved, 1u);
    EXPECT_EQ(slot_of(&w, a)->x, 2);  // top-left 22
    coldet_close(&w);
}

TEST(Coldet, WrappingWorldsFileInTheBasePeriodAndSeeAcrossEdges) {
    Reset reset;
    {
        CDWorld w;
        ASSERT_TRUE(coldet_init_ex(&w, 10, 100, 0, true, false));
        // At x = 105 the box lies outside the period of 100 and has to be stored at 5.
        RectF r = box(105, 0, 2, 2);
        CDObj* o = coldet_new_aabb(&w, &r, 1, nullptr);
        EXPECT_EQ(o->pos.x, 5.0f);
        RectF r2 = box(2, 0, 2, 2);
        // The circle query below reaches 98 + 5 = 103. This box's copy starts at 102 and is found;
        // the other one's starts at 105 and is not.
        CDObj* p = coldet_new_aabb(&w, &r2, 1, nullptr);
        // Cell 10 wraps to cell 0 with shift 100: the box is tested at x = 102.
        EXPECT_EQ(query_circle(&w, Vector2{98, 1}, 5), std::set<CDObj*>{p});
        // A cast across the right edge hits the box's copy.
        Vector2 hit{};
        EXPECT_EQ(coldet_cast_segment(&w, Vector2{90, 1}, Vector2{120, 1}, ~0u, &hit), p);
        // The hit point is in the coordinates of the cast, which ran on past the edge: 102 and not
        // 2.
        EXPECT_NEAR(hit.x, 102.0f, 1e-4f);
        EXPECT_EQ(coldet_cast_segment(&w, Vector2{12, 1}, Vector2{-30, 1}, ~0u, &hit), o);
        EXPECT_NEAR(hit.x, 7.0f, 1e-4f);
        // The cast starts left of both boxes, so the first thing it meets is the copy one period
        // to the left, whose right side is at 7 - 100 = -93.
        EXPECT_EQ(coldet_cast_segment(&w, Vector2{1, 1}, Vector2{-100, 1}, ~0u, &hit), o);
        EXPECT_NEAR(hit.x, -93.0f, 1e-4f);
        // Moving past the left edge brings the object back at the right.
        p->offset = Vector2{-5, 0};
        // 2 - 5 = -3, which the period of 100 brings back to 97.
        process(&w);
        EXPECT_EQ(p->pos.x, 97.0f);
        coldet_close(&w);
    }
    struct Case {
        const char* what;
        bool wrap_x, wrap_y;
        RectF a, b;
        bool pair;
    };
    // In the first row a ends at x = 100 and the copy of b begins there, so they touch. In the
    // near miss a ends at 99 and the copy begins at 100. The corner rows have boxes that meet only
    // when both axes wrap.
    const Case cases[] = {
        {"x edge", true, false, box(98, 10, 2, 2), box(0, 11, 2, 2), true},
        {"x edge, no x wrap", false, true, box(98, 10, 2, 2), box(0, 11, 2, 2), false},
        {"y edge", false, true, box(10, 98, 2, 2), box(11, 0, 2, 2), true},
        {"torus corner", true, true, box(98, 98, 2, 2), box(0, 0, 2, 2), true},
        {"corner on a cylinder", true, false, box(98, 98, 2, 2), box(0, 0, 2, 2), false},
        {"torus near miss", true, true, box(97, 97, 2, 2), box(0, 0, 2, 2), false},
        {"x edge, other order", true, true, box(0, 50, 2, 2), box(98.5f, 51, 2, 2), true},
    };
    for (const Case& c : cases) {
        CDWorld w;
        ASSERT_TRUE(coldet_init_ex(&w, 10, 100, 100, c.wrap_x, c.wrap_y));
        CDObj* a = coldet_new_aabb(&w, &c.a, 1, nullptr);
        CDObj* b = coldet_new_aabb(&w, &c.b, 1, nullptr);
        std::set<Pair> expected;
        if (c.pair)
            expected.insert(ordered(a, b));
        EXPECT_EQ(process(&w), expected) << c.what;
        if (c.pair && !g_pairs.empty()) {
            // The first object as the callback saw it was shifted next to the second one.
            EXPECT_EQ(a->pos.x, c.a.left) << c.what << ": restored after the callback";
        }
        coldet_close(&w);
    }
    // Circles at opposite corners of a torus meet through the corner; a query
    // at the origin finds both.
    CDWorld w;
    // Seen from the first circle, the second one's copy is at (-1, -1). The distance is 3.5 *
    // sqrt(2), about 4.95, just under the radius sum of 5.
    ASSERT_TRUE(coldet_init_ex(&w, 10, 100, 100, true, true));
    CDObj* a = coldet_new_circle(&w, Vector2{2.5f, 2.5f}, 2.5f, 1, nullptr);
    CDObj* b = coldet_new_circle(&w, Vector2{99, 99}, 2.5f, 1, nullptr);
    EXPECT_EQ(process(&w), (std::set<Pair>{ordered(a, b)}));
    EXPECT_EQ(query_circle(&w, Vector2{0, 0}, 2), (std::set<CDObj*>{a, b}));
    EXPECT_EQ(query_aabb(&w, RectF{-1, -1, 1, 1}), (std::set<CDObj*>{a, b}));
    Vector2 hit{};
    // The first circle has a copy at (102.5, 102.5) on the same diagonal, but the one at 99 comes
    // earlier along the cast.
    EXPECT_EQ(coldet_cast_segment(&w, Vector2{95, 95}, Vector2{110, 110}, ~0u, &hit), b);
    // A query wider than the world finds everything once.
    EXPECT_EQ(query_aabb(&w, RectF{-500, -500, 500, 500}), (std::set<CDObj*>{a, b}));
    coldet_close(&w);
}

TEST(Coldet, ClaimingThe45thCellGrowsTheTable) {
    // The table's hash, to pick 45 cells whose first candidate slots differ, so
    // that each one is filed without relocation.
    auto mix = [](uint32_t h) { return h ^ ((h >> 16) | (h << 17)); };
    // Follows the table's order of mixing: x, then y, then the number of the candidate slot, which
    // is 0 for the first.
    auto hash0 = [&](int32_t x, int32_t y) {
        uint32_t h = mix(static_cast<uint32_t>(x) * 422378729u + 1178803047u);
        h = mix(h + static_cast<uint32_t>(y) * 2002318489u);
        return mix(h + 0u * 615241643u);
    };
    // Checks this copy of the hash against a known value first. If the two ever differ, the cells
    // chosen below could collide and the count would mean nothing.
    ASSERT_EQ(hash0(0, 0), 2442651500u);
    CDWorld w;
    ASSERT_TRUE(coldet_init(&w, 10.0f));
    std::set<uint32_t> used;
    int claimed = 0;
    // Walks along the row of cells with y = 3 and skips any cell whose first slot is already
    // taken.
    for (int32_t x = 0; claimed < 45; ++x) {
        if (!used.insert(hash0(x, 3) % 61).second)
            continue;
        // Checked before each insertion, so the last check sees 44 claimed cells and a table that
        // has not grown.
        EXPECT_EQ(w.table_size, 61u) << "after " << claimed << " cells";
        coldet_new_circle(&w, Vector2{x * 10.0f + 5, 35}, 1, 1, nullptr);
        ++claimed;
    }
    EXPECT_EQ(w.occupied, 45u);
    // 3 * 61 / 4 is 45 in whole numbers, so the 45th cell triggers the growth, and filing the
    // cells again keeps their count.
    EXPECT_EQ(w.table_size, 127u);
    coldet_close(&w);
}

TEST(Coldet, TableGrowsThroughThePrimesAndKeepsEveryObject) {
    Reset reset;
    CDWorld w;
    ASSERT_TRUE(coldet_init(&w, 10.0f));
    std::vector<CDObj*> objs;
    std::vector<uint32_t> sizes{w.table_size};
    // 37 and 131 have no common factor, so 131 steps in a row visit each column from -65 to 65
    // once, and then the row changes. That makes 4000 different cells.
    for (int i = 0; i < 4000; ++i) {
        // One object a cell, scattered over both signs.
        int32_t cx = (i * 37) % 131 - 65, cy = i / 131 * 3 - 40;
        objs.push_back(coldet_new_circle(&w, Vector2{cx * 10.0f + 5, cy * 10.0f + 5}, 1, 1, nullptr));
        if (w.table_size != sizes.back())
            sizes.push_back(w.table_size);
        // Holds after each insertion, because the table grows as soon as the limit is reached.
        ASSERT_LT(w.occupied, 3 * w.table_size / 4) << "grows at three quarters";
    }
    const std::vector<uint32_t> primes{61, 127, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749};
    // 4000 cells exceed three quarters of 4093, which is 3069, so the table has to reach 8191, the
    // eighth size.
    ASSERT_GE(sizes.size(), 8u);
    EXPECT_EQ(sizes, std::vector<uint32_t>(primes.begin(), primes.begin() + sizes.size()));
    EXPECT_EQ(w.occupied, 4000u);
    // A query of radius 0 at an object's own centre finds just that object if it is still filed
    // under the right cell after the growths.
    for (CDObj* o : objs)
        ASSERT_EQ(query_circle(&w, o->pos, 0), std::set<CDObj*>{o});
    for (CDObj* o : objs)
        coldet_remove_obj(&w, o);
    // Removing the last object of a cell gives the slot back.
    EXPECT_EQ(w.occupied, 0u);
    EXPECT_EQ(w.table_size, sizes.back());  // never shrinks
    coldet_close(&w);
}

TEST(Coldet, GrowingPastTheLastPrimeIsFatal) {
    // Runs in a child process, whose error output is matched against the message. The circles are
    // 2 apart in cells of size 1, so each claims a new cell, and the growth they force finds no
    // larger size.
    EXPECT_EXIT(
        {
            log_init(nullptr, LOG_LEVEL_INFO);
            CDWorld w;
            coldet_init(&w, 1.0f);
            w.prime_index = 24;  // pretend the table is already the largest
            for (int i = 0; i < 100; ++i)
                coldet_new_circle(&w, Vector2{i * 2.0f + 0.5f, 0.5f}, 0.25f, 1, nullptr);
        },
        testing::ExitedWithCode(1), "Coldet cell table overflow");
}

namespace {

// Brute force over every object, with the same float arithmetic as the world
// and every copy of a wrapping world within one period.
struct Oracle {
    const CDWorld* w;
    // Pointers to the world's own objects, which it does not own. Positions are read live, so the
    // model follows every move without a copy of its own.
    std::vector<CDObj*> objs;

    // One copy on either side of the base period, or just the object itself on an axis that does
    // not wrap.
    std::vector<float> shifts(bool wraps, float period) const {
        return wraps ? std::vector<float>{-period, 0.0f, period} : std::vector<float>{0.0f};
    }

    // Compares squares, so no root is needed, and counts contact as a hit. Regrouping the terms
    // could round differently and make a borderline case disagree with the grid.
    bool circle_hits(const CDObj* o, float sx, float sy, Vector2 c, float r) const {
        if (o->type == CDOBJ_CIRCLE) {
            float dx = o->pos.x + sx - c.x, dy = o->pos.y + sy - c.y;
            float rr = r + o->size;
            return rr * rr >= dx * dx + dy * dy;
        }
        RectF rect{o->pos.x + sx, o->pos.y + sy, o->pos.x + sx + o->size, o->pos.y + sy + o->height};
        return rectf_circle_collision(&rect, &c, r);
    }

    bool rect_hits(const CDObj* o, float sx, float sy, const RectF& r) const {
        if (o->type == CDOBJ_CIRCLE) {
            Vector2 c{o->pos.x + sx, o->pos.y + sy};
            return rectf_circle_collision(&r, &c, o->size);
        }
        RectF rect{o->pos.x + sx, o->pos.y + sy, o->pos.x + sx + o->size, o->pos.y + sy + o->height};
        return rectf_rectf_collision(&r, &rect);
    }

    template <class Hit>
    std::set<CDObj*> query(uint32_t mask, Hit hit) const {
        // An object may be hit through more than one of its copies; the set keeps it once, as the
        // grid must report it.
        std::set<CDObj*> s;
        for (CDObj* o : objs)
            if (o->mask & mask)
                for (float sy : shifts(w->wrap_y, w->height))
                    for (float sx : shifts(w->wrap_x, w->width))
                        if (hit(o, sx, sy))
                            s.insert(o);
        return s;
    }

    std::set<Pair> pairs() const {
        std::set<Pair> s;
        for (CDObj* a : objs)
            for (CDObj* b : objs) {
                // The address order takes each unordered pair once and leaves out an object paired
                // with itself.
                if (!(a < b) || !(a->mask & b->mask))
                    continue;
                for (float sy : shifts(w->wrap_y, w->height))
                    for (float sx : shifts(w->wrap_x, w->width)) {
                        // Shifts a copy of the first object by the opposite amount and leaves the
                        // second in place. The world's own object stays untouched.
                        CDObj moved = *a;
                        moved.pos = Vector2{a->pos.x - sx, a->pos.y - sy};
                        bool hit;
                        if (a->type == CDOBJ_CIRCLE && b->type == CDOBJ_CIRCLE) {
                            hit = circle_hits(b, 0, 0, moved.pos, a->size);
                        } else if (a->type == CDOBJ_CIRCLE) {
                            hit = circle_hits(b, 0, 0, moved.pos, a->size);
                        } else {
                            RectF ra{moved.pos.x, moved.pos.y, moved.pos.x + a->size,
                                     moved.pos.y + a->height};
                            hit = rect_hits(b, 0, 0, ra);
                        }
                        if (hit)
                            s.insert({a, b});
                    }
            }
        return s;
    }
};

}  // namespace

TEST(Coldet, RandomWorldsAgreeWithBruteForce) {
    Reset reset;
    struct Case {
        const char* what;
        bool wrap_x, wrap_y;
    };
    for (Case c : {Case{"plain", false, false}, Case{"cylinder", true, false},
                   Case{"vertical cylinder", false, true}, Case{"torus", true, true}}) {
        SCOPED_TRACE(c.what);
        // The seed is fixed, so a failing round and query number can be reproduced, and it
        // restarts for each kind of world.
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // 320 / 16 = 20 and 240 / 16 = 15 are whole numbers, so init has no reason to widen the
        // cell when an axis wraps.
        const float cell = 16, width = 320, height = 240;
        CDWorld w;
        ASSERT_TRUE(coldet_init_ex(&w, cell, width, height, c.wrap_x, c.wrap_y));
        Oracle oracle{&w, {}};
        auto place = [&]() {
            // Plain worlds reach into negative cells too.
            float x0 = c.wrap_x ? 0 : -160, y0 = c.wrap_y ? 0 : -120;
            return Vector2{x0 + unit(rng) * width, y0 + unit(rng) * height};
        };
        // Single bits, one overlapping mask and one with every bit set, so that both matching and
        // non-matching masks come up often.
        const uint32_t masks[] = {1, 2, 3, 4, 0xFFFFFFFFu};
        for (int i = 0; i < 700; ++i) {
            Vector2 p = place();
            uint32_t mask = masks[rng() % 5];
            // Sizes stay within one cell: a radius below 8 is less than 16 wide, and box sides are
            // below 16.
            if (i % 2) {
                oracle.objs.push_back(coldet_new_circle(&w, p, 0.5f + unit(rng) * 7.5f, mask, nullptr));
            } else {
                RectF r = box(p.x, p.y, 1 + unit(rng) * 15, 1 + unit(rng) * 15);
                oracle.objs.push_back(coldet_new_aabb(&w, &r, mask, nullptr));
            }
        }
        for (int round = 0; round < 6; ++round) {
            // Process must come first in a round. It applies the moves made at the end of the last
            // round, and the model reads only pos and knows nothing of a pending offset.
            std::set<Pair> pairs = process(&w);
            EXPECT_EQ(pairs, oracle.pairs()) << "round " << round;
            for (int q = 0; q < 150; ++q) {
                Vector2 p = place();
                float r = unit(rng) * 24;
                uint32_t mask = masks[rng() % 5];
                ASSERT_EQ(query_circle(&w, p, r, mask),
                          oracle.query(mask, [&](const CDObj* o, float sx, float sy) {
                              return oracle.circle_hits(o, sx, sy, p, r);
                          }))
                    << "round " << round << " circle query " << q;
                RectF rect = box(p.x, p.y, unit(rng) * 30, unit(rng) * 30);
                ASSERT_EQ(query_aabb(&w, rect, mask),
                          oracle.query(mask, [&](const CDObj* o, float sx, float sy) {
                              return oracle.rect_hits(o, sx, sy, rect);
                          }))
                    << "round " << round << " box query " << q;
            }
            // Queries wider than a wrapping world (each object once, tested at its
            // nearest copy), and far wider than the table (served slot by slot).
            for (int q = 0; q < 12; ++q) {
                Vector2 p = place();
                // The first query has a radius of a million, which spans far more cells than the
                // table has slots; the rest have 200 to 400 in a world of 320 by 240.
                float r = q == 0 ? 1e6f : 200 + unit(rng) * 200;
                uint32_t mask = masks[rng() % 5];
                ASSERT_EQ(query_circle(&w, p, r, mask),
                          oracle.query(mask, [&](const CDObj* o, float sx, float sy) {
                              return oracle.circle_hits(o, sx, sy, p, r);
                          }))
                    << "round " << round << " wide circle query " << q;
                RectF rect = box(p.x - r, p.y - r / 2, 2 * r, r);
                ASSERT_EQ(query_aabb(&w, rect, mask),
                          oracle.query(mask, [&](const CDObj* o, float sx, float sy) {
                              return oracle.rect_hits(o, sx, sy, rect);
                          }))
                    << "round " << round << " wide box query " << q;
            }
            // Move a tenth by offset (across edges too) and set a few positions directly.
            for (CDObj* o : oracle.objs) {
                // Of 20 equally likely values two move an object by offset and one sets its
                // position.
                uint32_t k = rng() % 20;
                if (k < 2) {
                    // Up to 40 either way is two and a half cells, enough to cross an edge of a
                    // wrapping world.
                    o->offset = Vector2{(unit(rng) - 0.5f) * 80, (unit(rng) - 0.5f) * 80};
                } else if (k == 2) {
                    o->pos = place();
                    // Without this mark the grid would keep the object in its old cell, and the
                    // next round would disagree with the model.
                    o->dirty = 1;
                }
            }
        }
        coldet_close(&w);
    }
}

namespace {

// Callbacks are not told which world called them, so the hooks reach it through this pointer. A
// test sets it before the call.
CDWorld* g_world;

}  // namespace

TEST(Coldet, CallbacksMayRemoveCreateMoveAndCloseSafely) {
    Reset reset;
    MemStats before, after;
    {
        // A query callback removing everything: the rest is not reported.
        CDWorld w;
        g_world = &w;
        ASSERT_TRUE(coldet_init(&w, 10.0f));
        std::vector<CDObj*> all;
        for (int i = 0; i < 20; ++i)
            all.push_back(coldet_new_circle(&w, Vector2{i * 3.0f, 5}, 1, 1, nullptr));
        // The first hit removes all 20 objects while the query still walks over them, so the query
        // has to notice that the rest are gone and stop at a count of 1.
        g_on_found = [&](CDObj*) {
            for (CDObj* o : all)
                coldet_remove_obj(g_world, o);  // twice for the reported one: harmless
            EXPECT_TRUE(coldet_in_callback(g_world));
        };
        EXPECT_EQ(coldet_query_circle(&w, Vector2{30, 5}, 100, ~0u, collect), 1u);
        EXPECT_FALSE(coldet_in_callback(&w));
        // The removals are complete once the outer call has returned, and the emptied cells are
        // given back.
        EXPECT_EQ(w.occupied, 0u);
        // The hook refers to a vector of this block, so it goes before the block ends and before
        // the next query calls collect.
        g_on_found = nullptr;
        EXPECT_EQ(query_circle(&w, Vector2{30, 5}, 100).size(), 0u);
        coldet_close(&w);
    }
    {
        // A pair callback that removes both, creates, moves, queries, and asks for a
        // nested process.
        ASSERT_TRUE(log_init("coldet_callbacks.log", LOG_LEVEL_INFO));
        CDWorld w;
        g_world = &w;
        ASSERT_TRUE(coldet_init(&w, 10.0f));
        std::vector<CDObj*> made;
        for (int i = 0; i < 10; ++i)
            coldet_new_circle(&w, Vector2{i * 3.0f, 5}, 2, 1, nullptr);  // a chain of pairs
        // Mask 2 and a far corner keep this object out of any pair; it only shows when a move made
        // in a callback takes effect.
        CDObj* mover = coldet_new_circle(&w, Vector2{100, 100}, 1, 2, nullptr);
        int calls = 0;
        g_on_pair = [&](CDObj* a, CDObj* b) {
            ++calls;
            // A query inside the callback is allowed. It comes before the removals because it
            // expects to find at least the first object of the pair.
            EXPECT_GE(coldet_query_circle(g_world, a->pos, 3, ~0u, nullptr), 1u);
            coldet_remove_obj(g_world, a);
            coldet_remove_obj(g_world, b);
            // These all share one place and mask 4, so they would pair with each other if they
            // were filed during the running process.
            made.push_back(coldet_new_circle(g_world, Vector2{200, 200}, 1, 4, nullptr));
            mover->offset = Vector2{50, 0};
            coldet_process(g_world, collect_pair);  // refused
        };
        coldet_process(&w, collect_pair);
        // Removed objects never pair again within the same process.
        std::set<CDObj*> seen;
        // Both objects of a reported pair are removed at once, so no object may turn up in a
        // second pair, although the chain overlaps link by link.
        for (const Pair& p : g_pairs) {
            EXPECT_TRUE(seen.insert(p.first).second);
            EXPECT_TRUE(seen.insert(p.second).second);
        }
        EXPECT_GE(calls, 1);
        EXPECT_EQ(made.size(), static_cast<size_t>(calls));
        g_on_pair = nullptr;
        // The created objects are filed once the process has returned; the move waits
        // for the next process.
        EXPECT_EQ(query_circle(&w, Vector2{200, 200}, 1).size(), made.size());
        EXPECT_EQ(mover->pos.x, 100.0f);
        process(&w);
        EXPECT_EQ(mover->pos.x, 150.0f);
        log_close();
        std::string log = read_all("coldet_callbacks.log");
        EXPECT_NE(log.find("WARNING: coldet_process called from a callback of the same world, ignored"),
                  std::string::npos);
        coldet_close(&w);
    }
    {
        // Closing the world from a callback: the world call ends, then the world closes.
        mem_stats(&before);
        CDWorld w;
        g_world = &w;
        ASSERT_TRUE(coldet_init(&w, 10.0f));
        for (int i = 0; i < 10; ++i)
            coldet_new_circle(&w, Vector2{i * 3.0f, 5}, 2, 1, nullptr);
        int calls = 0;
        g_on_pair = [&](CDObj*, CDObj*) {
            ++calls;
            // The table cannot go while the process still walks it, so the close takes full effect
            // when the outer call ends. New objects are refused from this moment on.
            coldet_close(g_world);
            EXPECT_EQ(coldet_new_circle(g_world, Vector2{1, 1}, 1, 1, nullptr), nullptr);
        };
        coldet_process(&w, collect_pair);
        // Ten circles in a chain would give nine pairs; closing stops the reports after the first.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(w.table, nullptr);
        EXPECT_EQ(coldet_query_circle(&w, Vector2{0, 0}, 100, ~0u, nullptr), 0u);
        coldet_close(&w);
        // The same again through a query, in the same struct, which a closed world allows to be
        // initialised anew.
        g_on_found = [&](CDObj*) { coldet_close(g_world); };
        ASSERT_TRUE(coldet_init(&w, 10.0f));
        for (int i = 0; i < 10; ++i)
            coldet_new_circle(&w, Vector2{i * 3.0f, 5}, 2, 1, nullptr);
        EXPECT_EQ(coldet_query_circle(&w, Vector2{10, 5}, 50, ~0u, collect), 1u);
        EXPECT_EQ(w.table, nullptr);
        mem_stats(&after);
        EXPECT_EQ(after.bytes_allocated, before.bytes_allocated) << "closing freed everything";
    }
}

// A pair callback that moves objects and says so (coldet_obj_changed) is
// heard by the rest of the same process, whether it finds every pair anew or
// reports kept ones.
TEST(Coldet, MarkedWritesInAPairCallbackReachTheRestOfTheProcess) {
    Reset reset;
    struct Case {
        const char* what;
        float width, height;
        bool wrap;
        int process;  // 0: the first (every pair found anew), 1: the next (kept pairs)
    };
    for (Case c : {Case{"plain, first process", 0, 0, false, 0}, Case{"plain, kept pairs", 0, 0, false, 1},
                   Case{"torus, first process", 320, 240, true, 0},
                   Case{"torus, kept pairs", 320, 240, true, 1}}) {
        SCOPED_TRACE(c.what);
        CDWorld w;
        ASSERT_TRUE(coldet_init_ex(&w, 10.0f, c.width, c.height, c.wrap, c.wrap));
        // A cluster over a few cells: dozens of pairs.
        std::vector<CDObj*> all;
        for (int i = 0; i < 30; ++i)
            all.push_back(coldet_new_circle(&w, Vector2{40.0f + (i % 6) * 4.0f, 40.0f + (i / 6) * 4.0f}, 3, 1,
                                            nullptr));
        if (c.process == 1) {
            ASSERT_GT(process(&w).size(), 30u);
        }
        g_on_pair = [&](CDObj* a, CDObj* b) {
            g_on_pair = nullptr;
            int k = 0;
            for (CDObj* o : all)
                if (o != a && o != b) {
                    o->pos = Vector2{150.0f + (k % 10) * 8.0f, 150.0f + (k / 10) * 8.0f};
                    ++k;
                    coldet_obj_changed(o);
                }
        };
        g_pairs.clear();
        coldet_process(&w, collect_pair);
        EXPECT_EQ(g_pairs.size(), 1u) << "no pair after the first: every other object was moved apart";
        coldet_close(&w);
    }
}

TEST(Coldet, ForEachVisitsEveryObjectOnceEvenWhileCallbacksChangeTheWorld) {
    Reset reset;
    CDWorld w;
    g_world = &w;
    ASSERT_TRUE(coldet_init(&w, 10.0f));
    std::vector<CDObj*> all;
    for (int i = 0; i < 30; ++i)
        all.push_back(coldet_new_circle(&w, Vector2{i * 7.0f, i * 3.0f}, 1, 1, nullptr));
    coldet_for_each(&w, collect);
    EXPECT_EQ(std::set<CDObj*>(g_found.begin(), g_found.end()), std::set<CDObj*>(all.begin(), all.end()));
    // The sets alone would hide a second visit to an object, so the sizes are compared as well.
    EXPECT_EQ(g_found.size(), all.size());

    // Inside a query: objects created there wait (and are visited), removed
    // ones are not; objects created by the visit itself are not visited.
    std::vector<CDObj*> made;
    // Acts only on the first object. It makes two, removes one old and one new, then starts a
    // visit nested inside the query.
    g_on_found = [&](CDObj* o) {
        if (o == all[0]) {
            made.push_back(coldet_new_circle(g_world, Vector2{500, 500}, 1, 1, nullptr));
            made.push_back(coldet_new_circle(g_world, Vector2{510, 500}, 1, 1, nullptr));
            coldet_remove_obj(g_world, all[1]);
            coldet_remove_obj(g_world, made[1]);  // removed while waiting
            // Forgets the query's own hit, so that the list holds only what the nested visit
            // reports.
            g_found.clear();
            // From here on each visited object creates another one. The visit would not end if it
            // also visited those.
            g_on_found = [&](CDObj*) { coldet_new_circle(g_world, Vector2{600, 600}, 1, 1, nullptr); };
            coldet_for_each(g_world, collect);
        }
    };
    coldet_query_circle(&w, all[0]->pos, 0, ~0u, collect);
    // 30 old objects, less the removed one, plus the one still waiting to be filed: 30 visits.
    std::set<CDObj*> expected(all.begin(), all.end());
    expected.erase(all[1]);
    expected.insert(made[0]);
    EXPECT_EQ(std::set<CDObj*>(g_found.begin(), g_found.end()), expected);
    EXPECT_EQ(g_found.size(), expected.size());
    // With the hook still in place the final visit would go on creating objects and leave more
    // than the count it checks.
    g_on_found = nullptr;
    // Everything settles once the query has returned: 29 old, 1 made, 30 made by the visit.
    g_found.clear();
    coldet_for_each(&w, collect);
    EXPECT_EQ(g_found.size(), 60u);
    coldet_close(&w);
}

TEST(Coldet, ProcessWarnsOnceAboutObjectsLargerThanACell) {
    Reset reset;
    ASSERT_TRUE(log_init("coldet_large.log", LOG_LEVEL_INFO));
    CDWorld w;
    ASSERT_TRUE(coldet_init(&w, 10.0f));
    coldet_new_circle(&w, Vector2{5, 5}, 5, 1, nullptr);     // exactly one cell: fine
    coldet_new_circle(&w, Vector2{50, 5}, 6, 1, nullptr);    // 12 wide
    // Only the height is over the limit here, so a check of the width alone would miss it.
    RectF tall = box(80, 0, 4, 11);
    coldet_new_aabb(&w, &tall, 1, nullptr);
    // Three passes over two large objects would give six warnings if each pass repeated them; one
    // per object makes two.
    for (int i = 0; i < 3; ++i)
        coldet_process(&w, nullptr);
    log_close();
    std::string log = read_all("coldet_large.log");
    size_t n = 0;
    for (size_t at = log.find("is larger than a cell"); at != std::string::npos;
         at = log.find("is larger than a cell", at + 1))
        ++n;
    EXPECT_EQ(n, 2u) << log;
    EXPECT_NE(log.find("WARNING: coldet_process: object at (50, 5) is larger than a cell (10)"),
              std::string::npos)
        << log;
    coldet_close(&w);
}

TEST(Coldet, SteadyProcessAllocatesNothing) {
    CDWorld w;
    ASSERT_TRUE(coldet_init(&w, 16.0f));
    std::mt19937 rng(7);
    // Steps reach up to 20 on each axis with cells of 16, so many objects change cell in a frame.
    std::uniform_real_distribution<float> pos(0.0f, 2000.0f), step(-20.0f, 20.0f);
    std::vector<CDObj*> objs;
    std::vector<Vector2> steps;
    for (int i = 0; i < 3000; ++i) {
        objs.push_back(coldet_new_circle(&w, Vector2{pos(rng), pos(rng)}, 4, 1, nullptr));
        steps.push_back(Vector2{step(rng), step(rng)});
    }
    // Every object steps back and forth, changing cells on most frames.
    auto frame = [&](int i) {
        // Odd frames undo the even ones, so the objects swing between two places and the set of
        // used cells stays bounded.
        float sign = i % 2 ? -1.0f : 1.0f;
        for (size_t k = 0; k < objs.size(); ++k)
            objs[k]->offset = Vector2{steps[k].x * sign, steps[k].y * sign};
        coldet_process(&w, nullptr);
    };
    // Two full swings first, so that the table and any storage kept between calls reach their
    // final size before the counting starts. Ending on an odd frame lets the next loop carry on
    // with a step forward.
    for (int i = 0; i < 4; ++i)
        frame(i);
    uint32_t size = w.table_size;
    MemStats before, after;
    mem_stats(&before);
    for (int i = 0; i < 20; ++i)
        frame(i);
    mem_stats(&after);
    // A growing table would allocate for a good reason and spoil the comparison, so it is ruled
    // out first.
    ASSERT_EQ(w.table_size, size);
    // The count belongs to the last frame. It proves that objects really were filed anew, and that
    // the test did not pass because nothing moved.
    EXPECT_GT(w.stat_moved, 1000u);
    EXPECT_EQ(after.n_allocations, before.n_allocations);
    coldet_close(&w);
}

namespace {

// Two worlds given the same objects and the same changes; `full` finds every
// pair anew at each process, as if it kept none.
struct TwinWorlds {
    CDWorld kept, full;
    std::vector<CDObj*> in_kept, in_full;  // by id; null once removed
};

struct Report {
    uintptr_t a, b;
    float ax, ay;
    bool operator==(const Report& o) const { return a == o.a && b == o.b && ax == o.ax && ay == o.ay; }
};

std::vector<Report> g_reports;
CDWorld* g_twin_world;
std::vector<CDObj*>* g_twin_objs;

uintptr_t id_of(const CDObj* o) {
    return reinterpret_cast<uintptr_t>(o->userdata);
}

// Records each pair; some pairs remove, change or create an object, the same
// way in both worlds.
void twin_pair(CDObj* a, CDObj* b) {
    g_reports.push_back(Report{id_of(a), id_of(b), a->pos.x, a->pos.y});
    uintptr_t key = id_of(a) * 31 + id_of(b);
    if (key % 17 == 0) {
        (*g_twin_objs)[id_of(b)] = nullptr;
        coldet_remove_obj(g_twin_world, b);
    } else if (key % 41 == 0) {
        a->mask ^= 2;
        coldet_obj_changed(a);
    } else if (key % 53 == 0) {
        a->pos.x += 3;
        coldet_obj_changed(a);
    } else if (key % 23 == 0) {
        // Made while the world calls back: filed when the process returns,
        // or removed before that.
        void* id = reinterpret_cast<void*>(g_twin_objs->size());
        g_twin_objs->push_back(coldet_new_circle(g_twin_world, Vector2{a->pos.x + 1, a->pos.y}, 2, 1, id));
        if (key % 2 == 0) {
            coldet_remove_obj(g_twin_world, g_twin_objs->back());
            g_twin_objs->back() = nullptr;
        }
    }
}

std::vector<Report> twin_process(CDWorld* w, std::vector<CDObj*>* objs, bool every_pair_anew,
                                 bool callbacks_change) {
    g_reports.clear();
    g_twin_world = w;
    g_twin_objs = objs;
    if (every_pair_anew)
        w->pairs_kept = 0;
    if (callbacks_change)
        coldet_process(w, twin_pair);
    else
        coldet_process(w, [](CDObj* a, CDObj* b) {
            g_reports.push_back(Report{id_of(a), id_of(b), a->pos.x, a->pos.y});
        });
    return g_reports;
}

}  // namespace

// The pairs a process keeps are those a walk over every object would find, in
// the same order, whatever moves, changes, comes and goes between processes.
TEST(Coldet, KeptPairsMatchAFullWalkOverRandomChanges) {
    Reset reset;
    struct Case {
        const char* what;
        float cell, width, height;
        bool wrap_x, wrap_y;
    };
    for (Case c : {Case{"plain", 16, 0, 0, false, false}, Case{"cylinder", 16, 320, 0, true, false},
                   Case{"torus", 16, 320, 240, true, true},
                   Case{"torus of two cells", 16, 32, 32, true, true}}) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        TwinWorlds t;
        ASSERT_TRUE(coldet_init_ex(&t.kept, c.cell, c.width, c.height, c.wrap_x, c.wrap_y));
        ASSERT_TRUE(coldet_init_ex(&t.full, c.cell, c.width, c.height, c.wrap_x, c.wrap_y));
        // Pairs come in the order of the objects' records in memory: one chunk
        // each keeps that order the same in both worlds.
        for (CDWorld* w : {&t.kept, &t.full}) {
            mempool_drain(&w->objects);
            mempool_init_ex(&w->objects, sizeof(CDObj), 4u << 20);
        }
        const float span = c.wrap_x ? c.width : 320;
        auto place = [&]() { return Vector2{unit(rng) * span - (c.wrap_x ? 0 : 40), unit(rng) * 240 - 30}; };
        auto add = [&]() {
            Vector2 p = place();
            uint32_t mask = 1u + rng() % 3u;
            void* id = reinterpret_cast<void*>(t.in_kept.size());
            if (rng() % 2) {
                float r = 0.5f + unit(rng) * 7.5f;
                t.in_kept.push_back(coldet_new_circle(&t.kept, p, r, mask, id));
                t.in_full.push_back(coldet_new_circle(&t.full, p, r, mask, id));
            } else {
                RectF r = box(p.x, p.y, 1 + unit(rng) * 15, 1 + unit(rng) * 15);
                t.in_kept.push_back(coldet_new_aabb(&t.kept, &r, mask, id));
                t.in_full.push_back(coldet_new_aabb(&t.full, &r, mask, id));
            }
        };
        for (int i = 0; i < 400; ++i)
            add();
        const uint32_t movers_per_mille[] = {0, 30, 30, 300, 1000, 5, 30};
        int kept_rounds = 0;
        for (int round = 0; round < 120; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            uint32_t movers = movers_per_mille[round % 7];
            for (size_t id = 0; id < t.in_kept.size(); ++id) {
                CDObj* k = t.in_kept[id];
                CDObj* f = t.in_full[id];
                if (!k)
                    continue;
                if (rng() % 1000 < movers) {
                    Vector2 d{(unit(rng) - 0.5f) * 12, (unit(rng) - 0.5f) * 12};
                    k->offset = f->offset = d;
                }
                switch (rng() % 200) {
                case 0:  // set directly and marked
                    k->pos = f->pos = place();
                    k->dirty = f->dirty = 1;
                    break;
                case 1:  // written without a mark: tested where it is, filed where it was
                    k->pos.x = f->pos.x = k->pos.x + 2;
                    break;
                case 2:
                    k->mask = f->mask = 1u + rng() % 3u;
                    break;
                case 3:
                    k->size = f->size = 0.5f + unit(rng) * 7.5f;
                    k->dirty = f->dirty = 1;
                    break;
                case 4:
                    coldet_remove_obj(&t.kept, k);
                    coldet_remove_obj(&t.full, f);
                    t.in_kept[id] = t.in_full[id] = nullptr;
                    break;
                case 5:  // dirty in place: re-filed at the end of its cell
                    k->dirty = f->dirty = 1;
                    break;
                }
            }
            for (int i = rng() % 6; i > 0; --i)
                add();
            bool callbacks_change = round % 5 == 4;
            kept_rounds += t.kept.pairs_kept;
            std::vector<Report> kept = twin_process(&t.kept, &t.in_kept, false, callbacks_change);
            std::vector<Report> full = twin_process(&t.full, &t.in_full, true, callbacks_change);
            ASSERT_EQ(kept.size(), full.size());
            for (size_t i = 0; i < kept.size(); ++i)
                ASSERT_TRUE(kept[i] == full[i]) << "report " << i << ": " << kept[i].a << "," << kept[i].b
                                                << " against " << full[i].a << "," << full[i].b;
            for (size_t id = 0; id < t.in_kept.size(); ++id)
                if (t.in_kept[id]) {
                    ASSERT_EQ(t.in_kept[id]->pos.x, t.in_full[id]->pos.x);
                    ASSERT_EQ(t.in_kept[id]->pos.y, t.in_full[id]->pos.y);
                }
        }
        // Most rounds used the kept pairs (the others: a table that grew, a
        // callback that wrote an object, or most objects moving).
        EXPECT_GT(kept_rounds, 60);
        coldet_close(&t.kept);
        coldet_close(&t.full);
    }
}

