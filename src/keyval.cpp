#define MEM_FILE "src\\keyval"

#include "keyval.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "datastruct.h"
#include "keyval_journal.h"
#ifdef __EMSCRIPTEN__
#include "web/web_storage.h"
#endif
#include "memory.h"
#include "sys_misc_sdl.h"
#include "utils.h"

/* The store lives in memory as a Dict whose keys and values point into one
   growing block of text. The file is a memory image in the KVS0 layout:

     0   "KVS0"
     4   12, 16, 16      sizes of the dictionary record, the text block
                         record and one slot
     16  count, mask     the dictionary record (its third field, the slot
     24  slots address   array's address, is not read back)
     28  B               the text block record: its address, item size 1,
     32  1               bytes in use S and capacity R
     36  S
     40  R
     44  slots           16 bytes each: key address, value address, hash,
                         hop bitmap; an empty slot is all zero
     ..  text            S bytes of zero-terminated texts

   Text addresses are B plus the text's offset. Reading takes them only as
   offsets from B, checks every one of them and rebuilds the dictionary by
   inserting the pairs again; hash and hop are written for other readers,
   never trusted. The slot array's address is never read back either: each
   snapshot writes one that differs from the one before, so two snapshots
   in a row never have the same bytes.

   That file is the snapshot. Between snapshots a save appends the pairs
   written since the save before to the journal beside it (keyval_journal.h),
   so that a save costs what was written, not the size of the store; the
   snapshot is written again when the journal outgrows half of it, after a
   wipe, and at close, which leaves a plain KVS0 file and no journal. */

namespace {

constexpr char MAGIC[4] = {'K', 'V', 'S', '0'};
constexpr uint32_t HEADER_SIZE = 44;
constexpr uint32_t DICT_RECORD_SIZE = 12;
constexpr uint32_t TEXT_RECORD_SIZE = 16;
constexpr uint32_t SLOT_SIZE = 16;
constexpr uint32_t MIN_SLOTS = 64;
constexpr uint32_t NEIGHBOURHOOD = 32;
// Stored table sizes beyond which keys that still do not fit their
// neighbourhood (crafted to share the whole hash) go to any free slot.
constexpr uint32_t SLOTS_GROWTH_FLOOR = 65536;
constexpr uint32_t SLOTS_GROWTH_FACTOR = 16;
// Addresses written for the slot array (one of [0x1000, 0x10000) in steps
// of 16) and the text block.
constexpr uint32_t SAVED_SLOTS_ADDRESS = 0x1000;
constexpr uint32_t SAVED_TEXT_ADDRESS = 0x10000;
constexpr size_t MAX_TEXT_BYTES = UINT32_MAX - SAVED_TEXT_ADDRESS;
constexpr uint32_t WRITES_PER_SAVE = 32;
constexpr size_t INITIAL_TEXT_BYTES = 1024;
// The journal may grow to half the snapshot, and to this much for any.
constexpr uint64_t JOURNAL_MIN_LIMIT = 256 * 1024;

struct StoredSlot {
    uint32_t key;
    uint32_t value;
    uint32_t hash;
    uint32_t hop;
};
static_assert(sizeof(StoredSlot) == SLOT_SIZE);

struct TextBlock {
    char* data;
    size_t used;
    size_t reserved;
};

char* keyval_file;
Dict keyval_dict;
TextBlock keyval_strs;
size_t garbage_bytes;  // texts that no entry points at any more
uint32_t n_writes;     // towards the next save
bool unsaved;          // the file lags behind memory
bool keyval_initialized;
// The image of the last save, kept for the next one.
uint8_t* save_image;
size_t save_image_reserved;

// The snapshot on disk as this store last wrote or read it.
struct Snapshot {
    bool known;  // false: there is none, or it is no longer the store's
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    bool crc_known;  // worked out when a journal is first bound to it
    uint32_t crc;
    uint32_t slots_address;
};
Snapshot snapshot;

char* journal_path;
int journal_fd = -1;     // open while the journal extends the snapshot
dev_t journal_dev;
ino_t journal_ino;
uint64_t journal_bytes;  // its whole part, header included
uint64_t journal_room;   // its size, zeros written ahead included
KeyvalRecord pending;    // the pairs written since the last save
bool snapshot_due;       // after a wipe, or a journal that cannot grow

// Every call into the store holds store_mutex for its whole length, so that
// the save before a fatal exit, which may run on a worker thread, never
// meets a call half done on the main thread. A plain mutex: its timed lock
// is one ThreadSanitizer sees (std::timed_mutex's is not).
pthread_mutex_t store_mutex = PTHREAD_MUTEX_INITIALIZER;
// Set while this thread is inside a call: a fatal error raised there may
// have left the store half changed.
thread_local bool in_store_call;
// How long the save before a fatal exit waits for a call on another thread
// to end: well inside the log's 10 seconds for all of the exit work, since
// that call may be stuck on something the failing thread holds.
constexpr time_t FATAL_SAVE_WAIT_S = 5;
// Set while that save waits: calls starting meanwhile wait behind it, or a
// thread calling in a loop could take the mutex again each time first.
std::atomic<bool> fatal_save_waiting{false};

class StoreCall {
public:
    StoreCall() {
        while (fatal_save_waiting.load())
            usleep(1000);
        pthread_mutex_lock(&store_mutex);
        in_store_call = true;
    }
    ~StoreCall() {
        in_store_call = false;
        pthread_mutex_unlock(&store_mutex);
    }
    StoreCall(const StoreCall&) = delete;
    StoreCall& operator=(const StoreCall&) = delete;
};

/* ---- Text block ---- */

// Repoints every key and value from one copy of the texts to another.
void _rebase(const char* from, size_t size, char* to) {
    for (DictEntry* e = dict_next(&keyval_dict, nullptr); e; e = dict_next(&keyval_dict, e)) {
        if (e->key >= from && e->key < from + size)
            e->key = to + (e->key - from);
        const char* v = static_cast<const char*>(e->value);
        if (v >= from && v < from + size)
            e->value = to + (v - from);
    }
}

void _strs_init(size_t reserve) {
    keyval_strs.reserved = reserve > INITIAL_TEXT_BYTES ? reserve : INITIAL_TEXT_BYTES;
    keyval_strs.data = static_cast<char*>(MEM_ALLOC(keyval_strs.reserved));
    keyval_strs.used = 0;
}

// Makes room for extra more bytes, moving the block (and every pointer into
// it) when it has to grow.
void _strs_reserve(size_t extra) {
    TextBlock& s = keyval_strs;
    if (extra > MAX_TEXT_BYTES - s.used)
        LOG_ERROR("keyval store is too large to be saved");
    if (s.used + extra <= s.reserved)
        return;
    size_t reserved = s.reserved * 2;
    if (reserved < s.used + extra)
        reserved = s.used + extra;
    char* data = static_cast<char*>(MEM_ALLOC(reserved));
    memcpy(data, s.data, s.used);
    _rebase(s.data, s.used, data);
    mem_free(s.data);
    s.data = data;
    s.reserved = reserved;
}

// Appends len bytes of text and a terminating zero.
char* _strs_append(const char* text, size_t len) {
    char* copy = keyval_strs.data + keyval_strs.used;
    memcpy(copy, text, len);
    copy[len] = '\0';
    keyval_strs.used += len + 1;
    return copy;
}

// A caller's text that lies in the block, as an offset that survives a move.
ptrdiff_t _offset_in_block(const char* text) {
    const TextBlock& s = keyval_strs;
    return text >= s.data && text < s.data + s.used ? text - s.data : -1;
}

/* Copies every live text into a block of its own: keys in slot order, then
   values in slot order. */
void _gc(void) {
    size_t live = 0;
    for (DictEntry* e = dict_next(&keyval_dict, nullptr); e; e = dict_next(&keyval_dict, e))
        live += strlen(e->key) + 1 + strlen(static_cast<const char*>(e->value)) + 1;
    TextBlock old = keyval_strs;
    _strs_init(live + live / 2);
    for (DictEntry* e = dict_next(&keyval_dict, nullptr); e; e = dict_next(&keyval_dict, e))
        e->key = _strs_append(e->key, strlen(e->key));
    for (DictEntry* e = dict_next(&keyval_dict, nullptr); e; e = dict_next(&keyval_dict, e)) {
        const char* v = static_cast<const char*>(e->value);
        e->value = _strs_append(v, strlen(v));
    }
    mem_free(old.data);
    garbage_bytes = 0;
}

/* Stores a pair (texts of the given lengths, which may lie in the block): an
   existing key keeps its text and gets the new value. */
void _store_pair(const char* key, size_t key_len, const char* value, size_t value_len) {
    ptrdiff_t key_at = _offset_in_block(key);
    ptrdiff_t value_at = _offset_in_block(value);
    _strs_reserve(key_len + 1 + value_len + 1);
    if (key_at >= 0)
        key = keyval_strs.data + key_at;
    if (value_at >= 0)
        value = keyval_strs.data + value_at;
    // The key is looked up as a copy at the end of the block, which stays
    // there only for a new key.
    char* key_copy = _strs_append(key, key_len);
    DictEntry* e = dict_entry(&keyval_dict, key_copy);
    if (e) {
        keyval_strs.used -= key_len + 1;
        garbage_bytes += strlen(static_cast<const char*>(e->value)) + 1;
        e->value = _strs_append(value, value_len);
    } else {
        dict_set(&keyval_dict, key_copy, _strs_append(value, value_len));
    }
    if (garbage_bytes > keyval_strs.used / 2)
        _gc();
}

/* ---- Saving ---- */

// Hopscotch placement in the stored table, as the dictionary places keys.
bool _place(StoredSlot* slots, uint32_t mask, const StoredSlot& entry) {
    uint32_t home = entry.hash & mask;
    uint32_t d = 0;
    while (d <= mask && slots[(home + d) & mask].key)
        d++;
    if (d > mask)
        return false;
    while (d >= NEIGHBOURHOOD) {
        uint32_t free_slot = home + d;
        bool moved = false;
        for (uint32_t j = NEIGHBOURHOOD - 1; j >= 1 && !moved; --j) {
            StoredSlot& g = slots[(free_slot - j) & mask];
            uint32_t movable = g.hop & ((1u << j) - 1);
            if (!movable)
                continue;
            uint32_t k = std::countr_zero(movable);
            StoredSlot& from = slots[(free_slot - j + k) & mask];
            StoredSlot& to = slots[free_slot & mask];
            to = StoredSlot{from.key, from.value, from.hash, to.hop};
            from.key = from.value = from.hash = 0;
            g.hop = (g.hop & ~(1u << k)) | (1u << j);
            d = d - j + k;
            moved = true;
        }
        if (!moved)
            return false;
    }
    StoredSlot& e = slots[(home + d) & mask];
    e.key = entry.key;
    e.value = entry.value;
    e.hash = entry.hash;
    slots[home].hop |= 1u << d;
    return true;
}

// The dictionary hashes keys as the format does (murmur, seed 7).
StoredSlot _stored_entry(const DictEntry* e) {
    uint32_t key = SAVED_TEXT_ADDRESS + uint32_t(e->key - keyval_strs.data);
    uint32_t value = SAVED_TEXT_ADDRESS + uint32_t(static_cast<const char*>(e->value) - keyval_strs.data);
    return StoredSlot{key, value, e->hash, 0};
}

// Fills a stored table of n_slots slots with every key, each within its
// neighbourhood; false when one does not fit. On the last try a key that
// does not fit takes any free slot instead, so nothing is ever dropped.
bool _fill_table(StoredSlot* slots, uint32_t n_slots, bool last_try) {
    uint32_t mask = n_slots - 1;
    memset(slots, 0, size_t(n_slots) * SLOT_SIZE);
    for (DictEntry* e = dict_next(&keyval_dict, nullptr); e; e = dict_next(&keyval_dict, e)) {
        StoredSlot entry = _stored_entry(e);
        if (_place(slots, mask, entry))
            continue;
        if (!last_try)
            return false;
        uint32_t i = entry.hash & mask;
        while (slots[i].key)
            i = (i + 1) & mask;
        slots[i] = entry;
    }
    return true;
}

void _put_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t _get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void _image_reserve(size_t size) {
    if (size <= save_image_reserved)
        return;
    mem_free(save_image);
    save_image = static_cast<uint8_t*>(MEM_ALLOC(size));
    save_image_reserved = size;
}

uint32_t _next_slots_address(uint32_t previous) {
    uint32_t next = previous + 16;
    if (next >= SAVED_TEXT_ADDRESS || next < SAVED_SLOTS_ADDRESS)
        next = previous == SAVED_SLOTS_ADDRESS ? SAVED_SLOTS_ADDRESS + 16 : SAVED_SLOTS_ADDRESS;
    return next;
}

/* The file image of the store, in save_image; returns its size. The stored
   table is the smallest power of two from 64 slots that holds every key
   within its neighbourhood at the dictionary's load; keys crafted to share
   their hash make it grow, up to a limit. */
size_t _build_image(void) {
    uint32_t n_keys = 0;
    for (DictEntry* e = dict_next(&keyval_dict, nullptr); e; e = dict_next(&keyval_dict, e))
        n_keys++;
    uint32_t n_slots = MIN_SLOTS;
    while (uint64_t(n_keys) * 8 > uint64_t(n_slots) * 7)
        n_slots *= 2;
    uint32_t max_slots = n_slots * SLOTS_GROWTH_FACTOR;
    if (max_slots < SLOTS_GROWTH_FLOOR)
        max_slots = SLOTS_GROWTH_FLOOR;

    size_t text_bytes = keyval_strs.used;
    StoredSlot* slots;
    for (;; n_slots *= 2) {
        _image_reserve(HEADER_SIZE + size_t(n_slots) * SLOT_SIZE + text_bytes);
        slots = reinterpret_cast<StoredSlot*>(save_image + HEADER_SIZE);
        if (_fill_table(slots, n_slots, n_slots >= max_slots))
            break;
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (uint32_t i = 0; i < n_slots; ++i) {
            StoredSlot s = slots[i];
            uint8_t* p = reinterpret_cast<uint8_t*>(&slots[i]);
            _put_le32(p, s.key);
            _put_le32(p + 4, s.value);
            _put_le32(p + 8, s.hash);
            _put_le32(p + 12, s.hop);
        }
    }

    uint8_t* h = save_image;
    memcpy(h, MAGIC, 4);
    const uint32_t fields[] = {DICT_RECORD_SIZE, TEXT_RECORD_SIZE, SLOT_SIZE,
                               n_keys, n_slots - 1, _next_slots_address(snapshot.slots_address),
                               SAVED_TEXT_ADDRESS, 1, uint32_t(text_bytes),
                               uint32_t(keyval_strs.reserved < MAX_TEXT_BYTES ? keyval_strs.reserved : text_bytes)};
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
        _put_le32(h + 4 + 4 * i, fields[i]);
    size_t text_at = HEADER_SIZE + size_t(n_slots) * SLOT_SIZE;
    memcpy(save_image + text_at, keyval_strs.data, text_bytes);
    return text_at + text_bytes;
}

/* ---- Saving: snapshot or journal ---- */

bool _same_file(const struct stat& st, dev_t dev, ino_t ino) { return st.st_dev == dev && st.st_ino == ino; }

void _note_snapshot(const struct stat& st, uint32_t crc, uint32_t slots_address) {
    snapshot = Snapshot{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, true, crc, slots_address};
}

// The CRC of the snapshot file as it is on disk.
bool _snapshot_file_crc(uint32_t* crc) {
    FILE* f = fopen(keyval_file, "rb");
    if (!f)
        return false;
    uint8_t chunk[65536];
    *crc = 0;
    uint64_t total = 0;
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0; total += n)
        *crc = keyval_journal_crc(*crc, chunk, n);
    bool whole = !ferror(f) && total == uint64_t(snapshot.size);
    fclose(f);
    return whole;
}

// The snapshot is still the file this store last wrote or read.
bool _snapshot_unchanged(void) {
    struct stat st;
    return snapshot.known && stat(keyval_file, &st) == 0 && _same_file(st, snapshot.dev, snapshot.ino) &&
           st.st_size == snapshot.size && st.st_mtim.tv_sec == snapshot.mtime.tv_sec &&
           st.st_mtim.tv_nsec == snapshot.mtime.tv_nsec;
}

void _journal_close(void) {
    if (journal_fd >= 0)
        close(journal_fd);
    journal_fd = -1;
    journal_bytes = 0;
}

bool _journal_opened(int fd, uint64_t whole) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    journal_fd = fd;
    journal_dev = st.st_dev;
    journal_ino = st.st_ino;
    journal_bytes = whole;
    journal_room = whole;
    return true;
}

// The pending pairs may go to the journal: it extends the snapshot on disk
// and stays within its share of it.
bool _journal_fits(void) {
    if (snapshot_due || !_snapshot_unchanged())
        return false;
    if (!snapshot.crc_known && !(snapshot.crc_known = _snapshot_file_crc(&snapshot.crc)))
        return false;
    uint64_t limit = uint64_t(snapshot.size) / 2;
    if (limit < JOURNAL_MIN_LIMIT)
        limit = JOURNAL_MIN_LIMIT;
    uint64_t after = (journal_fd >= 0 ? journal_bytes : KEYVAL_JOURNAL_HEADER_SIZE) + pending.used;
    if (after > limit || pending.used - KEYVAL_JOURNAL_RECORD_HEAD > UINT32_MAX)
        return false;
    struct stat st;
    return journal_fd < 0 || (stat(journal_path, &st) == 0 && _same_file(st, journal_dev, journal_ino));
}

bool _append_journal(void) {
    keyval_record_seal(&pending);
    bool ok;
    if (journal_fd < 0) {
        int fd = keyval_journal_create(journal_path, uint64_t(snapshot.size), snapshot.crc, &pending);
        ok = fd >= 0 && _journal_opened(fd, KEYVAL_JOURNAL_HEADER_SIZE + pending.used);
        // A journal on disk that this store cannot append to is replaced by
        // the next snapshot.
        snapshot_due = !ok && fd >= 0;
    } else {
        bool cut_back;
        ok = keyval_journal_append(journal_fd, journal_bytes, &journal_room, &pending, &cut_back);
        if (ok) {
            journal_bytes += pending.used;
        } else if (!cut_back) {
            _journal_close();
            snapshot_due = true;
        }
    }
    if (ok) {
        keyval_record_clear(&pending);
#ifdef __EMSCRIPTEN__
        web_storage_keep(journal_path);
#endif
    }
    return ok;
}

// Writes the whole store as the snapshot; the journal is then behind it.
bool _write_snapshot(void) {
    size_t size = _build_image();
    if (!file_replace(keyval_file, save_image, size))
        return false;
    // A journal left here (a crash before its removal) names the snapshot
    // before this one, so it is never replayed onto this one.
    _journal_close();
    remove(journal_path);
    uint32_t slots_address = _get_le32(save_image + 24);
    snapshot = Snapshot{};
    snapshot.slots_address = slots_address;
    struct stat st;
    if (stat(keyval_file, &st) == 0)
        _note_snapshot(st, keyval_journal_crc(0, save_image, size), slots_address);
    snapshot_due = false;
    keyval_record_clear(&pending);
    return true;
}

/* Saves what changed: to the journal, or as a snapshot when the journal is
   full or cannot be used. compact: as a snapshot in any case, when there
   is a journal or a change (with the journal kept if that fails). */
void _flush(bool compact = false) {
    if (!unsaved && !(compact && journal_fd >= 0))
        return;
    uint32_t start = time_ms_current();
    bool saved = !compact && _journal_fits() ? _append_journal() : _write_snapshot();
    if (!saved && compact && unsaved && _journal_fits())
        saved = _append_journal();
    if (!saved) {
        LOG_WARNING("keyval db could not be saved to %s, the previous file is kept", keyval_file);
        return;
    }
    unsaved = false;
    LOG_INFO("keyval db flushed in %ums", time_ms_current() - start);
}

/* ---- Loading ---- */

// A file being loaded. A refused file ends the process; what the load built
// is released first, so a host that outlives fatal errors keeps nothing.
struct Loading {
    const char* path;
    FILE* f;
    bool dict_ready;

    [[noreturn]] void refuse(const char* message) {
        release();
        LOG_ERROR("%s", message);
    }

    [[noreturn]] void damaged(const char* why) {
        release();
        LOG_ERROR("Damaged keyval file %s: %s", path, why);
    }

    void release() {
        file_close(f);
        if (dict_ready)
            dict_free(&keyval_dict);
        mem_free(keyval_strs.data);
        keyval_strs = TextBlock{};
    }
};

void _load(const char* path) {
    Loading l = {path, file_open(path), false};
    FILE* f = l.f;
    int32_t file_bytes = file_size(f);
    uint8_t header[HEADER_SIZE];
    if (file_bytes < 4)
        l.refuse("Unable to load keyval file");
    file_read(f, header, 4);
    if (memcmp(header, MAGIC, 4) != 0)
        l.refuse("Unable to load keyval file");
    if (uint32_t(file_bytes) < HEADER_SIZE)
        l.damaged("the header is cut short");
    file_read(f, header + 4, HEADER_SIZE - 4);
    if (_get_le32(header + 4) != DICT_RECORD_SIZE || _get_le32(header + 8) != TEXT_RECORD_SIZE ||
        _get_le32(header + 12) != SLOT_SIZE)
        l.refuse("keyval struct size mismatch");

    uint32_t count = _get_le32(header + 16);
    uint64_t n_slots = uint64_t(_get_le32(header + 20)) + 1;
    uint32_t slots_address = _get_le32(header + 24);
    uint32_t base = _get_le32(header + 28);
    uint32_t item_size = _get_le32(header + 32);
    uint32_t text_bytes = _get_le32(header + 36);
    uint32_t text_reserved = _get_le32(header + 40);
    if (item_size != 1)
        l.damaged("the text item size is not 1");
    if (text_reserved < text_bytes)
        l.damaged("the text capacity is below the text size");
    if (n_slots < MIN_SLOTS || (n_slots & (n_slots - 1)) != 0)
        l.damaged("the slot count is not a power of two from 64");
    if (count > n_slots)
        l.damaged("the entry count is above the slot count");
    if (base == 0 || uint64_t(base) + text_bytes > (uint64_t(1) << 32))
        l.damaged("the text address is out of range");
    if (HEADER_SIZE + n_slots * SLOT_SIZE + text_bytes > uint64_t(file_bytes))
        l.damaged("the slots and texts pass the end of the file");

    // The texts first, so that the slots can be checked as they are read.
    file_seek(f, int32_t(HEADER_SIZE + n_slots * SLOT_SIZE));
    _strs_init(text_bytes + text_bytes / 2);
    file_read(f, keyval_strs.data, text_bytes);
    keyval_strs.used = text_bytes;
    // A zero at the end of the texts ends every text that starts inside them.
    if (text_bytes && keyval_strs.data[text_bytes - 1] != '\0')
        l.damaged("the texts do not end with a zero");

    file_seek(f, int32_t(HEADER_SIZE));
    dict_init(&keyval_dict);
    l.dict_ready = true;
    dict_reserve(&keyval_dict, count);
    size_t live = 0;
    uint8_t chunk[SLOT_SIZE * 512];
    for (uint64_t first = 0; first < n_slots; first += 512) {
        file_read(f, chunk, sizeof(chunk) < (n_slots - first) * SLOT_SIZE ? sizeof(chunk) : (n_slots - first) * SLOT_SIZE);
        for (uint32_t i = 0; i < 512 && first + i < n_slots; ++i) {
            const uint8_t* s = chunk + i * SLOT_SIZE;
            uint32_t key = _get_le32(s);
            uint32_t value = _get_le32(s + 4);
            if (key == 0) {
                if (value || _get_le32(s + 8) || _get_le32(s + 12))
                    l.damaged("an empty slot is not all zero");
                continue;
            }
            // Unsigned: an address below the base wraps far beyond the texts.
            if (key - base >= text_bytes || value - base >= text_bytes)
                l.damaged("a text address lies outside the texts");
            const char* key_text = keyval_strs.data + (key - base);
            const char* value_text = keyval_strs.data + (value - base);
            dict_set(&keyval_dict, key_text, const_cast<char*>(value_text));
            live += strlen(key_text) + 1 + strlen(value_text) + 1;
        }
    }
    struct stat st;
    if (fstat(fileno(f), &st) == 0) {
        _note_snapshot(st, 0, slots_address);
        snapshot.crc_known = false;
    }
    file_close(f);
    // Only texts shared by several slots (never written so) make live pass the size.
    garbage_bytes = live < text_bytes ? text_bytes - live : 0;
}

void _replay_pair(const char* key, size_t key_len, const char* value, size_t value_len, void*) {
    _store_pair(key, key_len, value, value_len);
}

/* Replays the journal that extends the loaded snapshot and keeps it for the
   saves to come; a journal that extends no snapshot here is removed. */
void _open_journal(void) {
    FILE* f = fopen(journal_path, "rb");
    if (!f)
        return;
    uint64_t bound_size;
    uint32_t bound_crc;
    bool extends = snapshot.known && keyval_journal_read_header(f, &bound_size, &bound_crc) &&
                   bound_size == uint64_t(snapshot.size) &&
                   (snapshot.crc_known = _snapshot_file_crc(&snapshot.crc)) && bound_crc == snapshot.crc;
    if (!extends) {
        fclose(f);
        remove(journal_path);
        return;
    }
    uint64_t whole = keyval_journal_replay(f, _replay_pair, nullptr);
    bool torn = fseeko(f, 0, SEEK_END) != 0 || uint64_t(ftello(f)) != whole;
    fclose(f);
    int fd = keyval_journal_open(journal_path);
    bool whole_on_disk = fd >= 0 && (!torn || keyval_journal_cut(fd, whole));
    if (whole_on_disk && _journal_opened(fd, whole))  // which closes fd on failure
        return;
    if (fd >= 0 && !whole_on_disk)
        close(fd);
    // The next save writes what was replayed as a snapshot.
    snapshot_due = true;
    unsaved = true;
}

void _check_initialized(const char* what) {
    if (!keyval_initialized)
        LOG_ERROR("%s called before keyval_init", what);
}

// Numbers keep their six-decimal form when it reads back as the same number.
void _format_number(double value, char* out, size_t size) {
    int n = snprintf(out, size, "%f", value);
    if (n > 0 && size_t(n) < size && strtod(out, nullptr) == value)
        return;
    snprintf(out, size, "%.17g", value);
}

void _close(void) {
    if (!keyval_initialized)
        return;
    if (unsaved || journal_fd >= 0) {
        _gc();
        _flush(true);
    }
    _journal_close();
    dict_free(&keyval_dict);
    mem_free(keyval_strs.data);
    keyval_strs = TextBlock{};
    keyval_record_free(&pending);
    keyval_initialized = false;
    mem_free(save_image);
    save_image = nullptr;
    save_image_reserved = 0;
    mem_free(keyval_file);
    keyval_file = nullptr;
    mem_free(journal_path);
    journal_path = nullptr;
}

/* Run before a fatal exit, from whichever thread failed. It waits for a call
   another thread is in (the save it makes is then of a whole call), and
   saves nothing when that call does not end in time or when the failing
   thread is itself inside one: there the store, the pending record or the
   journal may be half changed, and the disk keeps the last whole save. */
void _save_before_fatal_exit(void) {
    if (in_store_call)
        return;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += FATAL_SAVE_WAIT_S;
    fatal_save_waiting = true;
    bool locked = pthread_mutex_timedlock(&store_mutex, &deadline) == 0;
    fatal_save_waiting = false;
    if (!locked)
        return;
    if (keyval_initialized)
        _flush();
    pthread_mutex_unlock(&store_mutex);
}

}  // namespace

extern "C" void keyval_init(const char* path) {
    StoreCall call;
    _close();
    n_writes = 0;
    unsaved = false;
    snapshot_due = false;
    garbage_bytes = 0;
    snapshot = Snapshot{};
    file_replace_remove_stale(path);
    if (file_exists(path)) {
        _load(path);
    } else {
        dict_init(&keyval_dict);
        _strs_init(INITIAL_TEXT_BYTES);
    }
    keyval_file = strclone(path);
    journal_path = static_cast<char*>(MEM_ALLOC(strlen(path) + sizeof(".journal")));
    strcpy(journal_path, path);
    strcat(journal_path, ".journal");
    file_replace_remove_stale(journal_path);
    keyval_record_init(&pending);
    _open_journal();
    keyval_initialized = true;
    log_on_fatal_exit(_save_before_fatal_exit);
}

extern "C" void keyval_close(void) {
    StoreCall call;
    _close();
}

extern "C" const char* keyval_get(const char* key, const char* def) {
    StoreCall call;
    if (!keyval_initialized)
        return def;
    const char* value = static_cast<const char*>(dict_get(&keyval_dict, key));
    return value ? value : def;
}

extern "C" int32_t keyval_get_int(const char* key, int32_t def) {
    const char* text = keyval_get(key, nullptr);
    if (!text)
        return def;
    char* end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return def;
    return int32_t(v);
}

extern "C" double keyval_get_float(const char* key, double def) {
    const char* text = keyval_get(key, nullptr);
    if (!text)
        return def;
    char* end;
    double v = strtod(text, &end);
    return end == text ? def : v;
}

extern "C" bool keyval_get_bool(const char* key, bool def) {
    const char* text = keyval_get(key, nullptr);
    return text ? text[0] != '\0' : def;
}

extern "C" void keyval_set(const char* key, const char* value) {
    StoreCall call;
    _check_initialized("keyval_set");
    size_t key_len = strlen(key);
    size_t value_len = strlen(value);
    // Refused before anything is recorded: record lengths are 32 bits.
    if (key_len + value_len + 2 > MAX_TEXT_BYTES - keyval_strs.used)
        LOG_ERROR("keyval store is too large to be saved");
    if (!snapshot_due)
        keyval_record_add(&pending, key, key_len, value, value_len);
    _store_pair(key, key_len, value, value_len);
    unsaved = true;
    if (++n_writes >= WRITES_PER_SAVE) {
        _flush();
        n_writes = 0;
    }
}

extern "C" void keyval_set_int(const char* key, int32_t value) {
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    keyval_set(key, text);
}

extern "C" void keyval_set_float(const char* key, double value) {
    char text[512];
    _format_number(value, text, sizeof(text));
    keyval_set(key, text);
}

extern "C" void keyval_set_bool(const char* key, bool value) {
    keyval_set(key, value ? "1" : "");
}

extern "C" void keyval_flush(void) {
    StoreCall call;
    if (!keyval_initialized)
        return;
    _flush();
    n_writes = 0;
}

extern "C" void keyval_gc(void) {
    StoreCall call;
    if (!keyval_initialized)
        return;
    _gc();
}

extern "C" void keyval_wipe(void) {
    StoreCall call;
    if (!keyval_initialized)
        return;
    dict_free(&keyval_dict);
    dict_init(&keyval_dict);
    keyval_strs.used = 0;
    garbage_bytes = 0;
    // Saved as an empty snapshot (with what is written after it), which
    // leaves the journal behind.
    keyval_record_clear(&pending);
    snapshot_due = true;
    unsaved = true;
}

extern "C" void keyval_app_suspend(void) {
    StoreCall call;
    if (!keyval_initialized)
        return;
    _gc();
    _flush();
}
