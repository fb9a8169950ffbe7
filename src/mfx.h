/* Multi-effects: named bundles of sounds and particle systems fired with
   one call, described in one MML document ("mfx" root with "prefix",
   "sounds" and "effects" sections). A trigger runs an effect's sub-effects
   now or after their delays (queued by due time). Event sounds play once
   per trigger; ambient sounds loop while triggered, their level rising at
   the attack rate and, once the triggers stop, falling at the decay rate
   until they are silent and stopped. Call mfx_update once per frame.
   A sound_init (after a sound_close) releases every loaded sound and play:
   ambient sounds then count as stopped, and each sound is loaded again
   when it is next used. Main thread only. */
#ifndef TREVAN_MFX_H
#define TREVAN_MFX_H

#include <stdbool.h>
#include <stdint.h>

#include "geometry.h"
#include "sys_snd_sdl.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MFX_SOUND_AMBIENT = 0, MFX_SOUND_EVENT = 1 };
enum { MFX_SUB_SOUND = 0, MFX_SUB_PARTICLES = 1 };

typedef struct {
    uint32_t type;
    SoundHandle sound;
    bool loaded;
    float volume;
    float decay;   /* volume units per second */
    float attack;  /* volume units per second */
    float trigger; /* seconds a trigger keeps an ambient sound rising */
    uint32_t serial;    /* sound_serial of the loaded sound */
    const char* prefix; /* the file's prefix where the sound was defined */
} SndDef;

typedef struct {
    uint32_t first_sub;
    uint32_t num_subs;
} MetaEffect;

typedef struct {
    uint32_t type;
    const char* name;
    float delay;
    float dir_offset; /* radians */
    Vector2 pos_offset;
} SubEffect;

typedef struct {
    bool done;
    Vector2 pos;
    float dir;
    uint32_t sub;
} LiveSubEffect;

typedef struct {
    SourceHandle source;
    float volume; /* ramp level, 0 to 1 */
    float last_trigger;
    uint32_t def;
} LiveAmbient;

/* Loads the description and every sound it names. Description errors are
   fatal. */
void mfx_init(const char* path);
void mfx_close(void);
void mfx_update(void);
void mfx_trigger(const char* name);
void mfx_trigger_ex(const char* name, Vector2 pos, float dir);
/* An undefined effect or sound name logs a warning and does nothing. */
void mfx_snd_play(const char* name);
void mfx_snd_set_ambient(const char* name, float volume);
float mfx_snd_volume(void);
void mfx_snd_set_volume(float volume);

/* Ambient sounds now playing, for tests and tools. */
uint32_t mfx_live_ambient_count(void);
const LiveAmbient* mfx_live_ambient(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
