// Plays named sound and particle effects described in an MML document. mfx_init turns the document
// into sound definitions and into effects, which are runs of entries in one shared sub-effect
// array. Triggering an effect performs its undelayed parts at once and queues the others by due
// time; mfx_update, meant to be called regularly, performs those that have come due and fades the
// looping ambient sounds in and out. Names and prefixes are kept as pointers into the parsed
// document, so it stays allocated until mfx_close. Since a sound_init elsewhere can release the
// loaded sounds, a definition's serial is compared before its handle is relied on.
#define MEM_FILE "src\\mfx"

#include "mfx.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "darray.h"
#include "datastruct.h"
#include "memory.h"
#include "mml.h"
#include "particles.h"
#include "sys_misc_sdl.h"
#include "utils.h"

namespace {

constexpr long double DEG_TO_RAD = 3.141592653L / 180.0L;
// Level under which an ambient counts as inaudible: it is not started, or is stopped by
// mfx_update.
constexpr float SILENT = 0.01f;

bool initialised;
MmlDocument mfx_mml;
DArray snd_defs;          // SndDef
Dict snd_dict;            // name -> index + 1
DArray meta_effects;      // MetaEffect
Dict meta_effect_dict;    // name -> index + 1
DArray sub_effects;       // SubEffect
DArray live_sub_effects;  // LiveSubEffect
// Holds array indices, so queued entries must keep their slots: finished ones are marked done and
// reused, not removed by moving others.
Heap live_sub_effects_pq; // due ms -> index into live_sub_effects
DArray snd_live;          // LiveAmbient
float mfx_volume = 1.0f;
const char* mfx_prefix;  // into mfx_mml

// There is no bounds check, and the pointer leads into the array's own storage: don't hold it
// across an append to the same array.
template <typename T>
T* _at(DArray* a, uint32_t i) {
    return static_cast<T*>(a->data) + i;
}

// Stored one higher so that index 0 differs from a missing name: index 0 is kept as 1, while a
// null from the dictionary means undefined.
void* _index_value(uint32_t index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1); }

// Index of a name in a dictionary, or -1 (with a warning) for an undefined one.
int64_t _lookup(const Dict* dict, const char* name, const char* what) {
    uintptr_t v = reinterpret_cast<uintptr_t>(dict_get(dict, name));
    if (v == 0) {
        LOG_WARNING("mfx: no %s named %s", what, name);
        return -1;
    }
    return static_cast<int64_t>(v - 1);
}

// Rounds to whole milliseconds as the due times in mfx_trigger_ex do, so the two can be compared
// directly.
uint32_t _now_ms() { return static_cast<uint32_t>(std::lround(static_cast<double>(time_s()) * 1000.0)); }

// The file's path is the definition's prefix followed by name. The volume of an event is set here
// on the sample itself, so a reload must pass through here to get it back; an ambient's level is
// set on its playing source instead.
void _snd_load(SndDef* def, const char* name) {
    size_t lp = strlen(def->prefix), ln = strlen(name);
    char* path = static_cast<char*>(MEM_ALLOC(lp + ln + 1));
    memcpy(path, def->prefix, lp);
    memcpy(path + lp, name, ln + 1);
    def->sound = sound_load_sample(path);
    mem_free(path);
    def->loaded = true;
    def->serial = sound_serial(def->sound);
    if (def->type == MFX_SOUND_EVENT)
        sound_set_volume(def->sound, mfx_volume * def->volume);
}

// Whether the definition's sound is still the one it loaded: sound_init
// empties the sound table, and the script's next load may take the slot.
bool _snd_loaded(const SndDef* def) { return def->loaded && sound_serial(def->sound) == def->serial; }

// Ambient entries whose sound a sound_init released went with their plays.
void _forget_released_ambients() {
    uint32_t i = 0;
    // The last entry fills the gap, so i stays put after a removal and the moved entry is checked
    // in its turn. No source is stopped here.
    while (i < snd_live.size) {
        LiveAmbient* a = _at<LiveAmbient>(&snd_live, i);
        if (_snd_loaded(_at<SndDef>(&snd_defs, a->def))) {
            ++i;
            continue;
        }
        *a = *_at<LiveAmbient>(&snd_live, snd_live.size - 1);
        snd_live.size--;
    }
}

void _read_sounds(NodeIdx section) {
    for (NodeIdx n = mml_get_first_child(&mfx_mml, section); n; n = mml_get_next(&mfx_mml, n)) {
        // Properties the document leaves out keep these defaults: an event at full volume. The
        // current prefix is stored with the definition because a later "prefix" node may change
        // it, and a reload needs the one that applied here.
        SndDef def = {MFX_SOUND_EVENT, 0, false, 1.0f, 0.0f, 0.0f, 0.0f, 0, mfx_prefix};
        for (NodeIdx p = mml_get_first_child(&mfx_mml, n); p; p = mml_get_next(&mfx_mml, p)) {
            const char* prop = mml_get_name(&mfx_mml, p);
            if (strcmp(prop, "type") == 0) {
                const char* type = mml_getval_str(&mfx_mml, p);
                if (strcmp(type, "ambient") == 0)
                    def.type = MFX_SOUND_AMBIENT;
                else if (strcmp(type, "event") == 0)
                    def.type = MFX_SOUND_EVENT;
                else
                    LOG_ERROR("Unknow sound type");
            } else if (strcmp(prop, "volume") == 0) {
                def.volume = mml_getval_float(&mfx_mml, p);
            } else if (strcmp(prop, "decay") == 0) {
                def.decay = mml_getval_float(&mfx_mml, p);
            } else if (strcmp(prop, "attack") == 0) {
                def.attack = mml_getval_float(&mfx_mml, p);
            } else if (strcmp(prop, "trigger") == 0) {
                def.trigger = mml_getval_float(&mfx_mml, p);
            }
        }
        // The node's value serves both as the end of the file path and as the lookup key, which is
        // what lets _snd_def reload a sound from the name it was asked for.
        const char* name = mml_getval_str(&mfx_mml, n);
        _snd_load(&def, name);
        darray_append(&snd_defs, &def);
        dict_set(&snd_dict, name, _index_value(snd_defs.size - 1));
    }
}

void _read_effects(NodeIdx section) {
    for (NodeIdx e = mml_get_first_child(&mfx_mml, section); e; e = mml_get_next(&mfx_mml, e)) {
        // An effect's parts lie side by side in sub_effects, so a start and a count describe them.
        // If the first effect has 2 parts it holds start 0, count 2, and the next one starts at 2.
        // Nothing else may be appended to sub_effects while an effect is being read.
        MetaEffect effect = {sub_effects.size, 0};
        for (NodeIdx s = mml_get_first_child(&mfx_mml, e); s; s = mml_get_next(&mfx_mml, s)) {
            const char* kind = mml_get_name(&mfx_mml, s);
            SubEffect sub = {MFX_SUB_SOUND, mml_getval_str(&mfx_mml, s), 0.0f, 0.0f, {0.0f, 0.0f}};
            if (strcmp(kind, "sound") == 0)
                sub.type = MFX_SUB_SOUND;
            else if (strcmp(kind, "particles") == 0)
                sub.type = MFX_SUB_PARTICLES;
            else
                LOG_ERROR("Uknown sub effect type");
            // Delays are in seconds; dir_offset is written in degrees and kept in radians, so 90
            // becomes about 1.571.
            for (NodeIdx p = mml_get_first_child(&mfx_mml, s); p; p = mml_get_next(&mfx_mml, p)) {
                const char* prop = mml_get_name(&mfx_mml, p);
                if (strcmp(prop, "delay") == 0)
                    sub.delay = mml_getval_float(&mfx_mml, p);
                else if (strcmp(prop, "dir_offset") == 0)
                    sub.dir_offset = static_cast<float>(mml_getval_float(&mfx_mml, p) * DEG_TO_RAD);
                else if (strcmp(prop, "pos_offset") == 0)
                    sub.pos_offset = mml_getval_vec2(&mfx_mml, p);
            }
            darray_append(&sub_effects, &sub);
            effect.num_subs++;
        }
        darray_append(&meta_effects, &effect);
        dict_set(&meta_effect_dict, mml_getval_str(&mfx_mml, e), _index_value(meta_effects.size - 1));
    }
}

// The position offset is added as it stands, not turned by the effect's direction. Sounds use
// neither position nor direction.
void _perform(const LiveSubEffect& live) {
    const SubEffect* sub = _at<SubEffect>(&sub_effects, live.sub);
    if (sub->type == MFX_SUB_PARTICLES) {
        Vector2 pos = {live.pos.x + sub->pos_offset.x, live.pos.y + sub->pos_offset.y};
        particles_spawn(sub->name, pos, live.dir + sub->dir_offset);
    } else {
        mfx_snd_play(sub->name);
    }
}

// The callers look here before starting an ambient, which keeps it to one live entry per
// definition.
int64_t _live_ambient_of(uint32_t def) {
    for (uint32_t i = 0; i < snd_live.size; ++i)
        if (_at<LiveAmbient>(&snd_live, i)->def == def)
            return i;
    return -1;
}

// The description of the named sound and its index, its sound loaded again
// if a sound_init released it; null while closed or when the name is
// unknown.
SndDef* _snd_def(const char* name, uint32_t* def_index) {
    if (!initialised)
        return nullptr;
    int64_t index = _lookup(&snd_dict, name, "sound");
    if (index < 0)
        return nullptr;
    *def_index = static_cast<uint32_t>(index);
    // This has to come before the reload: once the definition holds a fresh serial, an ambient
    // entry left from the released sound would pass for a live one.
    _forget_released_ambients();
    SndDef* def = _at<SndDef>(&snd_defs, *def_index);
    if (!_snd_loaded(def))
        _snd_load(def, name);
    return def;
}

}  // namespace

extern "C" void mfx_init(const char* path) {
    if (initialised)
        mfx_close();
    // The containers must exist before the sections are read, since the readers append to them.
    // The volume must be set by then too, because _snd_load multiplies it into the event samples.
    dict_init(&snd_dict);
    dict_init(&meta_effect_dict);
    live_sub_effects_pq = heap_init();
    meta_effects = darray_create(sizeof(MetaEffect), 16);
    sub_effects = darray_create(sizeof(SubEffect), 16);
    live_sub_effects = darray_create(sizeof(LiveSubEffect), 16);
    snd_defs = darray_create(sizeof(SndDef), 16);
    snd_live = darray_create(sizeof(LiveAmbient), 8);
    mfx_volume = 1.0f;
    mfx_prefix = "";
    initialised = true;

    char* text = txtfile_read(path);
    bool parsed = mml_deserialize(&mfx_mml, text);
    mem_free(text);
    if (!parsed)
        LOG_ERROR("Unable to parse mfx desc %s", path);
    NodeIdx root = mml_root(&mfx_mml);
    if (strcmp(mml_get_name(&mfx_mml, root), "mfx") != 0)
        LOG_ERROR("Invalid mfx desc %s", path);

    // Sections take effect in document order, so a prefix applies only to the "sounds" sections
    // after it.
    for (NodeIdx n = mml_get_first_child(&mfx_mml, root); n; n = mml_get_next(&mfx_mml, n)) {
        const char* name = mml_get_name(&mfx_mml, n);
        if (strcmp(name, "prefix") == 0) {
            mfx_prefix = mml_getval_str(&mfx_mml, n);
        } else if (strcmp(name, "sounds") == 0) {
            _read_sounds(n);
        } else if (strcmp(name, "effects") == 0) {
            _read_effects(n);
        }
    }
}

extern "C" void mfx_close(void) {
    if (!initialised)
        return;
    // Playing ambients are stopped before their samples are freed. Delayed sub-effects still in
    // the queue are dropped without being performed.
    for (uint32_t i = 0; i < snd_live.size; ++i)
        sound_stop_ex(_at<LiveAmbient>(&snd_live, i)->source);
    for (uint32_t i = 0; i < snd_defs.size; ++i) {
        SndDef* def = _at<SndDef>(&snd_defs, i);
        // A slot whose serial has changed may now belong to a sound loaded by someone else, which
        // must not be freed here.
        if (_snd_loaded(def))
            sound_free(def->sound);
    }
    mml_free(&mfx_mml);
    darray_free(&snd_defs);
    darray_free(&meta_effects);
    darray_free(&sub_effects);
    darray_free(&live_sub_effects);
    darray_free(&snd_live);
    heap_free(&live_sub_effects_pq);
    dict_free(&snd_dict);
    dict_free(&meta_effect_dict);
    mfx_prefix = nullptr;
    initialised = false;
}

extern "C" void mfx_update(void) {
    if (!initialised)
        return;
    uint32_t now = _now_ms();
    uint32_t slot;
    // Performs everything that has come due, earliest first, so a long frame delays sub-effects
    // but does not lose them.
    while (heap_size(&live_sub_effects_pq) > 0 &&
           static_cast<uint32_t>(heap_peek(&live_sub_effects_pq, &slot)) <= now) {
        heap_pop(&live_sub_effects_pq, &slot);
        LiveSubEffect live = *_at<LiveSubEffect>(&live_sub_effects, slot);
        _perform(live);
        // Only now may mfx_trigger_ex reuse the slot; its index has already left the heap.
        _at<LiveSubEffect>(&live_sub_effects, slot)->done = true;
    }

    _forget_released_ambients();
    float dt = time_delta() / 1000.0f;
    float t = time_s();
    uint32_t i = 0;
    while (i < snd_live.size) {
        LiveAmbient* a = _at<LiveAmbient>(&snd_live, i);
        const SndDef* d = _at<SndDef>(&snd_defs, a->def);
        // The volume rises while the last trigger is younger than d->trigger seconds and falls
        // afterwards. With an attack of 2 per second, a frame of 16 ms adds 0.032.
        if (d->trigger > t - a->last_trigger)
            a->volume += dt * d->attack;
        else
            a->volume -= dt * d->decay;
        a->volume = clamp(0.0f, 1.0f, a->volume);
        float level = a->volume * d->volume * mfx_volume;
        // Written as a negated comparison so that a level that is not a number also ends the
        // sound.
        if (!(level >= SILENT)) {
            sound_stop_ex(a->source);
            *a = *_at<LiveAmbient>(&snd_live, snd_live.size - 1);
            snd_live.size--;
            continue;
        }
        sound_set_volume_ex(a->source, level);
        ++i;
    }
}

extern "C" void mfx_trigger(const char* name) { mfx_trigger_ex(name, Vector2{0.0f, 0.0f}, 0.0f); }

extern "C" void mfx_trigger_ex(const char* name, Vector2 pos, float dir) {
    if (!initialised)
        return;
    int64_t index = _lookup(&meta_effect_dict, name, "effect");
    if (index < 0)
        return;
    MetaEffect effect = *_at<MetaEffect>(&meta_effects, static_cast<uint32_t>(index));
    for (uint32_t k = 0; k < effect.num_subs; ++k) {
        uint32_t sub = effect.first_sub + k;
        LiveSubEffect live = {false, pos, dir, sub};
        float delay = _at<SubEffect>(&sub_effects, sub)->delay;
        // An undelayed part is performed within this call and needs no slot or queue entry.
        if (delay == 0.0f) {
            _perform(live);
            continue;
        }
        // Takes the first finished slot, or the end of the array when there is none, so the array
        // grows only with the number of sub-effects waiting at once.
        uint32_t slot = live_sub_effects.size;
        for (uint32_t i = 0; i < live_sub_effects.size; ++i) {
            if (_at<LiveSubEffect>(&live_sub_effects, i)->done) {
                slot = i;
                break;
            }
        }
        if (slot == live_sub_effects.size)
            darray_append(&live_sub_effects, &live);
        else
            *_at<LiveSubEffect>(&live_sub_effects, slot) = live;
        // Triggered at 2.0 s with a delay of 0.25 s, the part is due at 2250 ms.
        uint32_t due = static_cast<uint32_t>(std::lround((static_cast<double>(time_s()) + delay) * 1000.0));
        heap_push(&live_sub_effects_pq, static_cast<int32_t>(due), slot);
    }
}

extern "C" void mfx_snd_play(const char* name) {
    uint32_t def_index;
    SndDef* def = _snd_def(name, &def_index);
    if (!def)
        return;
    if (def->type == MFX_SOUND_EVENT) {
        sound_play(def->sound);
        return;
    }
    int64_t live = _live_ambient_of(def_index);
    if (live >= 0) {
        // A repeated play only renews the trigger time, so the loop keeps running and its volume
        // moves on from where it is.
        _at<LiveAmbient>(&snd_live, static_cast<uint32_t>(live))->last_trigger = time_s();
        return;
    }
    if (!(mfx_volume > SILENT))
        return;
    // Starts at zero and is silenced right away, leaving the fade-in to mfx_update. When no source
    // is obtained, no entry is kept.
    LiveAmbient a = {sound_play_ex(def->sound, true), 0.0f, time_s(), def_index};
    if (a.source) {
        sound_set_volume_ex(a.source, 0.0f);
        darray_append(&snd_live, &a);
    }
}

extern "C" void mfx_snd_set_ambient(const char* name, float volume) {
    uint32_t def_index;
    SndDef* def = _snd_def(name, &def_index);
    if (!def)
        return;
    int64_t live = _live_ambient_of(def_index);
    if (live >= 0) {
        LiveAmbient* a = _at<LiveAmbient>(&snd_live, static_cast<uint32_t>(live));
        // Only ever raises the volume. Repeated calls therefore hold the ambient up against its
        // decay, and a smaller value leaves a louder one to fade by itself.
        if (volume > a->volume)
            a->volume = volume;
        return;
    }
    if (!(mfx_volume > SILENT && mfx_volume * volume > SILENT))
        return;
    // The trigger time lies far in the past so that the sound begins to decay at once instead of
    // rising: at 5 s its last trigger seems 105 s old.
    LiveAmbient a = {sound_play_ex(def->sound, true), volume, -100.0f, def_index};
    if (a.source) {
        sound_set_volume_ex(a.source, mfx_volume * volume);
        darray_append(&snd_live, &a);
    }
}

extern "C" float mfx_snd_volume(void) { return mfx_volume; }

extern "C" void mfx_snd_set_volume(float volume) {
    // A value set while closed is lost, as mfx_init puts the volume back to 1.
    mfx_volume = volume;
    if (!initialised)
        return;
    // Event samples carry the product of both volumes, so they are set again here: 0.5 with a
    // definition's 0.8 gives 0.4. Live ambients follow at the next mfx_update.
    for (uint32_t i = 0; i < snd_defs.size; ++i) {
        SndDef* def = _at<SndDef>(&snd_defs, i);
        if (_snd_loaded(def) && def->type == MFX_SOUND_EVENT)
            sound_set_volume(def->sound, mfx_volume * def->volume);
    }
}

extern "C" uint32_t mfx_live_ambient_count(void) { return initialised ? snd_live.size : 0; }

// Null while closed or past the end. Use the entry before the next mfx call: a removal can put
// another ambient in its place.
extern "C" const LiveAmbient* mfx_live_ambient(uint32_t index) {
    return initialised && index < snd_live.size ? _at<LiveAmbient>(&snd_live, index) : nullptr;
}
