#define MEM_FILE "src\\lz"

#include "lz.h"

#include <cstring>

#include "memory.h"

namespace {

constexpr uint32_t WINDOW = 2048;
constexpr uint32_t MIN_MATCH = 3;
constexpr uint32_t MAX_MATCH = 34;
constexpr uint32_t HASH_BITS = 12;
constexpr uint32_t NONE = 0xFFFFFFFFu;
// Links of recent positions, in a ring. Chain heads are moved past
// positions that left the window whenever their bucket is searched, and all
// of them every SWEEP positions, so no head is ever older than the ring.
constexpr uint32_t RING = 1u << 16;
constexpr uint32_t SWEEP = RING / 4;

const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void _put_u32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

// Positions whose first `prefix` bytes hash alike, chained in increasing
// order. A search walks the longest prefix first: when the best match found
// there is at least that long, every candidate that could beat it shares
// the prefix, so the shorter prefixes need not be walked.
struct Bucket {
    uint32_t head, tail;
};

struct Chains {
    uint32_t prefix;
    Bucket buckets[1u << HASH_BITS];
    uint32_t next[RING];
};

constexpr uint32_t PREFIXES[] = {24, 12, 6, MIN_MATCH};
constexpr uint32_t LEVELS = sizeof(PREFIXES) / sizeof(PREFIXES[0]);

template <uint32_t LEN>
uint64_t _load(const uint8_t* p) {
    uint64_t v = 0;
    memcpy(&v, p, LEN);  // the host's byte order: it only changes the hash
    return v;
}

template <uint32_t LEN>
uint32_t _hash_of(const uint8_t* p) {
    uint64_t v = _load<(LEN < 8 ? LEN : 8)>(p);
    if constexpr (LEN > 8)
        v = (v ^ v >> 29) * 0xBF58476D1CE4E5B9ull ^ _load<(LEN < 16 ? LEN - 8 : 8)>(p + 8);
    if constexpr (LEN > 16)
        v = (v ^ v >> 29) * 0xBF58476D1CE4E5B9ull ^ _load<LEN - 16>(p + 16);
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - HASH_BITS));
}

uint32_t _hash(const uint8_t* p, uint32_t len) {
    switch (len) {
    case PREFIXES[0]: return _hash_of<PREFIXES[0]>(p);
    case PREFIXES[1]: return _hash_of<PREFIXES[1]>(p);
    case PREFIXES[2]: return _hash_of<PREFIXES[2]>(p);
    default: return _hash_of<PREFIXES[3]>(p);
    }
}

void _chains_add(Chains* c, const uint8_t* data, uint32_t pos) {
    Bucket* b = &c->buckets[_hash(data + pos, c->prefix)];
    c->next[pos % RING] = NONE;
    if (b->head == NONE || b->tail + WINDOW < pos)
        b->head = pos;  // the old chain has left every window to come
    else
        c->next[b->tail % RING] = pos;
    b->tail = pos;
}

// Moves the bucket's head to its first position inside the window starting
// at w; false when none is left.
bool _chains_skip(Chains* c, Bucket* b, uint32_t w) {
    if (b->head == NONE || b->tail < w) {
        b->head = NONE;
        return false;
    }
    while (b->head < w)
        b->head = c->next[b->head % RING];
    return true;
}

void _chains_sweep(Chains* c, uint32_t w) {
    for (Bucket& b : c->buckets)
        _chains_skip(c, &b, w);
}

uint32_t _match_length(const uint8_t* data, uint32_t n, uint32_t src, uint32_t p) {
    uint32_t limit = n - p < MAX_MATCH ? n - p : MAX_MATCH;
    uint32_t len = 0;
    while (limit - len >= 8) {
        uint64_t diff = _load<8>(data + src + len) ^ _load<8>(data + p + len);
        if (diff) {
            // The first differing byte is the lowest one on a little-endian host.
            if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
                return len + static_cast<uint32_t>(__builtin_ctzll(diff)) / 8;
            break;
        }
        len += 8;
    }
    while (len < limit && data[src + len] == data[p + len])
        ++len;
    return len;
}

// The first longest match for position p among window positions [w, p).
void _search(Chains* levels, const uint8_t* data, uint32_t n, uint32_t p, uint32_t w, uint32_t* best_len,
             uint32_t* best_pos) {
    uint32_t limit = n - p < MAX_MATCH ? n - p : MAX_MATCH;
    for (uint32_t l = 0; l < LEVELS; ++l) {
        Chains* c = &levels[l];
        // Each level decides alone: a tie must go to its earliest candidate.
        *best_len = 0;
        if (c->prefix > n - p)
            continue;
        Bucket* b = &c->buckets[_hash(data + p, c->prefix)];
        if (!_chains_skip(c, b, w))
            continue;
        uint32_t pos = b->head;
        for (; pos != NONE && pos < p; pos = c->next[pos % RING]) {
            // Only a candidate that also matches the byte the best one
            // missed can be longer.
            if (*best_len && data[pos + *best_len] != data[p + *best_len])
                continue;
            uint32_t len = _match_length(data, n, pos, p);
            if (len > *best_len) {
                *best_len = len;
                *best_pos = pos;
                if (len == limit)
                    return;
            }
        }
        if (*best_len >= c->prefix)
            return;
    }
}

}  // namespace

extern "C" uint8_t* lz_compress(const void* data_in, uint32_t n, uint32_t* out_len) {
    const uint8_t* data = static_cast<const uint8_t*>(data_in);
    uint8_t* out = static_cast<uint8_t*>(MEM_ALLOC(4 + static_cast<size_t>(n) + (n + 7) / 8));
    _put_u32(out, n);
    if (n == 0) {
        *out_len = 4;
        return out;
    }

    Chains* levels = static_cast<Chains*>(MEM_ALLOC(sizeof(Chains) * LEVELS));
    for (uint32_t l = 0; l < LEVELS; ++l) {
        levels[l].prefix = PREFIXES[l];
        memset(levels[l].buckets, 0xFF, sizeof(levels[l].buckets));
    }

    uint32_t o = 4;
    uint32_t flags_at = o++;
    uint8_t flags = 0;
    uint32_t item = 0;
    uint32_t p = 0;
    uint32_t indexed = 0;  // positions below this are in the chains
    while (p < n) {
        if (item == 8) {
            out[flags_at] = flags;
            flags_at = o++;
            flags = 0;
            item = 0;
        }
        uint32_t w = p <= WINDOW ? 0 : p - WINDOW;
        uint32_t best_len = 0, best_pos = 0;
        _search(levels, data, n, p, w, &best_len, &best_pos);
        uint32_t advance = 1;
        if (best_len >= MIN_MATCH) {
            uint32_t m = (best_len - MIN_MATCH) << 11 | (best_pos - w);
            out[o++] = static_cast<uint8_t>(m);
            out[o++] = static_cast<uint8_t>(m >> 8);
            flags = static_cast<uint8_t>(flags | 1u << item);
            advance = best_len;
        } else {
            out[o++] = data[p];
        }
        ++item;
        p += advance;
        for (; indexed < p; ++indexed) {
            for (uint32_t l = 0; l < LEVELS; ++l)
                if (indexed + levels[l].prefix <= n)
                    _chains_add(&levels[l], data, indexed);
            if (indexed % SWEEP == SWEEP - 1 && indexed >= WINDOW)
                for (uint32_t l = 0; l < LEVELS; ++l)
                    _chains_sweep(&levels[l], indexed - WINDOW);
        }
    }
    out[flags_at] = flags;

    mem_free(levels);
    *out_len = o;
    return out;
}

extern "C" uint8_t* lz_decompress_ex(const void* stream_in, uint32_t stream_len, uint32_t expected,
                                     uint32_t* out_len) {
    const uint8_t* s = static_cast<const uint8_t*>(stream_in);
    if (stream_len < 4)
        return nullptr;
    uint32_t n = s[0] | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 |
                 static_cast<uint32_t>(s[3]) << 24;
    // A group of 17 bytes yields at most 8 matches of 34 bytes: a stream
    // cannot promise more than 16 bytes per byte it holds.
    if (n != expected || n / 16 > stream_len - 4)
        return nullptr;
    uint8_t* out = static_cast<uint8_t*>(MEM_ALLOC(n ? n : 1));
    uint32_t i = 4;
    uint32_t p = 0;
    while (p < n) {
        if (i >= stream_len)
            goto damaged;
        uint32_t flags = s[i++];
        for (uint32_t bit = 0; bit < 8 && p < n; ++bit, flags >>= 1) {
            if (!(flags & 1)) {
                if (i >= stream_len)
                    goto damaged;
                out[p++] = s[i++];
                continue;
            }
            if (stream_len - i < 2)
                goto damaged;
            uint32_t m = s[i] | static_cast<uint32_t>(s[i + 1]) << 8;
            i += 2;
            uint32_t len = (m >> 11) + MIN_MATCH;
            uint32_t src = (p <= WINDOW ? 0 : p - WINDOW) + (m & (WINDOW - 1));
            if (src >= p || len > n - p)
                goto damaged;
            if (p - src >= len) {
                memcpy(out + p, out + src, len);
                p += len;
            } else {
                // The match overlaps the bytes it produces.
                for (uint32_t k = 0; k < len; ++k)
                    out[p++] = out[src + k];
            }
        }
    }
    *out_len = n;
    return out;

damaged:
    mem_free(out);
    return nullptr;
}

extern "C" uint8_t* lz_decompress(const void* stream_in, uint32_t stream_len, uint32_t* out_len) {
    const uint8_t* s = static_cast<const uint8_t*>(stream_in);
    if (stream_len < 4)
        return nullptr;
    uint32_t n = s[0] | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 |
                 static_cast<uint32_t>(s[3]) << 24;
    return lz_decompress_ex(stream_in, stream_len, n, out_len);
}

extern "C" char* base64_encode(const void* data_in, uint32_t n, uint32_t* out_len) {
    const uint8_t* data = static_cast<const uint8_t*>(data_in);
    uint32_t len = (n + 2) / 3 * 4;
    char* out = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(len) + 1));
    uint32_t o = 0;
    for (uint32_t i = 0; i < n; i += 3) {
        uint32_t left = n - i;
        uint32_t v = data[i];
        if (left > 1)
            v |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (left > 2)
            v |= static_cast<uint32_t>(data[i + 2]) << 16;
        out[o++] = BASE64_ALPHABET[v & 63];
        out[o++] = BASE64_ALPHABET[(v >> 6) & 63];
        out[o++] = left > 1 ? BASE64_ALPHABET[(v >> 12) & 63] : '=';
        out[o++] = left > 2 ? BASE64_ALPHABET[v >> 18] : '=';
    }
    out[o] = '\0';
    *out_len = len;
    return out;
}

extern "C" uint8_t* base64_decode(const char* text, uint32_t length, uint32_t* out_len) {
    // Character to value, 0xFF outside the alphabet.
    static const struct Reverse {
        uint8_t v[256];
        Reverse() {
            memset(v, 0xFF, sizeof(v));
            for (uint8_t i = 0; i < 64; ++i)
                v[static_cast<uint8_t>(BASE64_ALPHABET[i])] = i;
        }
    } reverse;

    if (length % 4 != 0)
        return nullptr;
    uint32_t pad = 0;
    while (pad < length && text[length - 1 - pad] == '=')
        ++pad;
    if (pad > 2)
        return nullptr;
    uint32_t chars = length - pad;
    for (uint32_t i = 0; i < chars; ++i)
        if (reverse.v[static_cast<uint8_t>(text[i])] == 0xFF)
            return nullptr;

    uint32_t count = length / 4 * 3 - pad;
    uint8_t* out = static_cast<uint8_t*>(MEM_ALLOC(count ? count : 1));
    uint32_t o = 0;
    for (uint32_t i = 0; i < chars; i += 4) {
        uint32_t left = chars - i;
        uint32_t d[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < 4 && k < left; ++k)
            d[k] = reverse.v[static_cast<uint8_t>(text[i + k])];
        out[o++] = static_cast<uint8_t>(d[0] + 64 * d[1]);
        if (left > 2)
            out[o++] = static_cast<uint8_t>((d[1] >> 2) + 16 * d[2]);
        if (left > 3)
            out[o++] = static_cast<uint8_t>((d[2] >> 4) + 4 * d[3]);
    }
    *out_len = count;
    return out;
}
