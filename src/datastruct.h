/* Intrusive lists, a min-heap, AA-trees keyed by integers and a string-keyed
   hopscotch dictionary. Keys and values are the caller's: nothing is copied. */
#ifndef TREVAN_DATASTRUCT_H
#define TREVAN_DATASTRUCT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "darray.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- List ---- */

typedef struct ListNode {
    struct ListNode* next;
    struct ListNode* prev;
} ListNode;

typedef ListNode List;

void list_init(List* head);
bool list_empty(const List* head);
void list_push_back(List* head, ListNode* node);
void list_push_front(List* head, ListNode* node);
void list_insert_after(ListNode* pos, ListNode* node);
ListNode* list_pop_back(List* head);
ListNode* list_pop_front(List* head);
void list_remove(ListNode* node);

/* The record that embeds a node: list_entry(node, Record, link_field). */
#define list_entry(node, type, field) ((type*)((char*)(node)-offsetof(type, field)))

/* ---- Heap: min-heap of {key, value} ---- */

typedef struct {
    int32_t key;
    uint32_t value;
} HeapEntry;

typedef DArray Heap;

Heap heap_init(void);
void heap_free(Heap* heap);
uint32_t heap_size(const Heap* heap);
void heap_push(Heap* heap, int32_t key, uint32_t value);
int32_t heap_peek(const Heap* heap, uint32_t* value);
int32_t heap_pop(Heap* heap, uint32_t* value);

/* ---- AA tree keyed by integers ---- */

typedef struct {
    int32_t key;
    uint32_t value;
    int32_t level;
    int32_t left, right, parent;
} AATreeNode;

typedef struct {
    int32_t root;
    int32_t last, deleted;
    uint32_t removed_value;
    int32_t freed_slot;
    bool removed;
    DArray nodes;
} AATree;

void aatree_init(AATree* tree);
void aatree_free(AATree* tree);
uint32_t aatree_size(const AATree* tree);
void aatree_clear(AATree* tree);
bool aatree_insert(AATree* tree, int32_t key, uint32_t value);
uint32_t aatree_find(const AATree* tree, int32_t key);
int32_t aatree_min(const AATree* tree, uint32_t* value);
int32_t aatree_max(const AATree* tree, uint32_t* value);
uint32_t aatree_remove(AATree* tree, int32_t key);

/* ---- Dictionary: string keys (borrowed) to pointer-sized values ---- */

typedef struct {
    const char* key;
    void* value;
    uint32_t hash;
    uint32_t hop;
} DictEntry;

typedef struct {
    uint32_t count;
    uint32_t mask;
    DictEntry* entries;
    /* Entries whose neighbourhood stays full even after the table has grown
       (crafted keys sharing their hash): kept here, never dropped. */
    DictEntry* spill;
    uint32_t spill_count;
    uint32_t spill_reserved;
} Dict;

void dict_init(Dict* dict);
void dict_free(Dict* dict);
/* Grows the table so that n entries go in without growing it again. */
void dict_reserve(Dict* dict, uint32_t n);
bool dict_insert(Dict* dict, const char* key, void* value);
void dict_set(Dict* dict, const char* key, void* value);
void* dict_get(const Dict* dict, const char* key);
DictEntry* dict_entry(const Dict* dict, const char* key);
void* dict_delete(Dict* dict, const char* key);
/* Walks every entry: the slots in order, then the spill list. Pass null for
   the first entry; null comes back after the last. Keys may be repointed to
   an equal copy during the walk (same text, same hash). */
DictEntry* dict_next(const Dict* dict, const DictEntry* entry);

#ifdef __cplusplus
}
#endif

#endif
