#define MEM_FILE "src\\anim"

#include "anim.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "datastruct.h"
#include "memory.h"
#include "mempool.h"
#include "mml.h"
#include "sys_misc_sdl.h"
#include "utils.h"

namespace {

enum : uint32_t { ANIM_LOOP = 1, ANIM_STOP = 2, ANIM_PLAY = 3 };

struct AnimDesc {
    const char* name;
    uint32_t fps;
    uint32_t start_seq;  // sequence indices
    uint32_t first_seq;
    uint32_t seq_count;
};

struct AnimSeq {
    const uint8_t* frames;
    uint32_t frame_count;
    uint32_t on_finish;  // ANIM_LOOP, ANIM_STOP or ANIM_PLAY
    uint32_t next;       // sequence index for ANIM_PLAY
};

static_assert(sizeof(Anim) == 16, "instances are 16-byte pool blocks");

// A live instance's serial ends in this byte; the counter above it makes
// each serial new (for 2^24 instances). Blocks never handed out hold
// whatever the pool left there, which the tag tells apart.
constexpr uint32_t SERIAL_TAG = 0xA7;
constexpr uint32_t MAX_INDEX = 0xFFFF;
uint32_t anim_serials;
constexpr uint32_t POOL_CHUNK = 1024;

bool anim_ready;
// One block: animation records, sequence records, frame bytes, then the
// names and the "anim$seq" keys.
void* anim_block;
AnimDesc* anim_descs;
uint32_t anim_desc_count;
AnimSeq* anim_seqs;
uint32_t anim_seq_count;
// Animation names and sequence keys are kept apart, so that an animation
// named like another one's sequence key ("a$b") can never be taken for it.
Dict anim_dict;
Dict anim_seq_dict;
MemPool anim_pool;

uint32_t _count_words(const char* s) {
    uint32_t words = 0;
    bool in_word = false;
    for (; *s; ++s) {
        bool space = _is_whitespace(*s);
        if (!space && !in_word)
            ++words;
        in_word = !space;
    }
    return words;
}

bool _is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads "%u" at the start of each word, keeping the low 8 bits, and stops at
// the first word that does not begin with a number. Stores at most `room`
// bytes (the word count).
uint32_t _parse_frames(const char* s, uint8_t* out, uint32_t room) {
    uint32_t n = 0;
    while (n < room) {
        while (*s && _is_whitespace(*s))
            ++s;
        if (!*s)
            break;
        const char* p = s;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        if (!_is_digit(*p))
            break;
        uint32_t v = 0;
        while (_is_digit(*p))
            v = v * 10u + static_cast<uint32_t>(*p++ - '0');
        out[n++] = static_cast<uint8_t>(negative ? 0u - v : v);
        s = p;
        while (*s && !_is_whitespace(*s))
            ++s;
    }
    return n;
}

// Writes "anim$seq" and its terminating zero.
void _put_key(char* out, const char* anim, size_t anim_len, const char* seq, size_t seq_len) {
    memcpy(out, anim, anim_len);
    out[anim_len] = '$';
    memcpy(out + anim_len + 1, seq, seq_len);
    out[anim_len + 1 + seq_len] = '\0';
}

// "anim$seq" in `buf` when it fits, else in a new block that the caller
// frees (compare with buf).
char* _key(const char* anim, const char* seq, char* buf, size_t room) {
    size_t anim_len = strlen(anim);
    size_t seq_len = strlen(seq);
    size_t len = anim_len + 1 + seq_len + 1;
    char* key = len <= room ? buf : static_cast<char*>(MEM_ALLOC(len));
    _put_key(key, anim, anim_len, seq, seq_len);
    return key;
}

const AnimSeq* _find_seq(const char* anim, const char* seq, char* key_out, size_t room) {
    char buf[128];
    char* key = _key(anim, seq, buf, sizeof(buf));
    const AnimSeq* s = static_cast<const AnimSeq*>(dict_get(&anim_seq_dict, key));
    size_t len = strlen(key);
    if (len >= room)
        len = room - 1;  // only for messages: the lookup used the whole key
    memcpy(key_out, key, len);
    key_out[len] = '\0';
    if (key != buf)
        mem_free(key);
    return s;
}

uint32_t _seq_index(const AnimSeq* s) { return static_cast<uint32_t>(s - anim_seqs); }

struct Census {
    uint32_t anims = 0;
    uint32_t seqs = 0;
    size_t frames = 0;
    size_t strings = 0;
};

const char* _frames_text(MmlDocument* doc, NodeIdx seq) {
    NodeIdx f = mml_get_child(doc, seq, "frames");
    return f ? mml_getval_str(doc, f) : "";
}

Census _count(MmlDocument* doc, NodeIdx root) {
    Census c;
    for (NodeIdx a = mml_get_first_child(doc, root); a; a = mml_get_next(doc, a)) {
        size_t name_len = strlen(mml_getval_str(doc, a));
        c.anims++;
        c.strings += name_len + 1;
        for (NodeIdx s = mml_get_first_child(doc, a); s; s = mml_get_next(doc, s)) {
            if (strcmp(mml_get_name(doc, s), "seq") != 0)
                continue;
            c.seqs++;
            c.frames += _count_words(_frames_text(doc, s));
            c.strings += name_len + 1 + strlen(mml_getval_str(doc, s)) + 1;
        }
    }
    return c;
}

uint32_t _finish_rule(const char* text) {
    if (strcmp(text, "stop") == 0)
        return ANIM_STOP;
    if (strncmp(text, "play.", 5) == 0)
        return ANIM_PLAY;
    return ANIM_LOOP;
}

struct Filler {
    MmlDocument* doc;
    uint8_t* frames;
    char* strings;
    uint32_t seq;  // next sequence record
};

char* _put_string(Filler& f, const char* s) {
    size_t len = strlen(s) + 1;
    char* out = f.strings;
    memcpy(out, s, len);
    f.strings += len;
    return out;
}

void _fill_seq(Filler& f, AnimDesc* desc, NodeIdx node) {
    MmlDocument* doc = f.doc;
    AnimSeq* s = &anim_seqs[f.seq++];
    const char* text = _frames_text(doc, node);
    s->frames = f.frames;
    s->frame_count = _parse_frames(text, f.frames, _count_words(text));
    f.frames += s->frame_count;
    s->on_finish = ANIM_LOOP;
    NodeIdx rule = mml_get_child(doc, node, "on_finish");
    if (rule)
        s->on_finish = _finish_rule(mml_getval_str(doc, rule));
    s->next = 0;

    const char* seq_name = mml_getval_str(doc, node);
    size_t anim_len = strlen(desc->name);
    size_t seq_len = strlen(seq_name);
    char* key = f.strings;
    _put_key(key, desc->name, anim_len, seq_name, seq_len);
    f.strings += anim_len + 1 + seq_len + 1;
    if (!dict_insert(&anim_seq_dict, key, s))
        LOG_ERROR("Seq %s already exists.", key);
    if (s->frame_count == 0)
        LOG_ERROR("No frames in seq %s", key);
    desc->seq_count++;
}

void _fill_anim(Filler& f, AnimDesc* desc, NodeIdx node) {
    MmlDocument* doc = f.doc;
    desc->name = _put_string(f, mml_getval_str(doc, node));
    if (!dict_insert(&anim_dict, desc->name, desc))
        LOG_ERROR("Anim %s already exists.", desc->name);
    desc->fps = 0;
    desc->first_seq = f.seq;
    desc->seq_count = 0;
    const char* start = nullptr;
    for (NodeIdx c = mml_get_first_child(doc, node); c; c = mml_get_next(doc, c)) {
        const char* field = mml_get_name(doc, c);
        if (strcmp(field, "seq") == 0)
            _fill_seq(f, desc, c);
        else if (strcmp(field, "start_seq") == 0)
            start = mml_getval_str(doc, c);
        else if (strcmp(field, "fps") == 0)
            desc->fps = mml_getval_uint(doc, c);
    }
    if (desc->fps == 0)
        LOG_ERROR("No/wrong 'fps' field in anim %s", desc->name);
    if (desc->seq_count == 0)
        LOG_ERROR("No seqs in anim %s", desc->name);

    char key[256];
    desc->start_seq = desc->first_seq;
    if (start) {
        const AnimSeq* s = _find_seq(desc->name, start, key, sizeof(key));
        if (!s)
            LOG_ERROR("No such seq %s to start in", key);
        desc->start_seq = _seq_index(s);
    }
    uint32_t i = desc->first_seq;
    for (NodeIdx c = mml_get_first_child(doc, node); c; c = mml_get_next(doc, c)) {
        if (strcmp(mml_get_name(doc, c), "seq") != 0)
            continue;
        AnimSeq* s = &anim_seqs[i++];
        if (s->on_finish != ANIM_PLAY)
            continue;
        const char* next = mml_getval_str(doc, mml_get_child(doc, c, "on_finish")) + 5;
        const AnimSeq* target = _find_seq(desc->name, next, key, sizeof(key));
        if (!target)
            LOG_ERROR("No such seq %s to play", key);
        s->next = _seq_index(target);
    }
}

// The frame stamp in seconds, exact at any uptime.
double _now() { return time_stamp_ms() / 1000.0; }

// Whole frame periods elapsed since `start`, rounded to nearest (ties to
// even) as x - 0.5; time running backwards counts as none. The span is
// taken in double and then narrowed, so it keeps its precision however
// long the game has run.
uint32_t _elapsed(float fps, double now, double start) {
    float x = fps * static_cast<float>(now - start);
    float r = std::nearbyint(x - 0.5f);
    if (!(r > 0.0f))
        return 0;
    return r >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(r);
}

}  // namespace

extern "C" void anim_init(const char* path) {
    if (anim_ready)
        anim_close();
    mempool_init_ex(&anim_pool, sizeof(Anim), POOL_CHUNK);
    dict_init(&anim_dict);
    dict_init(&anim_seq_dict);
    anim_ready = true;

    char* text = txtfile_read(path);
    MmlDocument doc;
    bool parsed = mml_deserialize(&doc, text);
    mem_free(text);
    if (!parsed)
        LOG_ERROR("Unable to parse anim desc %s", path);
    NodeIdx root = mml_root(&doc);
    if (strcmp(mml_get_name(&doc, root), "anims") != 0)
        LOG_ERROR("Invalid anim desc %s", path);

    Census c = _count(&doc, root);
    if (c.anims > MAX_INDEX || c.seqs > MAX_INDEX)
        LOG_ERROR("Too many anims or seqs in anim desc %s", path);
    size_t descs_size = sizeof(AnimDesc) * c.anims;
    size_t seqs_size = sizeof(AnimSeq) * c.seqs;
    size_t size = descs_size + seqs_size + c.frames + c.strings;
    char* block = static_cast<char*>(MEM_ALLOC(size ? size : 1));
    anim_block = block;
    anim_descs = reinterpret_cast<AnimDesc*>(block);
    anim_desc_count = c.anims;
    anim_seqs = reinterpret_cast<AnimSeq*>(block + descs_size);
    anim_seq_count = c.seqs;

    Filler f{&doc, reinterpret_cast<uint8_t*>(block + descs_size + seqs_size),
             block + descs_size + seqs_size + c.frames, 0};
    uint32_t i = 0;
    for (NodeIdx a = mml_get_first_child(&doc, root); a; a = mml_get_next(&doc, a))
        _fill_anim(f, &anim_descs[i++], a);
    mml_free(&doc);
}

extern "C" void anim_close(void) {
    if (!anim_ready)
        return;
    dict_free(&anim_dict);
    dict_free(&anim_seq_dict);
    mempool_drain(&anim_pool);
    mem_free(anim_block);
    anim_block = nullptr;
    anim_descs = nullptr;
    anim_seqs = nullptr;
    anim_desc_count = anim_seq_count = 0;
    anim_ready = false;
}

extern "C" Anim* anim_new(const char* name) {
    const AnimDesc* d = anim_ready ? static_cast<const AnimDesc*>(dict_get(&anim_dict, name)) : nullptr;
    if (!d)
        LOG_ERROR("No such anim %s", name);
    Anim* a = static_cast<Anim*>(mempool_alloc(&anim_pool));
    a->desc = static_cast<uint16_t>(d - anim_descs);
    a->seq = static_cast<uint16_t>(d->start_seq);
    a->start = _now();
    anim_serials = (anim_serials + 1) & 0xFFFFFF;
    a->serial = anim_serials << 8 | SERIAL_TAG;
    return a;
}

extern "C" void anim_del(Anim* anim) {
    // A second delete would thread the block into the free list twice.
    if (!anim_is_live(anim))
        return;
    anim->serial = 0;
    mempool_free(&anim_pool, anim);
}

extern "C" void anim_play(Anim* anim, const char* seq) {
    char key[256];
    const AnimSeq* s = _find_seq(anim_descs[anim->desc].name, seq, key, sizeof(key));
    if (!s)
        LOG_ERROR("No such seq %s to play", key);
    anim->seq = static_cast<uint16_t>(_seq_index(s));
    anim->start = _now();
}

extern "C" uint32_t anim_frame(Anim* anim) {
    const AnimDesc* d = &anim_descs[anim->desc];
    float fps = static_cast<float>(d->fps);
    double now = _now();
    uint32_t steps = 0;
    for (;;) {
        const AnimSeq* s = &anim_seqs[anim->seq];
        uint32_t n = s->frame_count;
        uint32_t i = _elapsed(fps, now, anim->start);
        if (s->on_finish == ANIM_LOOP)
            return s->frames[i % n];
        if (s->on_finish == ANIM_STOP)
            return s->frames[i < n ? i : n - 1];
        if (i < n)
            return s->frames[i];

        double next_start = anim->start + static_cast<double>(n) / fps;
        if (++steps > d->seq_count) {
            // Past as many steps as the animation has sequences, the chain
            // runs round a cycle: skip its whole turns at once, so an
            // instance left alone for long does not walk every one of them.
            steps = 0;
            uint64_t cycle = 0;
            uint32_t k = anim->seq;
            for (uint32_t j = 0; j < d->seq_count; ++j) {
                cycle += anim_seqs[k].frame_count;
                k = anim_seqs[k].next;
                if (k == anim->seq)
                    break;
            }
            uint64_t turns = i / cycle;
            if (turns > 0) {
                double skipped = anim->start + static_cast<double>(turns) * cycle / fps;
                if (!(skipped > anim->start))
                    return s->frames[n - 1];
                anim->start = skipped;
                continue;
            }
        }
        // Too far from the clock's origin for one sequence to move the
        // start: hold the last frame rather than spin.
        if (!(next_start > anim->start))
            return s->frames[n - 1];
        anim->seq = static_cast<uint16_t>(s->next);
        anim->start = next_start;
    }
}

extern "C" void anim_draw(Anim* anim, const char* sprite, uint32_t layer, Vector2 pos, float rotation,
                          float scale, Color tint) {
    spr_draw_anim_cntr(sprite, anim_frame(anim), layer, pos, rotation, scale, tint);
}

extern "C" void anim_draw_h(Anim* anim, SprHandle handle, uint32_t layer, Vector2 pos, float rotation,
                            float scale, Color tint) {
    spr_draw_anim_cntr_h(handle, anim_frame(anim), layer, pos, rotation, scale, tint);
}

extern "C" bool anim_is_live(const void* p) {
    if (!anim_ready || !p)
        return false;
    const char* c = static_cast<const char*>(p);
    // The whole record must lie in the pool's memory before it is read.
    if (!mempool_owner(&anim_pool, c) || !mempool_owner(&anim_pool, c + sizeof(Anim) - 1))
        return false;
    Anim a;
    memcpy(&a, p, sizeof(a));
    return (a.serial & 0xFF) == SERIAL_TAG && a.desc < anim_desc_count && a.seq < anim_seq_count;
}
