/* Collision world: circles and axis-aligned boxes in a sparse uniform grid.

   Occupied cells live in a cuckoo hash table (two candidate slots per cell,
   prime sizes from 61 up to 1073741789). Each object is filed in the one cell
   that holds the top-left corner of its bounding box, and every search also
   looks one cell to the left and above; so searches are complete only for
   objects no wider and no taller than one cell. coldet_process warns once
   about each object that breaks this rule.

   Two things interact only when their masks share a bit. A world can wrap
   horizontally, vertically or both (a cylinder or a torus); filed objects then
   always lie in the base period [0, width) x [0, height).

   Moving: set `offset` to a displacement, or write pos/size/height and set
   `dirty`; the grid follows at the next coldet_process, and until then the
   object is still found through its old cell.

   coldet_process keeps the pairs it found: the next one tests again only
   objects that moved, changed (pos, size, height or mask) or came and went,
   and reports the same pairs in the same order as a pass over every object.

   Callbacks may query, cast, create, move and remove objects, and even close
   the world: removals (and the close) take effect when the outermost world
   call returns, objects created meanwhile are filed then, and removed objects
   are reported no more. coldet_process from inside a callback of the same
   world is refused with a warning. Main thread only. */
#ifndef TREVAN_COLDET_H
#define TREVAN_COLDET_H

#include <stdbool.h>
#include <stdint.h>

#include "darray.h"
#include "datastruct.h"
#include "geometry.h"
#include "mempool.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CDOBJ_CIRCLE = 0, CDOBJ_AABB = 1 };

typedef struct CDObj {
    Vector2 pos;      /* centre of a circle, top-left of a box */
    float size;       /* radius of a circle, width of a box */
    float height;     /* height of a box */
    Vector2 offset;   /* pending displacement, applied by coldet_process */
    uint8_t dirty;    /* pos or size written directly: re-file at coldet_process */
    int32_t type;     /* CDOBJ_CIRCLE or CDOBJ_AABB */
    uint32_t mask;
    void* userdata;
    ListNode link;    /* in its cell, on the moved list, or on the waiting list */
    /* The world's own bookkeeping. */
    uint8_t state;    /* filed, waiting to be filed, or removed during a callback */
    uint8_t warned;   /* the larger-than-a-cell warning has been given */
    uint8_t changed;  /* during coldet_process: its pairs are found anew */
    uint8_t placed;   /* it has an entry in the world's walk order */
    struct CDObj* next_removed;
    int32_t cell_x, cell_y;  /* the cell it is filed in */
    uint32_t slot;           /* that cell's slot */
    uint32_t walk_slot;      /* the slot its walk entry is sorted by */
    uint32_t all_index;      /* its entry in the world's list of objects */
    uint64_t stamp;          /* when it was filed: list order within a cell */
    Vector2 seen_pos;        /* pos, size, height and mask as its kept pairs saw them */
    float seen_size, seen_height;
    uint32_t seen_mask;
} CDObj;

typedef struct {
    int32_t x, y;
    List objects;     /* empty: the slot is free, whatever x and y say */
    /* The world's own bookkeeping: where a full pass copied its objects. */
    uint32_t run_at, run_count;
} CellSlot;

typedef struct {
    float cell_size;
    uint32_t occupied;
    uint32_t table_size;
    CellSlot* table;  /* null when the world is closed (or was refused) */
    uint8_t wrap_x, wrap_y;
    float width, height;
    MemPool objects;
    List moved;
    uint32_t stat_pair_tests;   /* candidate pairs tested by the last coldet_process (around what changed, when it kept pairs) */
    uint32_t stat_moved;        /* objects re-filed by the last coldet_process */
    uint32_t stat_max_per_cell; /* most objects in a cell a coldet_process walked or filed into */
    /* The world's own bookkeeping. */
    int32_t period_x, period_y; /* wrapping periods in cells */
    uint32_t prime_index;
    uint64_t table_magic;       /* for the slot of a hash without a division */
    int32_t min_cx, min_cy, max_cx, max_cy; /* every cell ever filed lies inside */
    uint32_t busy;              /* depth of world calls that are calling back */
    uint8_t closing;            /* closed during a callback: closes when the calls return */
    List waiting;               /* created during a callback, filed when the calls return */
    CDObj* removed;             /* removed during a callback, freed when the calls return */
    uint32_t n_filed;           /* objects filed in cells */
    uint64_t stamps;            /* filings so far */
    uint8_t pairs_kept;         /* the kept pairs and the walk order match the world */
    DArray all;                 /* every object, in about the order of their records; gaps are null */
    uint32_t all_gaps;
    DArray walk, walk_next;     /* placed objects in the order their pairs are reported, with their pairs */
    DArray pairs, pairs_next;   /* the kept pairs, each object's together */
    DArray fresh, gained;       /* during coldet_process: pairs of changed objects */
    DArray work, placing;       /* during coldet_process: objects that changed, and their new places */
    DArray relocated;           /* cells moved to another slot since the last coldet_process */
    DArray flat;                /* during a full pass: every filed object's shape, cell by cell */
    DArray around;              /* during a full pass: those of the cells around one cell */
} CDWorld;

typedef void (*CDQueryCallback)(CDObj* obj);
typedef void (*CDPairCallback)(CDObj* a, CDObj* b);

/* Refuses (false, and the world stays closed) a cell size that is not finite
   and positive, and a wrapping period that is not finite or holds fewer than
   two cells. When a period is not a whole number of cells, the cell size
   becomes period / (whole cells - 1). */
bool coldet_init_ex(CDWorld* world, float cell_size, float width, float height, bool wrap_x,
                    bool wrap_y);
bool coldet_init(CDWorld* world, float cell_size);
/* Frees the table and every object. Closing a closed world does nothing. */
void coldet_close(CDWorld* world);

/* Null when the world is closed. */
CDObj* coldet_new_circle(CDWorld* world, Vector2 center, float radius, uint32_t mask,
                         void* userdata);
CDObj* coldet_new_aabb(CDWorld* world, const RectF* rect, uint32_t mask, void* userdata);
void coldet_remove_obj(CDWorld* world, CDObj* obj);

/* Each object found goes to the callback (when there is one); the count of
   objects found is returned. */
uint32_t coldet_query_circle(CDWorld* world, Vector2 center, float radius, uint32_t mask,
                             CDQueryCallback callback);
uint32_t coldet_query_aabb(CDWorld* world, const RectF* rect, uint32_t mask,
                           CDQueryCallback callback);
/* The object the segment start->end hits first, or null; the hit point is
   written only on a hit. Non-finite ends hit nothing. */
CDObj* coldet_cast_segment(CDWorld* world, Vector2 start, Vector2 end, uint32_t mask,
                           Vector2* hit);
/* Applies pending moves, then calls back once for every overlapping pair. */
void coldet_process(CDWorld* world, CDPairCallback callback);

/* Calls back once for every object of the world (those removed during a
   callback excluded), in no particular order. */
void coldet_for_each(CDWorld* world, CDQueryCallback callback);

/* A pair callback of coldet_process that writes an object's pos, size,
   height or mask calls this after writing, so that the rest of the process
   sees the new values (the script module does so for cdobj.set_pos,
   set_size and set_mask). Writes made anywhere else, and in a wrapping world
   a new position for the first object of the pair, need no call: the next
   coldet_process finds them. */
void coldet_obj_changed(CDObj* obj);

/* Whether a world call is calling back right now. */
bool coldet_in_callback(const CDWorld* world);

#ifdef __cplusplus
}
#endif

#endif
