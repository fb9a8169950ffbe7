#define MEM_FILE "src\\keyval"

#include "keyval.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "async.h"
#include "datastruct.h"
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
   never trusted. */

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
// Addresses written for the slot array and the text block.
constexpr uint32_t SAVED_SLOTS_ADDRESS = 0x1000;
constexpr uint32_t SAVED_TEXT_ADDRESS = 0x10000;
constexpr size_t MAX_TEXT_BYTES = UINT32_MAX - SAVED_TEXT_ADDRESS;
constexpr uint32_t WRITES_PER_SAVE = 32;
constexpr size_t INITIAL_TEXT_BYTES = 1024;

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
CriticalSection keyval_cs = -1;
// The image of the last save, kept for the next one.
uint8_t* save_image;
size_t save_image_reserved;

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

char* _strs_append(const char* text, size_t size) {
    char* copy = keyval_strs.data + keyval_strs.used;
    memcpy(copy, text, size);
    keyval_strs.used += size;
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
        e->key = _strs_append(e->key, strlen(e->key) + 1);
    for (DictEntry* e = dict_next(&keyval_dict, nullptr); e; e = dict_next(&keyval_dict, e)) {
        const char* v = static_cast<const char*>(e->value);
        e->value = _strs_append(v, strlen(v) + 1);
    }
    mem_free(old.data);
    garbage_bytes = 0;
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
                               n_keys, n_slots - 1, SAVED_SLOTS_ADDRESS,
                               SAVED_TEXT_ADDRESS, 1, uint32_t(text_bytes),
                               uint32_t(keyval_strs.reserved < MAX_TEXT_BYTES ? keyval_strs.reserved : text_bytes)};
    for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
        _put_le32(h + 4 + 4 * i, fields[i]);
    size_t text_at = HEADER_SIZE + size_t(n_slots) * SLOT_SIZE;
    memcpy(save_image + text_at, keyval_strs.data, text_bytes);
    return text_at + text_bytes;
}

void _flush(void) {
    if (!unsaved)
        return;
    uint32_t start = time_ms_current();
    async_enter_cs(keyval_cs);
    size_t size = _build_image();
    async_leave_cs(keyval_cs);
    if (!file_replace(keyval_file, save_image, size)) {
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
    file_close(f);
    // Only texts shared by several slots (never written so) make live pass the size.
    garbage_bytes = live < text_bytes ? text_bytes - live : 0;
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

}  // namespace

extern "C" void keyval_init(const char* path) {
    if (keyval_initialized)
        keyval_close();
    if (keyval_cs < 0)
        keyval_cs = async_make_cs();
    n_writes = 0;
    unsaved = false;
    garbage_bytes = 0;
    if (file_exists(path)) {
        _load(path);
    } else {
        dict_init(&keyval_dict);
        _strs_init(INITIAL_TEXT_BYTES);
    }
    keyval_file = strclone(path);
    keyval_initialized = true;
    log_on_fatal_exit(keyval_flush);
}

extern "C" void keyval_close(void) {
    if (!keyval_initialized)
        return;
    if (unsaved) {
        async_enter_cs(keyval_cs);
        _gc();
        async_leave_cs(keyval_cs);
        _flush();
    }
    async_enter_cs(keyval_cs);
    dict_free(&keyval_dict);
    mem_free(keyval_strs.data);
    keyval_strs = TextBlock{};
    keyval_initialized = false;
    async_leave_cs(keyval_cs);
    mem_free(save_image);
    save_image = nullptr;
    save_image_reserved = 0;
    mem_free(keyval_file);
    keyval_file = nullptr;
}

extern "C" const char* keyval_get(const char* key, const char* def) {
    if (!keyval_initialized)
        return def;
    async_enter_cs(keyval_cs);
    const char* value = static_cast<const char*>(dict_get(&keyval_dict, key));
    async_leave_cs(keyval_cs);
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
    _check_initialized("keyval_set");
    async_enter_cs(keyval_cs);
    size_t key_size = strlen(key) + 1;
    size_t value_size = strlen(value) + 1;
    ptrdiff_t key_at = _offset_in_block(key);
    ptrdiff_t value_at = _offset_in_block(value);
    DictEntry* e = dict_entry(&keyval_dict, key);
    _strs_reserve(e ? value_size : key_size + value_size);
    if (key_at >= 0)
        key = keyval_strs.data + key_at;
    if (value_at >= 0)
        value = keyval_strs.data + value_at;
    if (e) {
        garbage_bytes += strlen(static_cast<const char*>(e->value)) + 1;
        e->value = _strs_append(value, value_size);
    } else {
        const char* key_copy = _strs_append(key, key_size);
        dict_set(&keyval_dict, key_copy, _strs_append(value, value_size));
    }
    if (garbage_bytes > keyval_strs.used / 2)
        _gc();
    unsaved = true;
    bool save = ++n_writes >= WRITES_PER_SAVE;
    async_leave_cs(keyval_cs);
    if (save) {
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
    if (!keyval_initialized)
        return;
    _flush();
    n_writes = 0;
}

extern "C" void keyval_gc(void) {
    if (!keyval_initialized)
        return;
    async_enter_cs(keyval_cs);
    _gc();
    async_leave_cs(keyval_cs);
}

extern "C" void keyval_wipe(void) {
    if (!keyval_initialized)
        return;
    async_enter_cs(keyval_cs);
    dict_free(&keyval_dict);
    dict_init(&keyval_dict);
    keyval_strs.used = 0;
    garbage_bytes = 0;
    async_leave_cs(keyval_cs);
}

extern "C" void keyval_app_suspend(void) {
    if (!keyval_initialized)
        return;
    keyval_gc();
    _flush();
}
