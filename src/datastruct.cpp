// Implements four separate containers: a circular linked list, a binary min-heap, a balanced
// search tree and a string-keyed hash table. The list links nodes embedded in the caller's own
// records and allocates nothing. Heap and tree keep their entries in a DArray, so the tree links
// nodes by index, which survives the array moving. The hash table keeps a bitmap of nearby entries
// per slot and falls back on a small spill array when a key cannot be placed near its home. Each
// container must be initialised before use.
#define MEM_FILE "src\\datastruct"

#include "datastruct.h"

#include <cstring>

#include "memory.h"
#include "utils.h"

/* ---- List ---- */

extern "C" void list_init(List* head) {
    // An empty list is a head that points to itself, so insertion and removal need no null checks
    // at either end.
    head->next = head;
    head->prev = head;
}

extern "C" bool list_empty(const List* head) {
    return head->next == head;
}

extern "C" void list_insert_after(ListNode* pos, ListNode* node) {
    node->prev = pos;
    node->next = pos->next;
    // The old successor must be updated while pos->next still leads to it; swapping this with the
    // next line would link the node to itself.
    pos->next->prev = node;
    pos->next = node;
}

extern "C" void list_push_back(List* head, ListNode* node) {
    // In a ring the node before the head is the last one, so inserting after it appends.
    list_insert_after(head->prev, node);
}

extern "C" void list_push_front(List* head, ListNode* node) {
    list_insert_after(head, node);
}

// Needs no head, only the neighbours. The node's own links are left as they were, so it must not
// be removed a second time.
extern "C" void list_remove(ListNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

// On an empty list the head itself comes back, not null; callers must compare the result with the
// head before treating it as a record.
extern "C" ListNode* list_pop_back(List* head) {
    ListNode* node = head->prev;
    if (node != head)
        list_remove(node);
    return node;
}

extern "C" ListNode* list_pop_front(List* head) {
    ListNode* node = head->next;
    if (node != head)
        list_remove(node);
    return node;
}

/* ---- Heap ---- */

namespace {

HeapEntry* _heap_entries(const Heap* heap) {
    return static_cast<HeapEntry*>(heap->data);
}

}  // namespace

extern "C" Heap heap_init(void) {
    return darray_create(sizeof(HeapEntry), 16);
}

extern "C" void heap_free(Heap* heap) {
    darray_free(heap);
}

extern "C" uint32_t heap_size(const Heap* heap) {
    return heap->size;
}

// The new entry starts at the end and climbs while its key is smaller than its parent's. Pushing
// key 1 onto keys 2, 5 puts it at index 2, whose parent is (2 - 1) / 2 = 0, and one swap brings it
// to the top.
extern "C" void heap_push(Heap* heap, int32_t key, uint32_t value) {
    HeapEntry entry = {key, value};
    darray_append(heap, &entry);
    HeapEntry* e = _heap_entries(heap);
    uint32_t i = heap->size - 1;
    while (i > 0) {
        uint32_t parent = (i - 1) / 2;
        if (e[i].key >= e[parent].key)
            break;
        HeapEntry t = e[i];
        e[i] = e[parent];
        e[parent] = t;
        i = parent;
    }
}

// An empty heap gives key 0 and value 0, just as a real entry could; heap_size tells them apart.
// The value pointer may be null.
extern "C" int32_t heap_peek(const Heap* heap, uint32_t* value) {
    if (heap->size == 0) {
        if (value)
            *value = 0;
        return 0;
    }
    const HeapEntry* e = _heap_entries(heap);
    if (value)
        *value = e[0].value;
    return e[0].key;
}

extern "C" int32_t heap_pop(Heap* heap, uint32_t* value) {
    if (heap->size == 0) {
        if (value)
            *value = 0;
        return 0;
    }
    HeapEntry* e = _heap_entries(heap);
    HeapEntry top = e[0];
    uint32_t n = --heap->size;
    // The last entry takes the root's place and sinks below smaller children. With a single entry
    // this copies it onto itself and the loop ends at once.
    e[0] = e[n];
    uint32_t i = 0;
    for (;;) {
        uint32_t child = 2 * i + 1;
        if (child >= n)
            break;
        // The smaller child must be the one to rise, or it would end up below a larger sibling.
        if (child + 1 < n && e[child + 1].key < e[child].key)
            child++;
        if (e[child].key >= e[i].key)
            break;
        HeapEntry t = e[i];
        e[i] = e[child];
        e[child] = t;
        i = child;
    }
    if (value)
        *value = top.value;
    return top.key;
}

/* ---- AA tree ---- */

namespace {

constexpr int32_t NIL = -1;

AATreeNode* _nodes(const AATree* tree) {
    return static_cast<AATreeNode*>(tree->nodes.data);
}

// A missing child counts as level 0, so a node that loses a child drops to
// the level its other side allows and the tree stays balanced.
int32_t _level(const AATreeNode* n, int32_t i) {
    return i == NIL ? 0 : n[i].level;
}

// Rotates right when the left child is on the same level as t, which the tree forbids. Returns the
// new top of the subtree; the caller must store it in the link that led to t.
int32_t _skew(AATree* tree, int32_t t) {
    AATreeNode* n = _nodes(tree);
    int32_t l = n[t].left;
    if (l == NIL || n[l].level != n[t].level)
        return t;
    n[t].left = n[l].right;
    if (n[l].right != NIL)
        n[n[l].right].parent = t;
    n[l].right = t;
    n[l].parent = n[t].parent;
    n[t].parent = l;
    return l;
}

// Rotates left when t, its right child and that child's right child share a level, and raises the
// middle one. Again the caller must store the returned index.
int32_t _split(AATree* tree, int32_t t) {
    AATreeNode* n = _nodes(tree);
    int32_t r = n[t].right;
    if (r == NIL || n[r].right == NIL || n[n[r].right].level != n[t].level)
        return t;
    n[t].right = n[r].left;
    if (n[r].left != NIL)
        n[n[r].left].parent = t;
    n[r].left = t;
    n[r].parent = n[t].parent;
    n[t].parent = r;
    n[r].level++;
    return r;
}

// Descends recursively, appends the new node at level 1 and rebalances on the way back up. The
// return value is the subtree's top after rotation; a duplicate key leaves inserted false and the
// tree untouched.
int32_t _aatree_insert(AATree* tree, int32_t t, int32_t key, uint32_t value, bool* inserted) {
    if (t == NIL) {
        AATreeNode node = {key, value, 1, NIL, NIL, NIL};
        darray_append(&tree->nodes, &node);
        *inserted = true;
        // The new node is the last in the array, so its index is size - 1.
        return static_cast<int32_t>(tree->nodes.size - 1);
    }
    int32_t t_key = _nodes(tree)[t].key;
    if (key == t_key)
        return t;
    int32_t child = _aatree_insert(tree, key < t_key ? _nodes(tree)[t].left : _nodes(tree)[t].right, key, value, inserted);
    if (!*inserted)
        return t;
    // The append may have moved the node storage.
    AATreeNode* n = _nodes(tree);
    if (key < t_key)
        n[t].left = child;
    else
        n[t].right = child;
    n[child].parent = t;
    // Skew has to come first: it turns a left link within a level into a right link, and that may
    // create the double right link that split resolves.
    t = _skew(tree, t);
    return _split(tree, t);
}

// Walks down to the bottom of the tree, remembering in last the latest node visited and in deleted
// the latest one whose key is not above the wanted key. If the key exists, deleted is its node
// when the bottom is reached. The bottom node's contents then replace it, so the node that is
// unlinked has at most a right child.
int32_t _aatree_remove(AATree* tree, int32_t t, int32_t key) {
    if (t == NIL)
        return NIL;
    // This pointer may be kept across the recursion because removal never resizes the array.
    AATreeNode* n = _nodes(tree);
    tree->last = t;
    if (key < n[t].key) {
        int32_t child = _aatree_remove(tree, n[t].left, key);
        n[t].left = child;
        if (child != NIL)
            n[child].parent = t;
    } else {
        // Equal keys also go right, to find the successor: the smallest key of the right subtree.
        tree->deleted = t;
        int32_t child = _aatree_remove(tree, n[t].right, key);
        n[t].right = child;
        if (child != NIL)
            n[child].parent = t;
    }

    if (t == tree->last && tree->deleted != NIL && key == n[tree->deleted].key) {
        AATreeNode& d = n[tree->deleted];
        d.key = n[t].key;
        // The value has to be saved before the bottom node's value overwrites it. Both may be the
        // same node, when the key sits at the bottom itself.
        tree->removed_value = d.value;
        d.value = n[t].value;
        // Cleared so that no caller further up the recursion matches again.
        tree->deleted = NIL;
        tree->freed_slot = t;
        tree->removed = true;
        return n[t].right;
    }

    // A node may stand at most one level above each child. If a side has dropped further, the node
    // comes down one level, and a right child that shared its level comes down with it.
    int32_t lv = n[t].level - 1;
    if (_level(n, n[t].left) < lv || _level(n, n[t].right) < lv) {
        n[t].level = lv;
        if (n[t].right != NIL && n[n[t].right].level > lv)
            n[n[t].right].level = lv;
        // Lowering a node can leave several nodes on one level in a row. Three skews along the
        // right spine turn the left links, then two splits break up the chain that results.
        t = _skew(tree, t);
        int32_t r = n[t].right;
        if (r != NIL) {
            r = n[t].right = _skew(tree, r);
            if (n[r].right != NIL)
                n[r].right = _skew(tree, n[r].right);
        }
        t = _split(tree, t);
        if (n[t].right != NIL)
            n[t].right = _split(tree, n[t].right);
    }
    return t;
}

}  // namespace

extern "C" void aatree_init(AATree* tree) {
    tree->root = NIL;
    tree->last = NIL;
    tree->deleted = NIL;
    tree->removed_value = 0;
    tree->freed_slot = NIL;
    tree->removed = false;
    tree->nodes = darray_create(sizeof(AATreeNode), 16);
}

extern "C" void aatree_free(AATree* tree) {
    darray_free(&tree->nodes);
    tree->root = NIL;
}

extern "C" uint32_t aatree_size(const AATree* tree) {
    return tree->nodes.size;
}

// Keeps the storage for reuse; only the size and the root are reset.
extern "C" void aatree_clear(AATree* tree) {
    tree->nodes.size = 0;
    tree->root = NIL;
}

extern "C" bool aatree_insert(AATree* tree, int32_t key, uint32_t value) {
    bool inserted = false;
    int32_t root = _aatree_insert(tree, tree->root, key, value, &inserted);
    // On a duplicate the existing value is kept and the root needs no update.
    if (inserted) {
        tree->root = root;
        _nodes(tree)[root].parent = NIL;
    }
    return inserted;
}

// A missing key gives 0, which a stored value of 0 cannot be told from.
extern "C" uint32_t aatree_find(const AATree* tree, int32_t key) {
    const AATreeNode* n = _nodes(tree);
    int32_t t = tree->root;
    while (t != NIL) {
        if (key == n[t].key)
            return n[t].value;
        t = key < n[t].key ? n[t].left : n[t].right;
    }
    return 0;
}

extern "C" int32_t aatree_min(const AATree* tree, uint32_t* value) {
    const AATreeNode* n = _nodes(tree);
    int32_t t = tree->root;
    if (t == NIL) {
        if (value)
            *value = 0;
        return 0;
    }
    while (n[t].left != NIL)
        t = n[t].left;
    if (value)
        *value = n[t].value;
    return n[t].key;
}

extern "C" int32_t aatree_max(const AATree* tree, uint32_t* value) {
    const AATreeNode* n = _nodes(tree);
    int32_t t = tree->root;
    if (t == NIL) {
        if (value)
            *value = 0;
        return 0;
    }
    while (n[t].right != NIL)
        t = n[t].right;
    if (value)
        *value = n[t].value;
    return n[t].key;
}

// Returns the value that was stored, or 0 when the key is absent. The search fields in the tree
// must be reset first, since _aatree_remove carries its findings in them.
extern "C" uint32_t aatree_remove(AATree* tree, int32_t key) {
    tree->last = NIL;
    tree->deleted = NIL;
    tree->removed_value = 0;
    tree->removed = false;
    tree->root = _aatree_remove(tree, tree->root, key);
    AATreeNode* n = _nodes(tree);
    // The top may have changed, and the repacking below follows parent links, so the root's must
    // end at NIL.
    if (tree->root != NIL)
        n[tree->root].parent = NIL;
    if (!tree->removed)
        return 0;

    // Keep the live nodes packed: the last node moves into the freed slot.
    int32_t last = static_cast<int32_t>(tree->nodes.size - 1);
    int32_t slot = tree->freed_slot;
    // With 10 nodes and slot 3 freed, node 9 is copied to slot 3, and its children, its parent's
    // link and possibly the root are redirected from 9 to 3. Indices held outside the tree may
    // therefore change on removal.
    if (slot != last) {
        n[slot] = n[last];
        AATreeNode& moved = n[slot];
        if (moved.left != NIL)
            n[moved.left].parent = slot;
        if (moved.right != NIL)
            n[moved.right].parent = slot;
        if (moved.parent != NIL) {
            AATreeNode& p = n[moved.parent];
            if (p.left == last)
                p.left = slot;
            else if (p.right == last)
                p.right = slot;
        }
        if (tree->root == last)
            tree->root = slot;
    }
    tree->nodes.size--;
    return tree->removed_value;
}

/* ---- Dictionary ---- */

namespace {

constexpr uint32_t DICT_SEED = 7;
constexpr uint32_t NEIGHBOURHOOD = 32;
constexpr uint32_t INITIAL_SLOTS = 64;

uint32_t _dict_hash(const char* key) {
    return hash_murmur(key, strlen(key), DICT_SEED);
}

// Linear search of the entries that found no place in the table. Comparing the stored hash first
// avoids most string comparisons.
__attribute__((noinline)) DictEntry* _spill_find(const Dict* dict, const char* key, uint32_t h) {
    for (uint32_t i = 0; i < dict->spill_count; ++i) {
        DictEntry* e = &dict->spill[i];
        if (e->hash == h && strcmp(e->key, key) == 0)
            return e;
    }
    return nullptr;
}

inline DictEntry* _dict_find(const Dict* dict, const char* key, uint32_t h) {
    DictEntry* slots = dict->entries;
    uint32_t mask = dict->mask;
    uint32_t home = h & mask;
    // Bit k of a home slot's hop says that slot home + k holds a key belonging there, so only
    // those slots are visited. hop &= hop - 1 clears the lowest set bit.
    for (uint32_t hop = slots[home].hop; hop; hop &= hop - 1) {
        // Masking wraps a neighbourhood that runs past the end of the table; it works because the
        // slot count is a power of two.
        DictEntry* e = &slots[(home + __builtin_ctz(hop)) & mask];
        if (e->hash == h && strcmp(e->key, key) == 0)
            return e;
    }
    if (__builtin_expect(dict->spill_count != 0, 0))
        return _spill_find(dict, key, h);
    return nullptr;
}

// Starts with room for 8 entries and doubles. Growth may move the array, so pointers to spilled
// entries become stale.
void _spill_add(Dict* dict, const char* key, void* value, uint32_t h) {
    if (dict->spill_count == dict->spill_reserved) {
        uint32_t reserved = dict->spill_reserved ? dict->spill_reserved * 2 : 8;
        size_t bytes = static_cast<size_t>(reserved) * sizeof(DictEntry);
        dict->spill = static_cast<DictEntry*>(dict->spill ? MEM_REALLOC(dict->spill, bytes) : MEM_ALLOC(bytes));
        dict->spill_reserved = reserved;
    }
    dict->spill[dict->spill_count++] = DictEntry{key, value, h, 0};
}

// Hopscotch placement of a key known to be absent. Fails when no free slot
// can be brought within the key's neighbourhood.
bool _dict_place(Dict* dict, const char* key, void* value, uint32_t h) {
    DictEntry* slots = dict->entries;
    uint32_t mask = dict->mask;
    uint32_t home = h & mask;
    uint32_t d = 0;
    // Finds the first free slot at or after home, with d as the distance; the bound stops the
    // search after one full turn of a table without free slots.
    while (d <= mask && slots[(home + d) & mask].key)
        d++;
    if (d > mask)
        return false;

    // Too far to be recorded in 32 hop bits, so the free slot is moved closer by shifting other
    // entries into it. With d = 40, j = 31 and k = 2, the entry at home + 11 moves to home + 40,
    // 31 from its own home at home + 9, and d becomes 11.
    while (d >= NEIGHBOURHOOD) {
        uint32_t free_slot = home + d;
        bool moved = false;
        // Starts with the farthest home, which can bring the free slot back the most.
        for (uint32_t j = NEIGHBOURHOOD - 1; j >= 1; --j) {
            DictEntry& g = slots[(free_slot - j) & mask];
            // Keeps only the entries that lie before the free slot; moving one of them leaves it
            // within 31 slots of its home.
            uint32_t movable = g.hop & ((1u << j) - 1);
            if (!movable)
                continue;
            uint32_t k = __builtin_ctz(movable);
            DictEntry& from = slots[(free_slot - j + k) & mask];
            DictEntry& to = slots[free_slot & mask];
            to.key = from.key;
            to.value = from.value;
            to.hash = from.hash;
            from.key = nullptr;
            from.value = nullptr;
            from.hash = 0;
            // The home's bitmap must follow the entry from bit k to bit j, or the entry could no
            // longer be found.
            g.hop = (g.hop & ~(1u << k)) | (1u << j);
            d = d - j + k;
            moved = true;
            break;
        }
        // Entries already shifted stay in their new places, with their hop bits correct, so the
        // table is still consistent after a failure.
        if (!moved)
            return false;
    }

    DictEntry& e = slots[(home + d) & mask];
    e.key = key;
    e.value = value;
    e.hash = h;
    slots[home].hop |= 1u << d;
    return true;
}

// Doubles the table and files every entry again by its stored hash, without reading the key
// strings. Entry pointers obtained earlier become invalid.
void _dict_resize(Dict* dict) {
    uint32_t old_slots = dict->mask + 1;
    if (old_slots > (UINT32_MAX >> 1))
        LOG_ERROR("Dictionary of %u slots is too large", old_slots);
    DictEntry* old = dict->entries;
    DictEntry* old_spill = dict->spill;
    uint32_t old_spill_count = dict->spill_count;

    dict->mask = old_slots * 2 - 1;
    dict->count = 0;
    dict->entries = static_cast<DictEntry*>(MEM_CALLOC(dict->mask + 1, sizeof(DictEntry)));
    dict->spill = nullptr;
    dict->spill_count = 0;
    dict->spill_reserved = 0;

    // An entry that cannot be placed goes to the spill list rather than causing another resize in
    // the middle of this one. Spilled entries get a new try at a place in the table.
    auto move = [dict](const DictEntry& e) {
        dict->count++;
        if (!_dict_place(dict, e.key, e.value, e.hash))
            _spill_add(dict, e.key, e.value, e.hash);
    };
    for (uint32_t i = 0; i < old_slots; ++i)
        if (old[i].key)
            move(old[i]);
    for (uint32_t i = 0; i < old_spill_count; ++i)
        move(old_spill[i]);
    mem_free(old);
    mem_free(old_spill);
}

void _dict_check_load(Dict* dict) {
    // Grows once count exceeds seven eighths of the slots: with 64 slots, 57 * 8 = 456 is above
    // 448, while 56 still fits.
    if (static_cast<uint64_t>(dict->count) * 8 > static_cast<uint64_t>(dict->mask + 1) * 7)
        _dict_resize(dict);
}

// Stores a key known to be absent. When its neighbourhood cannot take it the
// table grows and placement is tried again; growing stops once the table is
// sparse (keys crafted to share their hash bits must not make it balloon), and
// the key then goes to the spill list.
void _dict_store(Dict* dict, const char* key, void* value, uint32_t h) {
    while (!_dict_place(dict, key, value, h)) {
        // With 64 slots a count of 7 or less spills the key, and 8 or more doubles the table and
        // tries again.
        if (static_cast<uint64_t>(dict->count) * 8 < static_cast<uint64_t>(dict->mask) + 1) {
            _spill_add(dict, key, value, h);
            return;
        }
        _dict_resize(dict);
    }
}

}  // namespace

extern "C" void dict_init(Dict* dict) {
    dict->count = 0;
    // The slot count must stay a power of two, as slots are picked by masking the hash.
    dict->mask = INITIAL_SLOTS - 1;
    dict->entries = static_cast<DictEntry*>(MEM_CALLOC(INITIAL_SLOTS, sizeof(DictEntry)));
    dict->spill = nullptr;
    dict->spill_count = 0;
    dict->spill_reserved = 0;
}

extern "C" void dict_free(Dict* dict) {
    mem_free(dict->entries);
    mem_free(dict->spill);
    dict->entries = nullptr;
    dict->spill = nullptr;
    dict->count = 0;
    dict->mask = 0;
    dict->spill_count = 0;
    dict->spill_reserved = 0;
}

// Sizes the table for n keys under the same seven-eighths limit. For n = 100, 64 slots are too few
// (800 > 448) and 128 suffice (800 <= 896). It never shrinks the table.
extern "C" void dict_reserve(Dict* dict, uint32_t n) {
    uint64_t slots = uint64_t(dict->mask) + 1;
    while (uint64_t(n) * 8 > slots * 7)
        slots *= 2;
    if (slots == uint64_t(dict->mask) + 1)
        return;
    if (slots > (uint64_t(1) << 31))
        LOG_ERROR("Dictionary of %llu slots is too large", static_cast<unsigned long long>(slots));
    // With nothing to carry over, one allocation of the final size replaces the repeated doubling
    // below.
    if (dict->count == 0 && dict->spill_count == 0) {
        mem_free(dict->entries);
        dict->mask = uint32_t(slots - 1);
        dict->entries = static_cast<DictEntry*>(MEM_CALLOC(slots, sizeof(DictEntry)));
        return;
    }
    while (uint64_t(dict->mask) + 1 < slots)
        _dict_resize(dict);
}

// Leaves an existing key's value alone and returns false; dict_set overwrites instead. The key
// string is stored by pointer, so it must outlive its entry.
extern "C" bool dict_insert(Dict* dict, const char* key, void* value) {
    uint32_t h = _dict_hash(key);
    dict->count++;
    _dict_check_load(dict);
    if (_dict_find(dict, key, h))
        return false;
    _dict_store(dict, key, value, h);
    return true;
}

extern "C" void dict_set(Dict* dict, const char* key, void* value) {
    uint32_t h = _dict_hash(key);
    DictEntry* e = _dict_find(dict, key, h);
    if (e) {
        // The entry keeps the key pointer it was first stored with, not the one passed now.
        e->value = value;
        return;
    }
    dict->count++;
    _dict_check_load(dict);
    _dict_store(dict, key, value, h);
}

// Null means either an absent key or a stored null; dict_entry tells the two apart.
extern "C" void* dict_get(const Dict* dict, const char* key) {
    DictEntry* e = _dict_find(dict, key, _dict_hash(key));
    return e ? e->value : nullptr;
}

// The entry may move or be freed at the next insertion, so the pointer must not be kept across
// one.
extern "C" DictEntry* dict_entry(const Dict* dict, const char* key) {
    return _dict_find(dict, key, _dict_hash(key));
}

extern "C" void* dict_delete(Dict* dict, const char* key) {
    uint32_t h = _dict_hash(key);
    DictEntry* e = _dict_find(dict, key, h);
    if (!e)
        return nullptr;
    void* value = e->value;
    // The address tells a table entry from a spilled one: a table slot must also give up its hop
    // bit, while a spilled entry is overwritten by the last of the array.
    if (e >= dict->entries && e <= dict->entries + dict->mask) {
        uint32_t home = h & dict->mask;
        // Distance from home, with wrapping: in 64 slots, home 62 and slot 1 give (1 - 62) & 63 =
        // 3.
        uint32_t k = (static_cast<uint32_t>(e - dict->entries) - home) & dict->mask;
        dict->entries[home].hop &= ~(1u << k);
        e->key = nullptr;
        e->value = nullptr;
        e->hash = 0;
    } else {
        *e = dict->spill[--dict->spill_count];
    }
    return value;
}

// Pass null to start, then the entry last returned; null marks the end. Table slots come first,
// then the spill array. Inserting during a walk may resize the table and leave the entry pointing
// into freed storage.
extern "C" DictEntry* dict_next(const Dict* dict, const DictEntry* entry) {
    DictEntry* slots = dict->entries;
    uint32_t n_slots = dict->mask + 1;
    bool in_slots = !entry || (entry >= slots && entry < slots + n_slots);
    if (in_slots) {
        for (uint32_t i = entry ? uint32_t(entry - slots) + 1 : 0; i < n_slots; ++i)
            if (slots[i].key)
                return &slots[i];
        return dict->spill_count ? dict->spill : nullptr;
    }
    uint32_t next = uint32_t(entry - dict->spill) + 1;
    return next < dict->spill_count ? dict->spill + next : nullptr;
}
