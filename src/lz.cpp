#define MEM_FILE "src\\lz"

#include "lz.h"

#include <cstring>

#include "memory.h"

namespace {

constexpr uint32_t WINDOW = 2048;
constexpr uint32_t MIN_MATCH = 3;
constexpr uint32_t MAX_MATCH = 34;
constexpr uint32_t HASH_BITS = 15;
constexpr uint32_t NONE = 0xFFFFFFFFu;

const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void _put_u32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t _hash3(const uint8_t* p) {
    uint32_t v = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

// Positions with the same 3-byte prefix hash, chained in increasing order;
// each bucket's head is moved past positions that left the window.
struct MatchIndex {
    uint32_t* head;  // 1 << HASH_BITS
    uint32_t* tail;  // 1 << HASH_BITS
    uint32_t* next;  // one per input position
};

void _index_add(MatchIndex* ix, const uint8_t* data, uint32_t pos) {
    uint32_t h = _hash3(data + pos);
    ix->next[pos] = NONE;
    if (ix->head[h] == NONE)
        ix->head[h] = pos;
    else
        ix->next[ix->tail[h]] = pos;
    ix->tail[h] = pos;
}

uint32_t _match_length(const uint8_t* data, uint32_t n, uint32_t src, uint32_t p) {
    uint32_t limit = n - p < MAX_MATCH ? n - p : MAX_MATCH;
    uint32_t len = 0;
    while (len < limit && data[src + len] == data[p + len])
        ++len;
    return len;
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

    MatchIndex ix;
    ix.head = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) << HASH_BITS));
    ix.tail = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) << HASH_BITS));
    ix.next = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * n));
    memset(ix.head, 0xFF, sizeof(uint32_t) << HASH_BITS);

    uint32_t o = 4;
    uint32_t flags_at = o++;
    uint8_t flags = 0;
    uint32_t item = 0;
    uint32_t p = 0;
    uint32_t indexed = 0;  // positions below this are in the index
    while (p < n) {
        if (item == 8) {
            out[flags_at] = flags;
            flags_at = o++;
            flags = 0;
            item = 0;
        }
        uint32_t w = p <= WINDOW ? 0 : p - WINDOW;
        uint32_t best_len = 0, best_k = 0;
        if (n - p >= MIN_MATCH) {
            uint32_t h = _hash3(data + p);
            uint32_t c = ix.head[h];
            while (c != NONE && c < w)
                c = ix.next[c];
            ix.head[h] = c;
            // Increasing positions: the first longest candidate wins, as in
            // a plain scan of the window from its start.
            for (; c != NONE; c = ix.next[c]) {
                uint32_t len = _match_length(data, n, c, p);
                if (len > best_len) {
                    best_len = len;
                    best_k = c - w;
                    if (len == MAX_MATCH || len == n - p)
                        break;
                }
            }
        }
        uint32_t advance = 1;
        if (best_len >= MIN_MATCH) {
            uint32_t m = (best_len - MIN_MATCH) << 11 | best_k;
            out[o++] = static_cast<uint8_t>(m);
            out[o++] = static_cast<uint8_t>(m >> 8);
            flags = static_cast<uint8_t>(flags | 1u << item);
            advance = best_len;
        } else {
            out[o++] = data[p];
        }
        ++item;
        p += advance;
        for (; indexed < p && indexed + MIN_MATCH <= n; ++indexed)
            _index_add(&ix, data, indexed);
    }
    out[flags_at] = flags;

    mem_free(ix.head);
    mem_free(ix.tail);
    mem_free(ix.next);
    *out_len = o;
    return out;
}

extern "C" uint8_t* lz_decompress(const void* stream_in, uint32_t stream_len, uint32_t expected,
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
