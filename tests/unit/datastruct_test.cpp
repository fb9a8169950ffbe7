// Exercises four containers (an intrusive linked list, a binary heap keyed by signed integers, an
// AA tree stored in an array, and a string-keyed hash dictionary) with fixed examples and with
// seeded random runs. In the random runs each operation is applied both to the container and to a
// standard library counterpart, and the answers are compared. Helpers such as ids, check and
// check_layout go beneath the public calls and verify the internal links, levels and bitmaps, so
// damage shows up near the step that caused it. The dictionary borrows its keys, so a test must
// keep the key strings alive and unmoved for as long as it uses the dictionary.
#define MEM_FILE "tests\\datastruct_test"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "datastruct.h"
#include "memory.h"
#include "utils.h"

/* ---- List ---- */

namespace {

// The link is embedded in the element, so list_entry can get from a link back to its Item and the
// list needs no nodes of its own.
struct Item {
    int id;
    ListNode link;
};

std::vector<int> ids(List* head) {
    std::vector<int> out;
    // The list is circular and head is a bare sentinel with no Item around it, so the walk ends on
    // returning to head and must not pass head to list_entry.
    for (ListNode* n = head->next; n != head; n = n->next)
        out.push_back(list_entry(n, Item, link)->id);
    // The backward links must tell the same story.
    std::vector<int> back;
    // Inserting at the front undoes the reversed walk, so a sound list gives the same vector in
    // both directions.
    for (ListNode* n = head->prev; n != head; n = n->prev)
        back.insert(back.begin(), list_entry(n, Item, link)->id);
    EXPECT_EQ(out, back);
    return out;
}

}  // namespace

TEST(List, PushPopInsertRemove) {
    List head;
    list_init(&head);
    EXPECT_TRUE(list_empty(&head));
    // Popping an empty list returns the head itself rather than null, so callers must compare with
    // the head before using list_entry. The head must also stay a valid empty list afterwards.
    EXPECT_EQ(list_pop_back(&head), &head);
    EXPECT_EQ(list_pop_front(&head), &head);
    EXPECT_TRUE(list_empty(&head));

    Item items[5] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}};
    // The order grows as 2, then 1 2, then 1 2 4. The two insertions that follow put 3 in the
    // middle and 5 at the tail, so the second also checks that head.prev is updated.
    list_push_back(&head, &items[1].link);
    list_push_front(&head, &items[0].link);
    list_push_back(&head, &items[3].link);
    list_insert_after(&items[1].link, &items[2].link);
    list_insert_after(&items[3].link, &items[4].link);
    EXPECT_FALSE(list_empty(&head));
    EXPECT_EQ(ids(&head), (std::vector<int>{1, 2, 3, 4, 5}));

    list_remove(&items[2].link);
    EXPECT_EQ(ids(&head), (std::vector<int>{1, 2, 4, 5}));
    EXPECT_EQ(list_entry(list_pop_front(&head), Item, link)->id, 1);
    EXPECT_EQ(list_entry(list_pop_back(&head), Item, link)->id, 5);
    EXPECT_EQ(ids(&head), (std::vector<int>{2, 4}));
    // Items 2 and 4 are the last ones linked. Unlinking them by node, not by popping, must still
    // bring the head back to its empty state.
    list_remove(&items[1].link);
    list_remove(&items[3].link);
    EXPECT_TRUE(list_empty(&head));
}

/* ---- Heap ---- */

TEST(Heap, PopsInKeyOrderWithValues) {
    Heap heap = heap_init();
    EXPECT_EQ(heap_size(&heap), 0u);
    heap_push(&heap, 5, 50);
    heap_push(&heap, 3, 30);
    heap_push(&heap, 8, 80);
    // A repeated key is kept as a separate entry, so the size becomes 4, not 3.
    heap_push(&heap, 3, 31);
    EXPECT_EQ(heap_size(&heap), 4u);
    uint32_t v = 0;
    EXPECT_EQ(heap_peek(&heap, &v), 3);
    // Order among equal keys is not part of the contract, so either value is accepted here and
    // again after the pops.
    EXPECT_TRUE(v == 30 || v == 31);
    // The value pointer is optional, and peeking leaves the entry in place: the loop below still
    // pops all four.
    EXPECT_EQ(heap_peek(&heap, nullptr), 3);

    std::vector<int32_t> keys;
    std::vector<uint32_t> values;
    while (heap_size(&heap)) {
        keys.push_back(heap_pop(&heap, &v));
        values.push_back(v);
    }
    EXPECT_EQ(keys, (std::vector<int32_t>{3, 3, 5, 8}));
    EXPECT_EQ(values[2], 50u);
    EXPECT_EQ(values[3], 80u);
    EXPECT_TRUE((values[0] == 30 && values[1] == 31) || (values[0] == 31 && values[1] == 30));
    heap_free(&heap);
    EXPECT_EQ(heap.data, nullptr);
}

TEST(Heap, MatchesSortedOrderUnderRandomUse) {
    std::mt19937 rng(1234);
    Heap heap = heap_init();
    // A multimap keeps duplicate keys in sorted order, so its first element has the key that the
    // heap must pop next.
    std::multimap<int32_t, uint32_t> ref;
    for (int step = 0; step < 20000; ++step) {
        // Roughly two steps in three push, so the heap keeps growing while pops are mixed in. An
        // empty reference forces a push, so pop is not called on an empty heap.
        if (ref.empty() || rng() % 3 != 0) {
            // Negative keys too: keys compare as signed.
            int32_t key = static_cast<int32_t>(rng() % 2001) - 1000;
            // The value is computed from the key, so entries with equal keys are interchangeable
            // and their pop order cannot matter. Key -2 gives 4294967290 through unsigned
            // wraparound, and the check after the pop repeats the same sum.
            heap_push(&heap, key, static_cast<uint32_t>(key) * 3u);
            ref.emplace(key, static_cast<uint32_t>(key) * 3u);
        } else {
            uint32_t v;
            int32_t key = heap_pop(&heap, &v);
            ASSERT_EQ(key, ref.begin()->first);
            ASSERT_EQ(v, static_cast<uint32_t>(key) * 3u);
            ref.erase(ref.begin());
        }
        ASSERT_EQ(heap_size(&heap), ref.size());
    }
    heap_free(&heap);
}

/* ---- AA tree ---- */

namespace {

class AATreeTest : public ::testing::Test {
protected:
    // Nodes live in one array and refer to each other by slot index, with -1 for no node. Each
    // test gets a fresh tree from SetUp.
    AATree tree;
    void SetUp() override { aatree_init(&tree); }
    void TearDown() override { aatree_free(&tree); }

    const AATreeNode& node(int32_t i) { return static_cast<const AATreeNode*>(tree.nodes.data)[i]; }

    // Checks order, parent links, packing of the slots and the AA levels;
    // returns the keys in order.
    std::vector<int32_t> check() {
        std::vector<int32_t> keys;
        // Shared by the whole recursion, so a slot reached twice is caught even when the two paths
        // lie in different subtrees.
        std::vector<bool> seen(tree.nodes.size, false);
        if (tree.root == -1) {
            EXPECT_EQ(aatree_size(&tree), 0u);
            return keys;
        }
        EXPECT_EQ(node(tree.root).parent, -1);
        walk(tree.root, -1, &keys, &seen);
        // The walk refuses to visit a slot twice, so an equal count means that every slot in the
        // array is reachable from the root and none is left over after a removal.
        EXPECT_EQ(keys.size(), tree.nodes.size) << "unreachable or shared nodes";
        for (size_t i = 1; i < keys.size(); ++i)
            EXPECT_LT(keys[i - 1], keys[i]);
        return keys;
    }

    // Visits the left subtree, then the node, then the right subtree, so keys come out in
    // ascending order if the tree is ordered. A failed ASSERT leaves only the current call; the
    // callers carry on, and tests that must stop look at HasFailure.
    void walk(int32_t t, int32_t parent, std::vector<int32_t>* keys, std::vector<bool>* seen) {
        // The range checks come first because t is used as an index into both seen and the node
        // array.
        ASSERT_GE(t, 0);
        ASSERT_LT(static_cast<uint32_t>(t), tree.nodes.size);
        ASSERT_FALSE((*seen)[t]) << "cycle at " << t;
        (*seen)[t] = true;
        const AATreeNode& n = node(t);
        EXPECT_EQ(n.parent, parent) << "parent link of slot " << t;
        // A missing child counts as level 0. A leaf must therefore be at level 1, and a node at
        // level 2 or higher must have a left child.
        int32_t left_level = n.left == -1 ? 0 : node(n.left).level;
        int32_t right_level = n.right == -1 ? 0 : node(n.right).level;
        EXPECT_EQ(left_level, n.level - 1) << "left level at key " << n.key;
        // A right child may share its parent's level, which is how an AA tree represents a wider
        // node; otherwise it is exactly one level below.
        EXPECT_TRUE(right_level == n.level || right_level == n.level - 1) << "right level at key " << n.key;
        // Two links in a row on the same level are not allowed: with n at level 2 and its right
        // child at level 2, the right grandchild must be at level 1.
        if (n.right != -1 && node(n.right).right != -1) {
            EXPECT_LT(node(node(n.right).right).level, n.level) << "right grandchild at key " << n.key;
        }
        if (n.left != -1)
            walk(n.left, t, keys, seen);
        keys->push_back(n.key);
        if (n.right != -1)
            walk(n.right, t, keys, seen);
    }
};

}  // namespace

TEST_F(AATreeTest, InsertOneToSevenRemoveFour) {
    for (int32_t k = 1; k <= 7; ++k)
        EXPECT_TRUE(aatree_insert(&tree, k, k * 10));
    EXPECT_EQ(check(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    // With the standard skew and split steps, ascending keys 1 to 7 end with 4 at the top, so this
    // removes a node that has two children.
    EXPECT_EQ(aatree_remove(&tree, 4), 40u);
    EXPECT_TRUE(tree.removed);
    uint32_t v;
    EXPECT_EQ(aatree_min(&tree, &v), 1);
    EXPECT_EQ(v, 10u);
    EXPECT_EQ(aatree_max(&tree, &v), 7);
    EXPECT_EQ(v, 70u);
    // A lookup reports an absent key as 0, so a stored value of 0 could not be told from a miss.
    EXPECT_EQ(aatree_find(&tree, 4), 0u);
    EXPECT_EQ(aatree_size(&tree), 6u);
    for (int32_t k : {1, 2, 3, 5, 6, 7})
        EXPECT_EQ(aatree_find(&tree, k), static_cast<uint32_t>(k * 10));
    EXPECT_EQ(check(), (std::vector<int32_t>{1, 2, 3, 5, 6, 7}));
}

TEST_F(AATreeTest, DuplicateInsertFailsAndKeepsValue) {
    EXPECT_TRUE(aatree_insert(&tree, 9, 1));
    EXPECT_TRUE(aatree_insert(&tree, 3, 2));
    EXPECT_FALSE(aatree_insert(&tree, 9, 99));
    EXPECT_EQ(aatree_find(&tree, 9), 1u);
    EXPECT_EQ(aatree_size(&tree), 2u);
}

TEST_F(AATreeTest, RemovingAbsentKeyChangesNothing) {
    for (int32_t k : {10, 20, 30})
        aatree_insert(&tree, k, k);
    // 25 lies between existing keys, so the search goes down into the tree before it fails. The
    // returned 0 is ambiguous by itself; the removed flag is what says that nothing was deleted.
    EXPECT_EQ(aatree_remove(&tree, 25), 0u);
    EXPECT_FALSE(tree.removed);
    EXPECT_EQ(check(), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(AATreeTest, LastSlotMovesIntoFreedSlotAndStaysReachable) {
    for (int32_t k = 1; k <= 7; ++k)
        aatree_insert(&tree, k, k * 10);
    // Slots follow insertion order, so key 7 is in the last slot.
    ASSERT_EQ(node(6).key, 7);
    aatree_remove(&tree, 1);
    // freed_slot tells a caller which index the last node may have moved into, which matters to
    // anyone who holds slot indexes across a removal.
    int32_t freed = tree.freed_slot;
    // If the freed slot were the last one, nothing would have to move and the checks below would
    // prove nothing.
    ASSERT_NE(freed, 6);
    EXPECT_EQ(node(freed).key, 7);
    EXPECT_EQ(node(freed).value, 70u);
    EXPECT_EQ(aatree_find(&tree, 7), 70u);
    EXPECT_EQ(aatree_max(&tree, nullptr), 7);
    // The moved node's parent and children must now point at its new index; the walk would find a
    // link still naming slot 6 to be out of range.
    EXPECT_EQ(check(), (std::vector<int32_t>{2, 3, 4, 5, 6, 7}));
}

TEST_F(AATreeTest, ClearKeepsStorage) {
    for (int32_t k = 0; k < 100; ++k)
        aatree_insert(&tree, k, 1);
    // Comparing this address after the clear shows that the array was neither released nor
    // replaced.
    void* storage = tree.nodes.data;
    aatree_clear(&tree);
    EXPECT_EQ(aatree_size(&tree), 0u);
    EXPECT_EQ(tree.root, -1);
    EXPECT_EQ(aatree_find(&tree, 5), 0u);
    EXPECT_EQ(tree.nodes.data, storage);
    EXPECT_TRUE(aatree_insert(&tree, 5, 6));
    EXPECT_EQ(aatree_find(&tree, 5), 6u);
}

TEST_F(AATreeTest, RandomOperationsMatchStdMap) {
    for (uint32_t seed : {1u, 2u, 77u}) {
        aatree_clear(&tree);
        std::mt19937 rng(seed);
        std::map<int32_t, uint32_t> ref;
        // A narrow key range makes hits, duplicates and removals of absent keys common.
        const int32_t range = seed == 77 ? 100000 : 500;
        for (int step = 0; step < 6000; ++step) {
            int32_t key = static_cast<int32_t>(rng() % range) - range / 2;
            // Setting the low bit keeps values nonzero, so a 0 from find or remove can only mean
            // that the key is absent.
            uint32_t value = rng() | 1u;
            switch (rng() % 5) {
            case 0:
            case 1: {
                // Looked up before the insertion, because the result must be true only for a key
                // that was not there, and a refused duplicate must leave the reference value
                // alone.
                bool fresh = ref.find(key) == ref.end();
                ASSERT_EQ(aatree_insert(&tree, key, value), fresh) << "seed " << seed << " step " << step;
                if (fresh)
                    ref[key] = value;
                break;
            }
            case 2: {
                auto it = ref.find(key);
                uint32_t expected = it == ref.end() ? 0 : it->second;
                ASSERT_EQ(aatree_remove(&tree, key), expected) << "seed " << seed << " step " << step;
                if (it != ref.end())
                    ref.erase(it);
                break;
            }
            case 3: {
                auto it = ref.find(key);
                ASSERT_EQ(aatree_find(&tree, key), it == ref.end() ? 0 : it->second);
                break;
            }
            case 4:
                if (!ref.empty()) {
                    uint32_t v;
                    ASSERT_EQ(aatree_min(&tree, &v), ref.begin()->first);
                    ASSERT_EQ(v, ref.begin()->second);
                    ASSERT_EQ(aatree_max(&tree, &v), ref.rbegin()->first);
                    ASSERT_EQ(v, ref.rbegin()->second);
                }
                break;
            }
            ASSERT_EQ(aatree_size(&tree), ref.size());
            std::vector<int32_t> keys = check();
            // Failures inside check do not end this test by themselves. Stopping here names the
            // seed and step of the first broken tree instead of reporting thousands of later ones.
            if (HasFailure())
                FAIL() << "seed " << seed << " step " << step;
            // std::equal gets no end for the reference range, so the sizes must match first or it
            // could read past the last element.
            ASSERT_EQ(keys.size(), ref.size());
            ASSERT_TRUE(std::equal(keys.begin(), keys.end(), ref.begin(),
                                   [](int32_t k, const auto& kv) { return k == kv.first; }));
        }
        // Drain it completely in random order.
        std::vector<int32_t> left;
        for (auto& kv : ref)
            left.push_back(kv.first);
        // A random order removes leaves, inner nodes and roots alike, and check runs after each
        // removal down to the empty tree.
        std::shuffle(left.begin(), left.end(), rng);
        for (int32_t k : left) {
            ASSERT_EQ(aatree_remove(&tree, k), ref[k]);
            check();
            ASSERT_FALSE(HasFailure());
        }
        EXPECT_EQ(tree.root, -1);
        EXPECT_EQ(aatree_size(&tree), 0u);
    }
}

TEST_F(AATreeTest, SequentialKeysStayBalanced) {
    const int32_t n = 1 << 16;
    // Ascending keys are the worst case for a tree without rebalancing, which would become a chain
    // 65536 nodes deep. Storing k + 1 keeps the value of key 0 apart from the result for an absent
    // key.
    for (int32_t k = 0; k < n; ++k)
        ASSERT_TRUE(aatree_insert(&tree, k, k + 1));
    for (int32_t k = 0; k < n; k += 2)
        ASSERT_EQ(aatree_remove(&tree, k), static_cast<uint32_t>(k + 1));
    check();
    // An AA tree's level bounds its height: at most 2 * log2(n + 1).
    int32_t deepest = 0;
    for (uint32_t i = 0; i < tree.nodes.size; ++i) {
        int32_t depth = 0;
        // Depth is counted in nodes by climbing the parent links, so the root has depth 1.
        for (int32_t t = static_cast<int32_t>(i); t != -1; t = node(t).parent)
            depth++;
        deepest = std::max(deepest, depth);
    }
    // The bound is taken from the 65536 keys inserted, giving 32. The 32768 keys left would allow
    // about 30, so the limit is slightly loose.
    EXPECT_LE(deepest, 2 * 16);
}

/* ---- Dictionary ---- */

namespace {

// The seed 7 must match the one the dictionary uses, otherwise colliding_keys would produce keys
// that do not share a home slot.
uint32_t dict_hash(const std::string& key) {
    return hash_murmur(key.data(), key.size(), 7);
}

// Keys are borrowed by the dictionary: this keeps them alive at fixed addresses.
class KeyStore {
public:
    const char* add(const std::string& s) {
        // When the vector grows it moves only the pointers. Strings held directly would move too,
        // and short ones keep their characters inside the object, so addresses already handed out
        // would dangle.
        keys_.push_back(std::make_unique<std::string>(s));
        return keys_.back()->c_str();
    }
    const char* at(size_t i) const { return keys_[i]->c_str(); }
    size_t size() const { return keys_.size(); }

private:
    std::vector<std::unique_ptr<std::string>> keys_;
};

// Keys whose hash shares its lowest `bits` bits.
std::vector<std::string> colliding_keys(int count, int bits, const char* prefix) {
    std::vector<std::string> out;
    // Six bits give the mask 63, which is the home slot in a 64-slot table.
    const uint32_t mask = (1u << bits) - 1;
    uint32_t want = 0;
    bool first = true;
    for (uint32_t i = 0; static_cast<int>(out.size()) < count; ++i) {
        std::string key = prefix + std::to_string(i);
        uint32_t h = dict_hash(key) & mask;
        if (first) {
            // The first candidate sets the pattern the rest must match. About one in 2^bits later
            // candidates does, so 100 keys on 14 bits take around 1.6 million hashes.
            want = h;
            first = false;
        }
        if (h == want)
            out.push_back(key);
    }
    return out;
}

// Turns a number into a pointer that is only compared, not dereferenced. val(0) is null, the same
// as the result for a missing key, so stored values start at 1.
void* val(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Every entry lies within 32 slots of its home and its home's bitmap says so.
void check_layout(const Dict& d) {
    uint32_t slots = d.mask + 1;
    uint32_t entries = 0;
    for (uint32_t i = 0; i < slots; ++i) {
        const DictEntry& e = d.entries[i];
        // An empty slot must be fully reset, but its hop bitmap may be nonzero, since that
        // describes entries whose home is here and not the entry stored here.
        if (!e.key) {
            EXPECT_EQ(e.value, nullptr);
            EXPECT_EQ(e.hash, 0u);
            continue;
        }
        entries++;
        EXPECT_EQ(e.hash, hash_murmur(e.key, strlen(e.key), 7));
        uint32_t home = e.hash & d.mask;
        // Masking makes the distance wrap around the end of the table: slot 2 with home 60 in 64
        // slots gives (2 - 60) & 63 = 6.
        uint32_t k = (i - home) & d.mask;
        // This has to stop the function, because shifting by 32 or more on the next line would be
        // undefined.
        ASSERT_LT(k, 32u) << e.key;
        EXPECT_TRUE(d.entries[home].hop & (1u << k)) << e.key;
    }
    uint32_t bits = 0;
    for (uint32_t i = 0; i < slots; ++i)
        bits += __builtin_popcount(d.entries[i].hop);
    // Each stored entry has its own pair of home and distance, and its bit was found set above.
    // Equal totals therefore mean that no stale bit is left behind. Set-aside keys have no bit and
    // are not counted.
    EXPECT_EQ(bits, entries);
}

}  // namespace

TEST(Dict, KnownHashes) {
    // The home slot depends on these exact values.
    EXPECT_EQ(hash_murmur("abc", 3, 7), 0x29704D96u);
}

TEST(Dict, InitFreeAndBasicOperations) {
    Dict d;
    dict_init(&d);
    EXPECT_EQ(d.count, 0u);
    EXPECT_EQ(d.mask, 63u);
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(d.entries[i].key, nullptr);
        EXPECT_EQ(d.entries[i].hop, 0u);
    }
    char apple[] = "apple";
    EXPECT_TRUE(dict_insert(&d, apple, val(1)));
    EXPECT_FALSE(dict_insert(&d, "apple", val(2)));  // found by content, not by pointer
    EXPECT_EQ(dict_get(&d, "apple"), val(1));
    // A longer key that begins with a stored one must not match it.
    EXPECT_EQ(dict_get(&d, "apples"), nullptr);
    EXPECT_EQ(dict_get(&d, ""), nullptr);

    DictEntry* e = dict_entry(&d, "apple");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, apple);  // the caller's pointer, not a copy
    e->value = val(5);
    EXPECT_EQ(dict_get(&d, "apple"), val(5));
    EXPECT_EQ(dict_entry(&d, "pear"), nullptr);

    uint32_t count = d.count;
    dict_set(&d, "apple", val(6));
    EXPECT_EQ(dict_get(&d, "apple"), val(6));
    EXPECT_EQ(d.count, count);

    dict_set(&d, "pear", val(7));
    EXPECT_EQ(d.count, count + 1);
    EXPECT_EQ(dict_get(&d, "pear"), val(7));

    EXPECT_EQ(dict_delete(&d, "apple"), val(6));
    EXPECT_EQ(dict_get(&d, "apple"), nullptr);
    EXPECT_EQ(dict_delete(&d, "apple"), nullptr);
    EXPECT_EQ(d.count, count + 1);  // deletion does not uncount
    // A deleted key can be inserted again as new, and must not be taken for a duplicate.
    EXPECT_TRUE(dict_insert(&d, "apple", val(8)));
    EXPECT_EQ(dict_get(&d, "apple"), val(8));

    EXPECT_TRUE(dict_insert(&d, "", val(9)));  // the empty string is a key like any other
    EXPECT_EQ(dict_get(&d, ""), val(9));
    check_layout(d);
    dict_free(&d);
    EXPECT_EQ(d.entries, nullptr);
}

TEST(Dict, GrowsOnThe57thCountedInsertion) {
    KeyStore keys;
    Dict d;
    dict_init(&d);
    // 56 is seven eighths of the initial 64 slots, and the table must take that many counted
    // insertions without growing.
    for (int i = 0; i < 56; ++i)
        ASSERT_TRUE(dict_insert(&d, keys.add("key" + std::to_string(i)), val(i + 1)));
    EXPECT_EQ(d.mask, 63u);
    EXPECT_EQ(d.count, 56u);
    ASSERT_TRUE(dict_insert(&d, keys.add("key56"), val(57)));
    EXPECT_EQ(d.mask, 127u);
    EXPECT_EQ(d.count, 56u);  // the moved keys; the triggering one is not counted
    for (int i = 0; i < 57; ++i)
        EXPECT_EQ(dict_get(&d, keys.at(i)), val(i + 1));
    check_layout(d);
    dict_free(&d);
}

TEST(Dict, FailedInsertStillCountsTowardsGrowth) {
    Dict d;
    dict_init(&d);
    dict_insert(&d, "same", val(1));
    // One success and 55 refusals make 56 counted attempts. The next refused one still doubles the
    // table, and moving the entries resets the count to the single real key.
    for (int i = 0; i < 55; ++i)
        EXPECT_FALSE(dict_insert(&d, "same", val(2)));
    EXPECT_EQ(d.count, 56u);
    EXPECT_EQ(d.mask, 63u);
    EXPECT_FALSE(dict_insert(&d, "same", val(2)));
    EXPECT_EQ(d.mask, 127u);
    EXPECT_EQ(d.count, 1u);
    EXPECT_EQ(dict_get(&d, "same"), val(1));
    dict_free(&d);
}

TEST(Dict, DeletedSlotBeforeAnEntryDoesNotHideIt) {
    // Two keys with the same home: after the first is deleted, its slot is
    // empty in front of the second, which must still be found.
    std::vector<std::string> keys = colliding_keys(2, 6, "hole");
    Dict d;
    dict_init(&d);
    dict_insert(&d, keys[0].c_str(), val(1));
    dict_insert(&d, keys[1].c_str(), val(2));
    dict_delete(&d, keys[0].c_str());
    // The insertion must look beyond the free slot before using it. Otherwise the key would be
    // stored twice, and deleting one copy would bring the other back.
    EXPECT_FALSE(dict_insert(&d, keys[1].c_str(), val(3)));
    EXPECT_EQ(dict_get(&d, keys[1].c_str()), val(2));
    EXPECT_EQ(dict_delete(&d, keys[1].c_str()), val(2));
    EXPECT_EQ(dict_get(&d, keys[1].c_str()), nullptr);
    check_layout(d);
    dict_free(&d);
}

TEST(Dict, FullNeighbourhoodGrowsInsteadOfDroppingKeys) {
    // 40 keys with one home slot in a 64-slot table: the 33rd cannot fit in
    // the neighbourhood of 32.
    std::vector<std::string> keys = colliding_keys(40, 6, "sprite_");
    Dict d;
    dict_init(&d);
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(dict_insert(&d, keys[i].c_str(), val(i + 1))) << i;
        // Rereading all earlier keys after each insertion shows exactly which insertion lost one,
        // including those that move the whole table.
        for (size_t j = 0; j <= i; ++j)
            ASSERT_EQ(dict_get(&d, keys[j].c_str()), val(j + 1)) << "after " << i << " key " << j;
    }
    // 40 insertions are below the 56 that trigger growth by count, so the larger table can only
    // come from the full neighbourhood.
    EXPECT_GT(d.mask, 63u);
    EXPECT_EQ(d.spill_count, 0u);
    check_layout(d);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_FALSE(dict_insert(&d, keys[i].c_str(), val(0)));
    // Even indexes go and odd ones stay, so key 1 must still return val(2) while key 0 returns
    // null.
    for (size_t i = 0; i < keys.size(); i += 2)
        EXPECT_EQ(dict_delete(&d, keys[i].c_str()), val(i + 1));
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(dict_get(&d, keys[i].c_str()), i % 2 ? val(i + 1) : nullptr);
    dict_free(&d);
}

TEST(Dict, KeysSharingManyHashBitsDoNotBalloonTheTable) {
    // 100 keys agreeing on their lowest 14 bits would need 16384 slots to
    // separate; the table stops growing early and keeps the excess aside.
    std::vector<std::string> keys = colliding_keys(100, 14, "n");
    Dict d;
    dict_init(&d);
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_TRUE(dict_insert(&d, keys[i].c_str(), val(i + 1))) << i;
    EXPECT_LE(d.mask + 1, 4096u);
    // With at most 4096 slots only 12 hash bits select the home, so all 100 keys share one. Its
    // neighbourhood holds 32, which leaves at least 68 set aside.
    EXPECT_GT(d.spill_count, 0u);
    check_layout(d);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(dict_get(&d, keys[i].c_str()), val(i + 1));
        EXPECT_FALSE(dict_insert(&d, keys[i].c_str(), val(0)));
    }
    EXPECT_EQ(dict_get(&d, "absent"), nullptr);

    // Set, entry and delete reach the set-aside keys too.
    const char* last = keys.back().c_str();
    dict_set(&d, last, val(1000));
    EXPECT_EQ(dict_get(&d, last), val(1000));
    EXPECT_EQ(dict_entry(&d, last)->value, val(1000));
    // This deletes 34 keys, indexes 0 to 99 in steps of three. The 66 that remain are still more
    // than one neighbourhood can hold.
    for (size_t i = 0; i < keys.size(); i += 3)
        ASSERT_NE(dict_delete(&d, keys[i].c_str()), nullptr);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(dict_get(&d, keys[i].c_str()) != nullptr, i % 3 != 0) << i;

    // Ordinary keys keep working around them, and growth takes the set-aside ones along.
    KeyStore more;
    for (int i = 0; i < 3000; ++i)
        dict_set(&d, more.add("ordinary" + std::to_string(i)), val(i + 1));
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(dict_get(&d, more.at(i)), val(i + 1));
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(dict_get(&d, keys[i].c_str()) != nullptr, i % 3 != 0) << i;
    check_layout(d);
    dict_free(&d);
}

TEST(Dict, RandomOperationsMatchUnorderedMap) {
    for (uint32_t seed : {3u, 42u, 2024u}) {
        std::mt19937 rng(seed);
        KeyStore keys;
        // A pool larger than the live set: misses, re-insertions and
        // deletions of absent keys all happen.
        const size_t pool = seed == 2024 ? 20000 : 700;
        for (size_t i = 0; i < pool; ++i)
            keys.add("k" + std::to_string(rng() % 1000000) + "/" + std::to_string(i));
        Dict d;
        dict_init(&d);
        std::unordered_map<std::string, void*> ref;
        for (int step = 0; step < 60000; ++step) {
            const char* key = keys.at(rng() % pool);
            // The low bit keeps the pointer non-null, so a null result means that the key is
            // absent.
            void* value = val((rng() | 1u));
            // Taken before the dictionary is touched, so it describes the state that the operation
            // should have seen.
            auto it = ref.find(key);
            switch (rng() % 6) {
            case 0:
            case 1:
                ASSERT_EQ(dict_insert(&d, key, value), it == ref.end()) << "seed " << seed << " step " << step;
                if (it == ref.end())
                    ref[key] = value;
                break;
            case 2:
                dict_set(&d, key, value);
                ref[key] = value;
                break;
            case 3:
                ASSERT_EQ(dict_delete(&d, key), it == ref.end() ? nullptr : it->second);
                if (it != ref.end())
                    ref.erase(it);
                break;
            default: {
                ASSERT_EQ(dict_get(&d, key), it == ref.end() ? nullptr : it->second);
                DictEntry* e = dict_entry(&d, key);
                ASSERT_EQ(e != nullptr, it != ref.end());
                if (e) {
                    ASSERT_STREQ(e->key, key);
                }
                break;
            }
            }
            // A full sweep over the pool is costly, so it runs on only 12 of the 60000 steps. It
            // also asks for keys that should be absent.
            if (step % 5000 == 0) {
                check_layout(d);
                for (size_t i = 0; i < pool; ++i) {
                    auto r = ref.find(keys.at(i));
                    ASSERT_EQ(dict_get(&d, keys.at(i)), r == ref.end() ? nullptr : r->second);
                }
            }
        }
        check_layout(d);
        // Occupied slots are counted directly because d.count also includes refused insertions and
        // ignores deletions.
        size_t live = 0;
        for (uint32_t i = 0; i <= d.mask; ++i)
            live += d.entries[i].key != nullptr;
        EXPECT_EQ(live + d.spill_count, ref.size());
        dict_free(&d);
    }
}

TEST(Dict, AllocatesThroughTheAccounting) {
    MemStats before, during, after;
    mem_stats(&before);
    Dict d;
    dict_init(&d);
    mem_stats(&during);
    // Dict itself is on the stack, so initialising it must account for exactly the 64-entry table.
    EXPECT_EQ(during.bytes_allocated - before.bytes_allocated, 64 * sizeof(DictEntry));
    KeyStore keys;
    // A thousand keys force several growths, so the final balance also covers the tables that were
    // replaced along the way.
    for (int i = 0; i < 1000; ++i)
        dict_insert(&d, keys.add(std::to_string(i)), val(1));
    dict_free(&d);
    mem_stats(&after);
    // The key store is still alive here, so this equality relies on its standard library
    // allocations staying outside these statistics.
    EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
    EXPECT_EQ(after.n_allocations - before.n_allocations, after.n_deallocations - before.n_deallocations);
}

TEST(Dict, NextWalksSlotsThenSetAsideKeysOnceEach) {
    Dict d;
    dict_init(&d);
    // A null position asks for the first entry, and an empty dictionary has none.
    EXPECT_EQ(dict_next(&d, nullptr), nullptr);
    std::vector<std::string> keys = colliding_keys(100, 14, "w");
    KeyStore plain;
    for (size_t i = 0; i < keys.size(); ++i)
        dict_insert(&d, keys[i].c_str(), val(i + 1));
    for (int i = 0; i < 50; ++i)
        dict_insert(&d, plain.add("plain" + std::to_string(i)), val(1000 + i));
    ASSERT_GT(d.spill_count, 0u);
    std::set<std::string> seen;
    bool in_spill = false;
    for (DictEntry* e = dict_next(&d, nullptr); e; e = dict_next(&d, e)) {
        // Set-aside entries are in an array of their own, so an address within it tells the two
        // phases of the walk apart.
        bool spilled = e >= d.spill && e < d.spill + d.spill_count;
        EXPECT_TRUE(spilled || !in_spill) << "slots come before the set-aside keys";
        in_spill = spilled;
        EXPECT_TRUE(seen.insert(e->key).second) << e->key;
    }
    // The set has already ruled out repeats, so a total of 150 means that no entry was skipped.
    EXPECT_EQ(seen.size(), keys.size() + 50);
    dict_free(&d);
}

TEST(Dict, ReserveSizesTheTableOnceForTheEntriesToCome) {
    Dict d;
    dict_init(&d);
    dict_reserve(&d, 1000);
    // At the ratio of 56 keys to 64 slots seen earlier, 1024 slots would take 896 keys and 2048
    // take 1792. So 2048 is the smallest power of two for 1000 keys, and filling it below must not
    // change the size.
    EXPECT_EQ(d.mask + 1, 2048u);
    KeyStore keys;
    for (int i = 0; i < 1000; ++i)
        dict_set(&d, keys.add("r" + std::to_string(i)), val(i + 1));
    EXPECT_EQ(d.mask + 1, 2048u);
    dict_reserve(&d, 3000);  // a filled table keeps its entries
    EXPECT_EQ(d.mask + 1, 4096u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(dict_get(&d, keys.at(i)), val(i + 1));
    check_layout(d);
    dict_free(&d);
}
