// Writes, extends and replays a journal of key and value texts: a header holding the size and CRC
// of a snapshot, then records, each headed by its length and CRC. Pairs are gathered in a
// KeyvalRecord, which must be sealed after the last add and before it goes to disk, either in a
// new journal or appended to an open one. Replay stops at the first record that is not whole and
// returns the offset where sound data ends. The caller keeps the descriptor, the append offset and
// the room between calls.
#define MEM_FILE "src\\keyval_journal"

#include "keyval_journal.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "memory.h"
#include "utils.h"

namespace {

constexpr char MAGIC[4] = {'K', 'V', 'J', '0'};
// Zeros written ahead of the records at a time: a record then overwrites
// bytes the file already holds, and its sync changes no size (which on a
// busy disk waits for every other file's changes to be committed).
constexpr uint64_t GROWTH = 256 * 1024;

// Continues after a short write or an interrupting signal. A write of zero bytes counts as
// failure, since retrying it could loop forever.
bool _write_all(int fd, const uint8_t* data, size_t size, uint64_t at) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool _write_zeros(int fd, uint64_t at, uint64_t size) {
    static const uint8_t zeros[65536] = {};
    for (uint64_t done = 0; done < size;) {
        size_t n = size - done < sizeof(zeros) ? size_t(size - done) : sizeof(zeros);
        if (!_write_all(fd, zeros, n, at + done))
            return false;
        done += n;
    }
    return true;
}

void _put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Each byte is widened before its shift, because a top byte of 128 or more shifted by 24 would
// overflow a signed int.
uint32_t _get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// May move the buffer, so pointers into r->data must be taken afterwards. With 256 reserved and
// 200 used, 100 more bytes give 512, while 1000 more give exactly 1200.
void _record_reserve(KeyvalRecord* r, size_t extra) {
    if (r->used + extra <= r->reserved)
        return;
    size_t reserved = r->reserved * 2;
    if (reserved < r->used + extra)
        reserved = r->used + extra;
    r->data = static_cast<uint8_t*>(MEM_REALLOC(r->data, reserved));
    r->reserved = reserved;
}

// Whether the pairs are whole: every length within the record, no zero
// byte in a text.
bool _pairs_whole(const uint8_t* pairs, size_t size) {
    size_t at = 0;
    while (at < size) {
        for (int text = 0; text < 2; ++text) {
            if (size - at < 4)
                return false;
            uint32_t len = _get_le32(pairs + at);
            at += 4;
            // Comparing with the bytes left, rather than adding len to at, keeps a huge length
            // from wrapping round.
            if (len > size - at || memchr(pairs + at, 0, len))
                return false;
            at += len;
        }
    }
    return true;
}

}  // namespace

extern "C" uint32_t keyval_journal_crc(uint32_t crc, const void* data, size_t size) {
    const Bytef* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib takes a 32-bit length, so larger blocks are fed in pieces of at most 1 GiB, each
        // continuing the CRC of the one before.
        uInt n = size > 0x40000000u ? 0x40000000u : uInt(size);
        crc = uint32_t(crc32(crc, p, n));
        p += n;
        size -= n;
    }
    return crc;
}

extern "C" void keyval_journal_header(uint8_t out[KEYVAL_JOURNAL_HEADER_SIZE], uint64_t snapshot_size,
                                      uint32_t snapshot_crc) {
    memcpy(out, MAGIC, 4);
    _put_le32(out + 4, uint32_t(snapshot_size));
    _put_le32(out + 8, uint32_t(snapshot_size >> 32));
    _put_le32(out + 12, snapshot_crc);
    _put_le32(out + 16, keyval_journal_crc(0, out, 16));
}

extern "C" bool keyval_journal_read_header(FILE* f, uint64_t* snapshot_size, uint32_t* snapshot_crc) {
    uint8_t h[KEYVAL_JOURNAL_HEADER_SIZE];
    if (fread(h, 1, sizeof(h), f) != sizeof(h) || memcmp(h, MAGIC, 4) != 0 ||
        _get_le32(h + 16) != keyval_journal_crc(0, h, 16))
        return false;
    *snapshot_size = uint64_t(_get_le32(h + 4)) | (uint64_t(_get_le32(h + 8)) << 32);
    *snapshot_crc = _get_le32(h + 12);
    return true;
}

extern "C" void keyval_record_init(KeyvalRecord* r) {
    r->reserved = 256;
    r->data = static_cast<uint8_t*>(MEM_ALLOC(r->reserved));
    // The head's space is left open here and filled by keyval_record_seal, once the length is
    // known.
    r->used = KEYVAL_JOURNAL_RECORD_HEAD;
}

extern "C" void keyval_record_free(KeyvalRecord* r) {
    mem_free(r->data);
    *r = KeyvalRecord{};
}

extern "C" void keyval_record_clear(KeyvalRecord* r) { r->used = KEYVAL_JOURNAL_RECORD_HEAD; }

// Each text is stored as a 32-bit length and its bytes, without a terminator: key "a" with value
// "10" takes 4 + 1 + 4 + 2 = 11 bytes.
extern "C" void keyval_record_add(KeyvalRecord* r, const char* key, size_t key_len, const char* value,
                                  size_t value_len) {
    _record_reserve(r, 8 + key_len + value_len);
    uint8_t* p = r->data + r->used;
    _put_le32(p, uint32_t(key_len));
    memcpy(p + 4, key, key_len);
    _put_le32(p + 4 + key_len, uint32_t(value_len));
    memcpy(p + 8 + key_len, value, value_len);
    r->used += 8 + key_len + value_len;
}

extern "C" void keyval_record_seal(KeyvalRecord* r) {
    _put_le32(r->data, uint32_t(r->used - KEYVAL_JOURNAL_RECORD_HEAD));
    // The CRC covers the length field as well as the pairs, so a damaged length is caught too.
    uint32_t crc = keyval_journal_crc(0, r->data, 4);
    crc = keyval_journal_crc(crc, r->data + KEYVAL_JOURNAL_RECORD_HEAD, r->used - KEYVAL_JOURNAL_RECORD_HEAD);
    _put_le32(r->data + 4, crc);
}

extern "C" int keyval_journal_create(const char* path, uint64_t snapshot_size, uint32_t snapshot_crc,
                                     const KeyvalRecord* r) {
    ReplacingFile out;
    if (!file_replace_open(&out, path))
        return -1;
    uint8_t header[KEYVAL_JOURNAL_HEADER_SIZE];
    keyval_journal_header(header, snapshot_size, snapshot_crc);
    fwrite(header, 1, sizeof(header), out.f);
    fwrite(r->data, 1, r->used, out.f);
    if (!file_replace_commit(&out))
        return -1;
    int fd = keyval_journal_open(path);
    // A journal that cannot be reopened is removed, so that a returned failure does not leave the
    // record behind to be replayed.
    if (fd < 0)
        remove(path);
    return fd;
}

extern "C" int keyval_journal_open(const char* path) { return open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC); }

extern "C" bool keyval_journal_append(int fd, uint64_t at, uint64_t* room, const KeyvalRecord* r, bool* cut_back) {
    bool ok = true;
    // room is how far the file is already filled. With at and room both 1000 and a 100-byte
    // record, zeros are written up to 263244, and later records fit without growing the file.
    if (at + r->used > *room) {
        uint64_t grown = at + r->used + GROWTH;
        ok = _write_zeros(fd, *room, grown - *room);
        if (ok)
            *room = grown;
    }
    ok = ok && _write_all(fd, r->data, r->used, at) && fdatasync(fd) == 0;
    if (ok) {
        *cut_back = true;
        return true;
    }
    *cut_back = keyval_journal_cut(fd, at);
    if (*cut_back)
        *room = at;
    return false;
}

extern "C" bool keyval_journal_cut(int fd, uint64_t size) {
    return ftruncate(fd, off_t(size)) == 0 && fdatasync(fd) == 0;
}

extern "C" uint64_t keyval_journal_replay(FILE* f, KeyvalPairFn pair, void* user) {
    uint64_t whole = KEYVAL_JOURNAL_HEADER_SIZE;
    if (fseeko(f, 0, SEEK_END) != 0)
        return whole;
    off_t end = ftello(f);
    if (end < 0 || fseeko(f, off_t(whole), SEEK_SET) != 0)
        return whole;
    uint8_t* pairs = nullptr;
    size_t room = 0;
    for (;;) {
        uint8_t head[KEYVAL_JOURNAL_RECORD_HEAD];
        if (fread(head, 1, sizeof(head), f) != sizeof(head))
            break;
        uint32_t size = _get_le32(head);
        // Only bytes the file holds are allocated.
        if (size > uint64_t(end) - whole - sizeof(head))
            break;
        if (size > room || !pairs) {
            mem_free(pairs);
            room = size ? size : 1;
            pairs = static_cast<uint8_t*>(MEM_ALLOC(room));
        }
        if (fread(pairs, 1, size, f) != size)
            break;
        uint32_t crc = keyval_journal_crc(keyval_journal_crc(0, head, 4), pairs, size);
        // This also ends replay at the zeros written ahead: a zero head gives length 0 and stored
        // CRC 0, but the CRC of four zero bytes is not 0. Checking all pairs before the first
        // callback means a record is applied whole or not at all.
        if (crc != _get_le32(head + 4) || !_pairs_whole(pairs, size))
            break;
        for (size_t at = 0; at < size;) {
            uint32_t key_len = _get_le32(pairs + at);
            const char* key = reinterpret_cast<const char*>(pairs + at + 4);
            uint32_t value_len = _get_le32(pairs + at + 4 + key_len);
            const char* value = key + key_len + 4;
            // The texts are not zero-terminated and lie in a buffer the next record overwrites, so
            // the callback must use the lengths and copy what it keeps.
            pair(key, key_len, value, value_len, user);
            at += 8 + size_t(key_len) + value_len;
        }
        whole += sizeof(head) + size;
    }
    mem_free(pairs);
    return whole;
}
