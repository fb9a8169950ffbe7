// The key-value store: its KVS0 file, typed values, compaction, damaged
// files, and saves that survive a killed process, a full disk or a fatal
// error on a worker thread.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "async.h"
#include "keyval.h"
#include "memory.h"
#include "test_files.h"
#include "utils.h"

namespace {

namespace fs = std::filesystem;

// Bytes go through unsigned char because a plain char may be signed, and a byte such as 0xFF would
// then smear ones over the higher bits. There is no bounds check: the caller must have at + 4 <=
// bytes.size().
uint32_t le32(const std::string& bytes, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The inverse of le32, overwriting four bytes in place. The string keeps its length, so a damaged
// copy differs from the good file in one field only.
void put_le32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(v >> (8 * i));
}

// One table entry as stored, 16 bytes. key and value are text addresses counted from the header's
// base, and key 0 marks an empty slot.
struct Slot {
    uint32_t key, value, hash, hop;
};

// The file as a reader that trusts the stored hash and hop fields sees it.
struct StoredFile {
    // mask is the slot count minus one, so a table of 64 slots stores 63.
    uint32_t count = 0, mask = 0, base = 0, text_size = 0;
    std::vector<Slot> slots;
    std::string text;

    // Takes the header at its word and checks nothing, so the bytes must hold the 44-byte header
    // and all slots. Tests that cannot be sure of this check the size first.
    explicit StoredFile(const std::string& bytes) {
        count = le32(bytes, 16);
        mask = le32(bytes, 20);
        base = le32(bytes, 28);
        text_size = le32(bytes, 36);
        // The bound is inclusive because mask is the last slot's index. A mask of 0xFFFFFFFF would
        // make this loop endless, so such a file must not be parsed here.
        for (uint32_t i = 0; i <= mask; ++i) {
            size_t at = 44 + size_t(i) * 16;
            slots.push_back({le32(bytes, at), le32(bytes, at + 4), le32(bytes, at + 8), le32(bytes, at + 12)});
        }
        // The texts start right behind the slots: with mask 63 that is 44 + 64 * 16 = 1068.
        text = bytes.substr(44 + size_t(mask + 1) * 16, text_size);
    }
    // Subtracting base turns a stored address into an offset into text. Going through c_str() ends
    // the copy at the text's own zero, although text holds many zero-ended strings.
    std::string text_at(uint32_t address) const { return std::string(text.c_str() + (address - base)); }

    // Looks a key up through its home slot's hop bitmap only.
    bool find(const std::string& key, std::string* value) const {
        // The seed 7 must match the hash the store writes into its slots, or no lookup here would
        // succeed.
        uint32_t h = hash_murmur(key.data(), key.size(), 7);
        const Slot& home = slots[h & mask];
        for (uint32_t k = 0; k < 32; ++k) {
            // Bit k of the home slot's bitmap says that an entry belonging to this home lies k
            // slots further on. An entry whose bit is missing is not found, even if it is in the
            // table.
            if (!(home.hop & (1u << k)))
                continue;
            // The second mask wraps past the table's end: with mask 63, home 60 and k = 5, slot 65
            // & 63 = 1 is looked at.
            const Slot& s = slots[((h & mask) + k) & mask];
            // The full hash is compared first. Equal hashes do not prove equal keys, so the text
            // decides.
            if (s.hash == h && text_at(s.key) == key) {
                *value = text_at(s.value);
                return true;
            }
        }
        return false;
    }
};

// Keys whose hashes share their lowest `bits` bits.
std::vector<std::string> colliding_keys(uint32_t bits, size_t n) {
    // Tries k0, k1, k2 and so on, keeping those that match k0 in the low bits; k0 itself is the
    // first hit. About one candidate in 2^bits matches, so 40 keys at 12 bits take roughly 160,000
    // tries. bits must stay below 32 for the shift.
    std::vector<std::string> keys;
    uint32_t mask = (1u << bits) - 1;
    uint32_t want = hash_murmur("k0", 2, 7) & mask;
    for (uint32_t i = 0; keys.size() < n; ++i) {
        std::string k = "k" + std::to_string(i);
        if ((hash_murmur(k.data(), k.size(), 7) & mask) == want)
            keys.push_back(k);
    }
    return keys;
}

// Each test has files of its own: tests run side by side in one folder.
std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Gives each test an unopened store and no file left over from an earlier run. The store is one
// per process, reached through free functions, so the fixture holds just the path.
class Keyval : public testing::Test {
protected:
    std::string path = "keyval_" + test_name() + ".kvs";
    void SetUp() override { fs::remove(path); }
    void TearDown() override {
        // Closing comes before removing, because a close saves pending writes and would put the
        // file back.
        keyval_close();
        fs::remove(path);
    }
};

TEST_F(Keyval, OneWriteIsSavedAtCloseInTheStoredLayout) {
    keyval_init(path.c_str());
    keyval_set("name", "Ada");
    // One write alone does not reach the disk; the file appears at the close below.
    EXPECT_FALSE(fs::exists(path));
    keyval_close();

    std::string bytes = read_all(path);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "KVS0");
    EXPECT_EQ(le32(bytes, 4), 12u);
    EXPECT_EQ(le32(bytes, 8), 16u);
    EXPECT_EQ(le32(bytes, 12), 16u);
    StoredFile f(bytes);
    EXPECT_EQ(f.count, 1u);
    EXPECT_EQ(f.mask, 63u);
    // The base cannot be 0, since a text at address 0 would look like the key of an empty slot.
    EXPECT_NE(f.base, 0u);
    EXPECT_EQ(le32(bytes, 32), 1u);
    EXPECT_GE(le32(bytes, 40), f.text_size);
    // The length 9 is given because the literal holds zeros inside: "name" and its zero take 5
    // bytes, "Ada" and its zero 4. Without it the string would stop after "name".
    EXPECT_EQ(f.text, std::string("name\0Ada\0", 9));
    EXPECT_EQ(bytes.size(), 44u + 64 * 16 + 9);
    std::string value;
    ASSERT_TRUE(f.find("name", &value));
    EXPECT_EQ(value, "Ada");
}

// Pins down when saves happen: after 31 writes there is no file, and the 32nd creates it.
TEST_F(Keyval, EveryThirtySecondWriteSavesAndAFlushWithoutWritesDoesNot) {
    keyval_init(path.c_str());
    for (int i = 0; i < 31; ++i)
        keyval_set_int(("k" + std::to_string(i)).c_str(), i);
    EXPECT_FALSE(fs::exists(path));
    keyval_set_int("k31", 31);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(StoredFile(read_all(path)).count, 32u);

    // The save at the 32nd write left nothing pending. Removing the file makes it visible that the
    // flush writes nothing, until one more write gives it something to save.
    fs::remove(path);
    keyval_flush();
    EXPECT_FALSE(fs::exists(path));
    keyval_set("late", "1");
    keyval_flush();
    EXPECT_TRUE(fs::exists(path));
}

// Values are kept as text and read by the type the getter asks for, so a number set as a float can
// be read as an int.
TEST_F(Keyval, ValuesAreTypedByTheirText) {
    keyval_init(path.c_str());
    keyval_set_float("f", 3);
    EXPECT_STREQ(keyval_get("f", "?"), "3.000000");
    EXPECT_EQ(keyval_get_int("f", -1), 3);
    EXPECT_EQ(keyval_get_float("f", -1), 3.0);

    // Six decimals are kept only when they give the number back.
    for (double v : {0.1, 1.0 / 3.0, 123456789.0, 16777217.0, -2.5e-9, 1e300}) {
        // The comparison is exact. 1/3 cut to 0.333333 would not read back as the same double, and
        // -2.5e-9 would become zero, so these need a longer form.
        keyval_set_float("n", v);
        EXPECT_EQ(keyval_get_float("n", 0), v) << keyval_get("n", "");
    }

    keyval_set_bool("yes", true);
    keyval_set_bool("no", false);
    // A bool is judged by whether its text is empty, not by its number: false is stored as "", and
    // "0" therefore reads as true. The default counts only for a missing key.
    keyval_set("zero", "0");
    EXPECT_STREQ(keyval_get("yes", "?"), "1");
    EXPECT_STREQ(keyval_get("no", "?"), "");
    EXPECT_FALSE(keyval_get_bool("no", true));
    EXPECT_TRUE(keyval_get_bool("zero", false));
    EXPECT_TRUE(keyval_get_bool("absent", true));

    keyval_set_int("i", -42);
    EXPECT_STREQ(keyval_get("i", "?"), "-42");
    // Texts that hold no int: no digits at all, a lone sign, or a number past the 32-bit range. In
    // these cases the getter gives its default, as for a missing key.
    struct NotANumber {
        const char* text;
    } texts[] = {{"abc"}, {""}, {"  "}, {"-"}, {"99999999999"}};
    for (const NotANumber& t : texts) {
        keyval_set("t", t.text);
        EXPECT_EQ(keyval_get_int("t", 7), 7) << t.text;
    }
    keyval_set("t", "abc");
    EXPECT_EQ(keyval_get_float("t", 1.5), 1.5);
    // Leading spaces are skipped and whatever follows the digits is ignored, so this reads as 12.
    keyval_set("t", " 12 apples");
    EXPECT_EQ(keyval_get_int("t", 7), 12);
    EXPECT_STREQ(keyval_get("absent", "dflt"), "dflt");
    EXPECT_EQ(keyval_get_int("absent", 9), 9);
}

TEST_F(Keyval, StoreComesBackInTheNextRunAtAnotherAddress) {
    keyval_init(path.c_str());
    for (int i = 0; i < 1000; ++i)
        keyval_set(("key" + std::to_string(i)).c_str(), ("value" + std::to_string(i * 7)).c_str());
    keyval_close();

    // Must stay alive over the init, or the allocator could hand the same room to the loaded block
    // and the test would show nothing.
    std::vector<char> elsewhere(100000, 'x');  // the next block lands somewhere else
    keyval_init(path.c_str());
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(std::string(keyval_get(("key" + std::to_string(i)).c_str(), "")), "value" + std::to_string(i * 7));
    // And writes after loading grow the loaded block correctly.
    for (int i = 0; i < 2000; ++i)
        keyval_set(("more" + std::to_string(i)).c_str(), "m");
    EXPECT_STREQ(keyval_get("key999", ""), "value6993");
    EXPECT_STREQ(keyval_get("more1999", ""), "m");
}

TEST_F(Keyval, RewritesAreCompactedAndTheFileStaysSmall) {
    // The first value becomes dead text when "k" is written again. After the collection only "k"
    // and "v2" with their zeros remain, 5 bytes.
    keyval_init(path.c_str());
    keyval_set("k", "v1");
    keyval_set("k", "v2");
    keyval_gc();
    keyval_close();
    EXPECT_EQ(StoredFile(read_all(path)).text, std::string("k\0v2\0", 5));

    // A key written every frame: the texts stay within twice what is live.
    keyval_init(path.c_str());
    keyval_set("name", "a player with a long name");
    for (int frame = 0; frame < 2000; ++frame)
        keyval_set_int("score", frame);
    keyval_flush();
    // The live texts are "k" and "v2" (5 bytes with zeros), "name" and its value (5 + 26) and
    // "score" with "1999" (6 + 5), 47 in all. Twice that is 94, just under the limit.
    EXPECT_LT(StoredFile(read_all(path)).text_size, 100u);
    EXPECT_EQ(keyval_get_int("score", -1), 1999);
    EXPECT_STREQ(keyval_get("name", ""), "a player with a long name");
}

// keyval_get returns a pointer into the store, and a set may move or compact the block that
// pointer lies in. The store has to cope when its own texts come back as arguments; 200 copies of
// 600 bytes make the block grow many times.
TEST_F(Keyval, TextsFromTheStoreCanBeWrittenBackWhileTheBlockGrows) {
    keyval_init(path.c_str());
    keyval_set("source", std::string(600, 's').c_str());
    for (int i = 0; i < 200; ++i) {
        std::string key = "copy" + std::to_string(i);
        keyval_set(key.c_str(), keyval_get("source", ""));
        // Here both arguments point into the store: the 600-byte text becomes a key with itself as
        // value. The last check reads that entry.
        keyval_set(keyval_get(key.c_str(), ""), keyval_get("source", ""));
    }
    EXPECT_EQ(std::string(keyval_get("copy199", "")), std::string(600, 's'));
    EXPECT_EQ(std::string(keyval_get(std::string(600, 's').c_str(), "")), std::string(600, 's'));
}

TEST_F(Keyval, AWipeIsSavedByTheNextSaveAndAtClose) {
    keyval_init(path.c_str());
    keyval_set("a", "1");
    keyval_flush();
    keyval_wipe();
    EXPECT_STREQ(keyval_get("a", "gone"), "gone");
    // No write followed the wipe, so this close has to notice that the store changed. Otherwise
    // "a" would come back from the flushed file.
    keyval_close();
    keyval_init(path.c_str());
    EXPECT_STREQ(keyval_get("a", "gone"), "gone");
    EXPECT_EQ(StoredFile(read_all(path)).count, 0u);

    // A wipe is not a write: it does not bring the next save nearer.
    keyval_set("b", "2");
    keyval_flush();
    keyval_wipe();
    // Snapshot and journal are compared together, since a save may land in either one.
    const std::string before = read_all(path) + read_all(path + ".journal");
    for (int i = 0; i < 31; ++i)
        keyval_set_int(("k" + std::to_string(i)).c_str(), i);
    // If the wipe counted as a write, the 31st set would be number 32 and would have saved.
    EXPECT_EQ(read_all(path) + read_all(path + ".journal"), before);
    // This is the 32nd write since the flush, so it triggers the save that carries the wipe: "b"
    // must be gone from the files too.
    keyval_set("after", "wipe");
    keyval_close();
    keyval_init(path.c_str());
    EXPECT_STREQ(keyval_get("b", "gone"), "gone");
    EXPECT_STREQ(keyval_get("after", ""), "wipe");
}

TEST_F(Keyval, CollidingKeysAreSavedInAGrownTableThatOtherReadersSearch) {
    // The keys agree in 12 hash bits, so in a table of up to 4096 slots all 40 share one home
    // slot. A hop bitmap reaches just 32 slots, so they cannot all be placed until the table has
    // at least 8192 slots, where a 13th bit can part them.
    std::vector<std::string> keys = colliding_keys(12, 40);
    keyval_init(path.c_str());
    for (const std::string& k : keys)
        keyval_set(k.c_str(), ("v" + k).c_str());
    keyval_close();

    StoredFile f(read_all(path));
    EXPECT_GE(f.mask + 1, 8192u);
    for (const std::string& k : keys) {
        std::string value;
        // Searched with the hop bitmaps alone, so this shows that the file's own index is right,
        // apart from how the store itself looks keys up.
        ASSERT_TRUE(f.find(k, &value)) << k;
        EXPECT_EQ(value, "v" + k);
    }
    keyval_init(path.c_str());
    for (const std::string& k : keys)
        EXPECT_EQ(std::string(keyval_get(k.c_str(), "")), "v" + k);
}

TEST_F(Keyval, KeysNoTableCanSeparateAreStillSavedAndLoaded) {
    // With 17 equal bits the keys share a home in any table of up to 131,072 slots, so growing
    // does not help before that size.
    std::vector<std::string> keys = colliding_keys(17, 40);
    keyval_init(path.c_str());
    for (const std::string& k : keys)
        keyval_set(k.c_str(), k.c_str());
    keyval_close();
    // The table may not grow past 65,536 slots in search of a place for each key; 4096 bytes are
    // left for the texts. All 40 keys must still load, although one hop bitmap can point to 32 at
    // most.
    EXPECT_LE(read_all(path).size(), 44u + 65536u * 16 + 4096);
    keyval_init(path.c_str());
    for (const std::string& k : keys)
        EXPECT_EQ(std::string(keyval_get(k.c_str(), "")), k);
}

// A valid two-key file to damage field by field.
std::string good_file() {
    // Goes through the one store of the process, so no other store may be open when this is
    // called. The name is fixed, which works as long as a single test uses it.
    fs::remove("keyval_good.kvs");
    keyval_init("keyval_good.kvs");
    keyval_set("alpha", "1");
    keyval_set("beta", "2");
    keyval_close();
    std::string bytes = read_all("keyval_good.kvs");
    fs::remove("keyval_good.kvs");
    return bytes;
}

// Each case changes one thing in a valid file and expects the loader to end the process with a
// message naming that very check.
TEST_F(Keyval, DamagedFilesAreRefusedWithTheirReason) {
    const std::string good = good_file();
    StoredFile f(good);
    size_t text_at = 44 + size_t(f.mask + 1) * 16;
    // Finds one used and one empty slot to damage; the loop keeps the last of each kind. Two keys
    // in 64 slots guarantee that both kinds exist.
    uint32_t used_slot = 0;
    uint32_t empty_slot = 0;
    for (uint32_t i = 0; i <= f.mask; ++i)
        (f.slots[i].key ? used_slot : empty_slot) = i;
    // Returns a copy of the good file with one 32-bit field replaced, so cases do not build on
    // each other.
    auto with = [&](size_t at, uint32_t v) {
        std::string b = good;
        put_le32(b, at, v);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const std::string slot_field = "Damaged keyval file keyval_bad.kvs: ";
    // Several values sit right at a limit. Mask 95 means 96 slots, no power of two; 31 means 32
    // slots, below the least of 64. Mask 0xFFFFFFFF is a power of two less one and gets past that
    // check, so the size sum must not wrap at 32 bits. 65 entries are one more than 64 slots, base
    // + text_size is one past the last text byte, and base - 1 is one before the first.
    const Case cases[] = {
        {"wrong magic", "KVS1" + good.substr(4), "ERROR: Unable to load keyval file"},
        {"three bytes", "KVS", "ERROR: Unable to load keyval file"},
        {"slot size", with(12, 24), "ERROR: keyval struct size mismatch"},
        {"record size", with(4, 16), "ERROR: keyval struct size mismatch"},
        {"header cut", good.substr(0, 30), "the header is cut short"},
        {"item size", with(32, 2), "the text item size is not 1"},
        {"capacity below size", with(40, f.text_size - 1), "the text capacity is below the text size"},
        {"slots not a power of two", with(20, 95), "the slot count is not a power of two from 64"},
        {"32 slots", with(20, 31), "the slot count is not a power of two from 64"},
        {"4G slots in a small file", with(20, 0xFFFFFFFFu), "pass the end of the file"},
        {"count above slots", with(16, 65), "the entry count is above the slot count"},
        {"text address 0", with(28, 0), "the text address is out of range"},
        {"texts pass 4G", with(28, 0xFFFFFFFFu), "the text address is out of range"},
        {"texts pass the file", with(36, f.text_size + 1), "pass the end of the file"},
        {"cut texts", good.substr(0, text_at + 3), "pass the end of the file"},
        {"texts without end zero", good.substr(0, good.size() - 1) + "x", "the texts do not end with a zero"},
        {"key above the texts", with(44 + used_slot * 16, f.base + f.text_size), "a text address lies outside"},
        {"value below the base", with(44 + used_slot * 16 + 4, f.base - 1), "a text address lies outside"},
        {"empty slot with a value", with(44 + empty_slot * 16 + 4, f.base), "an empty slot is not all zero"},
        {"empty slot with a hop", with(44 + empty_slot * 16 + 12, 1), "an empty slot is not all zero"},
    };
    // A refused file leaves nothing allocated: a fatal hook finding engine
    // memory still in use ends the process with status 3 instead of 1.
    static uint32_t bytes_before;
    for (const Case& c : cases) {
        // The block runs in a child process, so the fatal exit does not end the test. A file that
        // loads by mistake reaches exit(0) and fails the case, since status 1 is expected.
        EXPECT_EXIT(
            {
                write_all("keyval_bad.kvs", c.bytes);
                MemStats m;
                mem_stats(&m);
                bytes_before = m.bytes_allocated;
                log_set_fatal_hook([] {
                    MemStats after;
                    mem_stats(&after);
                    // _exit ends the child at once with a status of its own, before the fatal path
                    // can exit with 1.
                    if (after.bytes_allocated != bytes_before)
                        _exit(3);
                });
                keyval_init("keyval_bad.kvs");
                exit(0);
            },
            testing::ExitedWithCode(1), c.message)
            << c.name;
    }
    // The child wrote this file, but it lies in the shared folder and outlives the child.
    fs::remove("keyval_bad.kvs");

    // The unchanged file loads.
    write_all(path, good);
    keyval_init(path.c_str());
    EXPECT_STREQ(keyval_get("beta", ""), "2");
}

// Without a store, getters give the default and a flush does nothing, while a set is fatal because
// its value would have nowhere to go.
TEST_F(Keyval, WritesBeforeInitEndTheProcessAndReadsGiveTheDefault) {
    EXPECT_STREQ(keyval_get("x", "d"), "d");
    EXPECT_EQ(keyval_get_int("x", 3), 3);
    keyval_flush();
    EXPECT_EXIT(keyval_set("x", "1"), testing::ExitedWithCode(1), "ERROR: keyval_set called before keyval_init");
}

/* ---- The journal ----
   What a crash leaves on disk is taken by copying the store's files while it
   is open; the copy is then loaded as the next run would. */

std::string journal_of(const std::string& path) { return path + ".journal"; }

// The files of an open store as they are on disk now, under another name.
void copy_files(const std::string& from, const std::string& to) {
    // The old targets go first because copy_file fails on an existing file. A leftover journal at
    // the target would also end up beside a snapshot it does not belong to when the source has
    // none.
    fs::remove(to);
    fs::remove(journal_of(to));
    fs::copy_file(from, to);
    if (fs::exists(journal_of(from)))
        fs::copy_file(journal_of(from), journal_of(to));
}

// Adds to the plain fixture the journal and a second store, crashed, which stands for the files
// after a crash.
class KeyvalJournal : public Keyval {
protected:
    std::string crashed = "keyval_" + test_name() + "_crashed.kvs";
    void SetUp() override {
        Keyval::SetUp();
        for (const std::string& p : {journal_of(path), crashed, journal_of(crashed)})
            fs::remove(p);
    }
    void TearDown() override {
        // The base class closes the store first. A test may end with crashed open, and its files
        // must not be removed before that close has written them.
        Keyval::TearDown();
        for (const std::string& p : {journal_of(path), crashed, journal_of(crashed)})
            fs::remove(p);
    }
    // Writes round r: 32 writes (one save) of keys k0..k39, values "r.i".
    void write_round(int r) {
        // Rounds walk on through 40 keys, 32 at a time: round 0 sets k0 to k31, round 1 sets k32
        // to k39 and then k0 to k23. It equals one save ending with the round only if no unsaved
        // writes came before.
        for (int i = 0; i < 32; ++i)
            keyval_set(("k" + std::to_string((r * 32 + i) % 40)).c_str(), (std::to_string(r) + "." + std::to_string(i)).c_str());
    }
    // The store holds exactly rounds 0..r-1 (0: the first snapshot only).
    void expect_rounds(int r) {
        // Replays the same writes into a map, where later rounds overwrite earlier ones. After two
        // rounds k0 must be "1.8" and k31 still "0.31". A key not yet written must be absent, so a
        // save too many is noticed as well as one too few.
        std::map<std::string, std::string> want;
        want["base"] = "snapshot";
        for (int q = 0; q < r; ++q)
            for (int i = 0; i < 32; ++i)
                want["k" + std::to_string((q * 32 + i) % 40)] = std::to_string(q) + "." + std::to_string(i);
        for (int k = 0; k < 40; ++k) {
            std::string key = "k" + std::to_string(k);
            const char* got = keyval_get(key.c_str(), "absent");
            EXPECT_EQ(got, want.count(key) ? want[key] : "absent") << key << " after " << r << " rounds";
        }
        EXPECT_STREQ(keyval_get("base", ""), "snapshot");
    }
    // The flush writes the first snapshot and starts the count of 32 afresh, so that each
    // following write_round ends exactly on a save.
    void start_with_snapshot() {
        keyval_init(path.c_str());
        keyval_set("base", "snapshot");
        keyval_flush();
    }
};

TEST_F(KeyvalJournal, SavesAppendToTheJournalAndCloseLeavesAPlainFile) {
    start_with_snapshot();
    const std::string snapshot = read_all(path);
    EXPECT_FALSE(fs::exists(journal_of(path)));
    for (int r = 0; r < 3; ++r)
        write_round(r);
    // Three saves left the snapshot untouched, so they all went to the journal.
    EXPECT_EQ(read_all(path), snapshot);
    std::string journal = read_all(journal_of(path));
    ASSERT_GE(journal.size(), 20u);
    EXPECT_EQ(journal.substr(0, 4), "KVJ0");
    // The journal header carries the size of the snapshot it belongs to, part of what ties the two
    // files together.
    EXPECT_EQ(le32(journal, 4), snapshot.size());

    // Copied before the close, because the close folds the journal away and would leave nothing of
    // a crash to test.
    copy_files(path, crashed);
    keyval_close();
    EXPECT_FALSE(fs::exists(journal_of(path)));
    keyval_init(path.c_str());
    expect_rounds(3);
    // Three rounds make 96 writes and so touch all 40 keys; "base" is the 41st entry.
    EXPECT_EQ(StoredFile(read_all(path)).count, 41u);
    keyval_close();

    // The files a crash would have left give the same store; closing it
    // folds the journal into the snapshot.
    keyval_init(crashed.c_str());
    expect_rounds(3);
    keyval_close();
    EXPECT_FALSE(fs::exists(journal_of(crashed)));
    keyval_init(crashed.c_str());
    expect_rounds(3);
}

TEST_F(KeyvalJournal, ATornOrDamagedRecordEndsTheReplay) {
    start_with_snapshot();
    for (int r = 0; r < 3; ++r)
        write_round(r);
    const std::string snapshot = read_all(path);
    // Its records, without the zeros written ahead of them (the last record
    // ends with a digit).
    std::string journal = read_all(journal_of(path));
    journal.resize(journal.find_last_not_of('\0') + 1);
    keyval_close();
    // Where each record starts: after the 20-byte header, 8 bytes plus L.
    std::vector<size_t> starts;
    // A record is a 4-byte length L, a 4-byte CRC and L bytes of content, so the next one starts 8
    // + L further on.
    for (size_t at = 20; at < journal.size(); at += 8 + le32(journal, at))
        starts.push_back(at);
    ASSERT_EQ(starts.size(), 3u);
    std::string flipped_crc = journal;
    // Byte 5 of a record is inside its CRC field, which takes bytes 4 to 7.
    flipped_crc[starts[1] + 5] ^= 1;
    std::string flipped_pair = journal;
    // Byte 20 of a record is content, 12 bytes in. The length and CRC stay as they were, so only
    // checking the CRC can reveal the change.
    flipped_pair[starts[1] + 20] ^= 0x40;
    std::string long_length = journal;
    // With the zeros stripped, one byte more than the true length reaches past the end of the
    // file.
    put_le32(long_length, starts[2], le32(journal, starts[2]) + 1);
    // rounds is how many whole records must survive. Replay stops at the first bad record, so
    // damage to the second gives 1, although the third is intact.
    struct Case {
        const char* name;
        std::string bytes;
        int rounds;
    } cases[] = {
        {"whole", journal, 3},
        {"last record cut", journal.substr(0, journal.size() - 3), 2},
        {"only the head of the last record", journal.substr(0, starts[2] + 5), 2},
        {"second record's CRC", flipped_crc, 1},
        {"a byte of the second record", flipped_pair, 1},
        {"last length past the end", long_length, 2},
        {"header cut", journal.substr(0, 19), 0},
        {"garbage after the records", journal + std::string(100, '\x5a'), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each case, since the close at the end of the case before
        // folded its journal into the snapshot.
        write_all(crashed, snapshot);
        write_all(journal_of(crashed), c.bytes);
        keyval_init(crashed.c_str());
        expect_rounds(c.rounds);
        keyval_close();
    }

    // Saves after a torn record follow the last whole one.
    write_all(crashed, snapshot);
    write_all(journal_of(crashed), journal.substr(0, journal.size() - 3));
    keyval_init(crashed.c_str());
    // The torn round 2 is written again, then round 3. Had the new records been put behind the
    // torn bytes, the next replay would stop there and yield two rounds instead of four.
    write_round(2);
    write_round(3);
    copy_files(crashed, path);
    keyval_close();
    keyval_init(path.c_str());
    expect_rounds(4);
}

TEST_F(KeyvalJournal, AJournalOfAnotherSnapshotIsNeverReplayed) {
    start_with_snapshot();
    write_round(0);
    const std::string old_snapshot = read_all(path);
    const std::string old_journal = read_all(journal_of(path));
    // A crash after the next snapshot replaced the file, before the journal
    // went: the journal names the snapshot before.
    keyval_set("k0", "reset");
    keyval_close();
    // Puts the journal of the earlier snapshot beside the newer one. If it were replayed, k0 would
    // go back to the "0.0" of round 0.
    write_all(journal_of(path), old_journal);
    keyval_init(path.c_str());
    EXPECT_STREQ(keyval_get("k0", ""), "reset");
    EXPECT_FALSE(fs::exists(journal_of(path)));
    keyval_close();

    // Even when the newer snapshot holds the very pairs of the one before.
    write_all(path, old_snapshot);
    write_all(journal_of(path), old_journal);
    keyval_init(path.c_str());
    expect_rounds(1);
    keyval_set("k1", "0.1");  // what round 0 wrote: the same pairs again
    write_round(1);
    // Round 1 changed k1 to "1.9", so this sets it back to what the old journal also holds. Equal
    // contents must not make that journal count as belonging to this snapshot.
    keyval_set("k1", "0.1");
    keyval_gc();
    keyval_close();
    keyval_init(path.c_str());
    EXPECT_STREQ(keyval_get("k1", ""), "0.1");
    keyval_close();
    std::string again = read_all(path);
    write_all(journal_of(path), old_journal);
    keyval_init(path.c_str());
    EXPECT_STREQ(keyval_get("k1", ""), "0.1");
    // Dropping a foreign journal leaves the snapshot byte for byte as it was.
    EXPECT_EQ(read_all(path), again);

    // No snapshot at all: the journal is dropped.
    keyval_close();
    fs::remove(path);
    write_all(journal_of(path), old_journal);
    keyval_init(path.c_str());
    EXPECT_STREQ(keyval_get("base", "absent"), "absent");
    EXPECT_FALSE(fs::exists(journal_of(path)));
}

// Each round writes 32 values of about 1000 bytes, so a save appends some 32 KiB while the live
// store stays about that size. Sixty rounds come to nearly 2 MiB, far over what the journal may
// reach, so new snapshots are forced.
TEST_F(KeyvalJournal, TheSnapshotIsRewrittenWhenTheJournalOutgrowsIt) {
    start_with_snapshot();
    size_t largest_journal = 0;
    int snapshots = 0;
    std::string snapshot = read_all(path);
    const std::string long_text(1000, 'x');
    for (int r = 0; r < 60; ++r) {
        for (int i = 0; i < 32; ++i)
            keyval_set(("long" + std::to_string(i)).c_str(), (long_text + std::to_string(r)).c_str());
        // Measured after each save. A missing journal counts as 0, as it may be gone just after a
        // new snapshot.
        largest_journal = std::max(largest_journal, size_t(fs::exists(journal_of(path)) ? fs::file_size(journal_of(path)) : 0));
        std::string now = read_all(path);
        // A snapshot is recognised by changed contents: its values end in the round number, so two
        // taken in different rounds differ.
        snapshots += now != snapshot;
        snapshot = now;
    }
    // Records up to 256 KiB, and zeros written ahead of them.
    EXPECT_LE(largest_journal, 600u * 1024);
    EXPECT_GE(snapshots, 2);
    write_round(0);
    // The copy may hold a late snapshot plus newer records; together they must give the last
    // round.
    copy_files(path, crashed);
    keyval_close();
    keyval_init(crashed.c_str());
    expect_rounds(1);
    EXPECT_EQ(std::string(keyval_get("long31", "")), long_text + "59");
}

TEST_F(KeyvalJournal, FilesChangedBehindTheStoreAreWrittenAgainWhole) {
    start_with_snapshot();
    write_round(0);
    // The journal removed, then the snapshot: each next save writes the
    // whole store again.
    fs::remove(journal_of(path));
    // On POSIX a removed file still accepts writes through an open descriptor. Appending to the
    // old journal would seem to work, yet the round would be lost, so the save has to notice that
    // the name is gone.
    write_round(1);
    copy_files(path, crashed);
    keyval_init(crashed.c_str());
    expect_rounds(2);
    keyval_close();
    keyval_init(path.c_str());
    fs::remove(path);
    write_round(2);
    // Checked with ASSERT because copy_files would throw if the snapshot had not been written
    // again.
    ASSERT_TRUE(fs::exists(path));
    copy_files(path, crashed);
    keyval_close();
    keyval_init(crashed.c_str());
    expect_rounds(3);
}

TEST_F(KeyvalJournal, OpeningRemovesTemporariesOfKilledWriters) {
    // A process that is gone, and one that is alive (this one's parent).
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    // Waiting reaps the child. Until then it remains as a zombie whose process id still exists,
    // and its files would not count as left by a dead process.
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
    const std::vector<std::string> stale = {path + "." + dead + ".0.tmp", journal_of(path) + "." + dead + ".12.tmp"};
    // Names that are near misses: a live process, an id that is not a number, no counter,
    // something after .tmp, and another file's prefix. Deleting any of them would destroy a file
    // that is in use or not the store's.
    const std::vector<std::string> kept = {path + "." + alive + ".3.tmp", path + ".x" + dead + ".1.tmp",
                                           path + "." + dead + ".tmp", path + "." + dead + ".1.tmp.old",
                                           "other" + path + "." + dead + ".1.tmp"};
    for (const std::string& name : stale)
        write_all(name, "cut short");
    for (const std::string& name : kept)
        write_all(name, "not a stale temporary");
    keyval_init(path.c_str());
    for (const std::string& name : stale)
        EXPECT_FALSE(fs::exists(name)) << name;
    for (const std::string& name : kept) {
        EXPECT_TRUE(fs::exists(name)) << name;
        // The fixture does not know these names, so they are removed here.
        fs::remove(name);
    }
}

/* ---- Saves under a killed process and a full disk ----
   The writer is a forked child (the test process has no other thread, as a
   death test's). */

constexpr uint32_t WRITER_KEYS = 40;

std::string writer_key(uint64_t i) { return "k" + std::to_string(i % WRITER_KEYS); }

// The newest write the store holds (0 for an empty store).
uint64_t newest_write() {
    uint64_t n = 0;
    for (uint32_t j = 0; j < WRITER_KEYS; ++j) {
        // strtoull stops at the first dot of the tail, so "57..." gives 57. A missing key reads as
        // 0.
        uint64_t v = std::strtoull(keyval_get(("k" + std::to_string(j)).c_str(), "0"), nullptr, 10);
        // Write numbers only grow, and the latest write is still under its key, so the largest
        // number found is the newest write.
        n = v > n ? v : n;
    }
    return n;
}

// Write i stores i under key i % 40 (with a tail that makes the journal
// fill up and the snapshot come round often), endlessly, continuing from
// the file; "ready" goes to fd once the store is loaded.
[[noreturn]] void run_writer(const char* path, int fd) {
    keyval_init(path);
    // Tells the test that loading is over; a kill before that would not hit the writing it is
    // meant for.
    if (write(fd, "ready", 5) != 5)
        _exit(2);
    const std::string tail(1000, '.');
    // Going on from the newest stored write keeps the numbers rising across rounds, which lets the
    // test see any loss of saved writes.
    for (uint64_t i = newest_write() + 1;; ++i)
        keyval_set(writer_key(i).c_str(), (std::to_string(i) + tail).c_str());
}

// 32 small writes (saved), then writes too big for the allowed file size,
// then close: the saves fail and the process carries on.
void run_full_disk(const char* path) {
    // Past the size limit the kernel sends SIGXFSZ, which would end the process. With it ignored,
    // the write fails with an error the store has to handle, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    keyval_init(path);
    for (int i = 0; i < 32; ++i)
        keyval_set(("small" + std::to_string(i)).c_str(), "s");
    rlimit limit{};
    // The limit holds for every file this process writes, including the log that stderr is sent
    // to, which must stay short. It is set after the small writes were saved, and 40 values of
    // 1000 bytes cannot fit under it.
    limit.rlim_cur = limit.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    for (int i = 0; i < 40; ++i)
        keyval_set(("big" + std::to_string(i)).c_str(), std::string(1000, 'b').c_str());
    // Tries once more to save under the limit; it has to return so that the line below is printed.
    keyval_close();
    fprintf(stderr, "writer carried on\n");
}

// Linux lists one entry per thread in this folder.
size_t thread_count() {
    return size_t(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Uses a folder of its own, so that a test can look through it for temporaries and remove
// everything at once.
class KeyvalCrash : public testing::Test {
protected:
    fs::path dir = fs::absolute("keyval_" + test_name());
    // Built from dir, which must therefore stay declared before it.
    std::string path = (dir / "save.kvs").string();
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        keyval_close();
        fs::remove_all(dir);
    }
};

// The store after the first n writes of the writer: what each key must hold.
void expect_writer_state(uint64_t n) {
    for (uint32_t j = 0; j < WRITER_KEYS; ++j) {
        // The latest write up to n that went to key j. For n = 64 and j = 3: (64 - 3) % 40 = 21,
        // and 64 - 21 = 43, which is 3 mod 40. Zero means not yet written, as numbers start at 1:
        // with n = 32, key 0 gives 32 - 32 = 0.
        uint64_t last = n >= j ? n - (n - j) % WRITER_KEYS : 0;
        std::string key = "k" + std::to_string(j);
        if (last == 0)
            EXPECT_STREQ(keyval_get(key.c_str(), "absent"), "absent") << key;
        else
            EXPECT_EQ(std::string(keyval_get(key.c_str(), "absent")), std::to_string(last) + std::string(1000, '.')) << key;
    }
}

TEST_F(KeyvalCrash, EveryFileLeftByAKilledWriterIsAStateItSaved) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> delay_us(0, 6000);
    uint64_t previous = 0;
    int kills_during_a_save = 0;
    int journals_left = 0;
    // fork copies just the calling thread. A lock held by another thread would stay locked in the
    // child for good, so the test must be the only thread.
    ASSERT_EQ(thread_count(), 1u);
    for (int round = 0; round < 200; ++round) {
        int ready_pipe[2];
        ASSERT_EQ(pipe(ready_pipe), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            run_writer(path.c_str(), ready_pipe[1]);
        // The parent gives up its write end so that read returns 0 if the child dies early;
        // otherwise it would wait without end.
        close(ready_pipe[1]);
        // Killed at a random moment once the store is loaded.
        char ready[5] = {};
        ssize_t got = read(ready_pipe[0], ready, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        kill(pid, SIGKILL);
        close(ready_pipe[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // Checked after the wait, so a failure here leaves no child running.
        ASSERT_EQ(got, 5) << "round " << round;
        // A writer that exited by itself had an error, so the end must come from the signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".tmp") {
                // A temporary that is still there shows that the kill struck before its save was
                // finished.
                kills_during_a_save++;
                fs::remove(entry.path());
            }
        // Killed before the first save, the writer leaves no snapshot and there is nothing to
        // compare.
        if (!fs::exists(path))
            continue;
        journals_left += fs::exists(path + ".journal");
        keyval_init(path.c_str());
        uint64_t n = newest_write();
        // Saves fall on each 32nd write, and each writer starts from a saved state. Killed at
        // write 50, it leaves 32; the next one starts at 33 and saves at 64.
        EXPECT_EQ(n % 32, 0u) << "round " << round;
        // A later kill may lose unsaved writes but nothing that an earlier round found on disk.
        EXPECT_GE(n, previous) << "round " << round;
        expect_writer_state(n);
        keyval_close();
        EXPECT_FALSE(fs::exists(path + ".journal"));
        previous = n;
        if (HasFailure())
            break;
    }
    EXPECT_GT(previous, 0u);
    // Guards against an empty success: some kills must have struck in the middle of a snapshot,
    // and some must have left a journal to replay.
    EXPECT_GT(kills_during_a_save, 0);
    EXPECT_GT(journals_left, 0);
    RecordProperty("kills_during_a_save", kills_during_a_save);
    RecordProperty("journals_left", journals_left);
}

/* ---- A fatal error on a worker while the main thread writes ---- */

// Counts the writer keeps in memory shared with the test.
struct FailingWriterCounts {
    // The counts are atomic because the writer's main thread and its I/O worker use them at the
    // same time. The test process reads them after the child has ended.
    std::atomic<uint64_t> started;            // the newest write begun
    std::atomic<uint64_t> returned;           // the newest write that returned
    std::atomic<uint64_t> returned_at_fatal;  // `returned` as the worker failed
    uint32_t fail_after_us;
};

void fail_on_the_worker(void* arg) {
    auto* counts = static_cast<FailingWriterCounts*>(arg);
    usleep(counts->fail_after_us);
    // Taken before the error is raised: LOG_ERROR ends the process, and writes returned by this
    // point are those that must be on disk.
    counts->returned_at_fatal = counts->returned.load();
    LOG_ERROR("io worker failed");
}

// The killed writer's writes, with a flush every 100th write and a close and
// a new init every 320th, while the I/O worker fails after fail_after_us.
[[noreturn]] void run_writer_with_failing_worker(const char* path, FailingWriterCounts* counts) {
    _async_init();
    log_init(nullptr, LOG_LEVEL_WARNING);
    keyval_init(path);
    const std::string tail(1000, '.');
    uint64_t i = newest_write();
    // Set before the worker starts, so that even an immediate failure records the true starting
    // point and not 0.
    counts->started = counts->returned = i;
    async_run_io(fail_on_the_worker, counts);
    for (++i;; ++i) {
        // started goes up before the write and returned after it, so at any moment the store's
        // newest write lies between the two.
        counts->started = i;
        keyval_set(writer_key(i).c_str(), (std::to_string(i) + tail).c_str());
        // Flushes at multiples of 100 shift the saves away from multiples of 32, so the test
        // checks bounds here and not n % 32.
        if (i % 100 == 0)
            keyval_flush();
        // Lets the failure also fall while the store is being closed or loaded, not just during a
        // write.
        if (i % 320 == 0) {
            keyval_close();
            keyval_init(path);
        }
        counts->returned = i;
    }
}

TEST_F(KeyvalCrash, AFatalErrorOnAWorkerSavesAWholeStoreHoldingEveryWriteBeforeIt) {
    // Shared memory is needed because after fork each process has its own copy of ordinary memory,
    // and the child's counts would not reach the test.
    auto* counts = static_cast<FailingWriterCounts*>(
        mmap(nullptr, sizeof(FailingWriterCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(counts, MAP_FAILED);
    std::string err = (dir / "stderr.txt").string();
    std::mt19937 rng(4321);
    std::uniform_int_distribution<uint32_t> fail_after_us(0, 3000);
    int rounds_failing_after_writes = 0;
    ASSERT_EQ(thread_count(), 1u);
    for (int round = 0; round < 200; ++round) {
        // Opened to learn where the round starts, and closed again before the fork so that the
        // child does not inherit an open store.
        keyval_init(path.c_str());
        const uint64_t start = newest_write();
        keyval_close();
        // Placement new sets all counts back to zero in the mapped memory, so no number from the
        // round before is taken for this one.
        new (counts) FailingWriterCounts{};
        counts->fail_after_us = fail_after_us(rng);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            run_writer_with_failing_worker(path.c_str(), counts);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        std::string log = read_all(err);
        // Status 1 is the ordinary end after a fatal error. A crash by signal or a hang-up in the
        // final save would show as something else.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << "round " << round << ", wait status " << status << "\n" << log;
        ASSERT_NE(log.find("ERROR: io worker failed\n"), std::string::npos) << "round " << round << "\n" << log;
        ASSERT_EQ(log.find("did not finish in time"), std::string::npos) << "round " << round << "\n" << log;

        // One whole save: the first n writes, n no fewer than had returned
        // when the worker failed.
        keyval_init(path.c_str());
        uint64_t n = newest_write();
        expect_writer_state(n);
        // If 57 writes had returned when the worker failed, the file must hold at least 57. It may
        // hold more, as the main thread can go on writing for a moment, but none beyond the last
        // one begun.
        EXPECT_GE(n, counts->returned_at_fatal.load()) << "round " << round;
        EXPECT_LE(n, counts->started.load()) << "round " << round;
        // Counts rounds in which a write had returned before the failure. In the others the lower
        // bound is met by what the file held at the start, so more than half must be of this kind.
        rounds_failing_after_writes += counts->returned_at_fatal > start;
        keyval_close();
        if (HasFailure())
            break;
    }
    munmap(counts, sizeof(FailingWriterCounts));
    EXPECT_GT(rounds_failing_after_writes, 100);
    RecordProperty("rounds_failing_after_writes", rounds_failing_after_writes);
}

TEST_F(KeyvalCrash, AFullDiskKeepsTheOldStore) {
    std::string out = (dir / "out.txt").string();
    ASSERT_EQ(thread_count(), 1u);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        run_full_disk(path.c_str());
        // _exit keeps the child from running the test program's exit handlers and from going on
        // with the remaining tests.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string log = read_all(out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    // The failure has to be reported as a warning, not a fatal error, and name the path.
    EXPECT_NE(log.find("WARNING: keyval db could not be saved to " + path + ", the previous file is kept"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("writer carried on"), std::string::npos);

    keyval_init(path.c_str());
    // The small keys were saved before the limit was set, so the last of them must still load; no
    // part of the failed saves may show up.
    EXPECT_STREQ(keyval_get("small31", ""), "s");
    EXPECT_STREQ(keyval_get("big0", "absent"), "absent");
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

}  // namespace
