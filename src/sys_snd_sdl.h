/* Sound: WAV samples and streamed Ogg Vorbis music through OpenAL.

   Up to 64 sounds are loaded at once (a SoundHandle is the slot number) and
   up to 8 plays sound at the same time (a SourceHandle is the serial number
   of one play, never reused, not even across sound_close and sound_init;
   0 means none). Samples are decoded whole into an OpenAL buffer; a stream
   keeps its decoder open and is decoded one block at a time while it plays,
   two blocks queued ahead; a looping stream goes on from the start of its
   file inside the same block. sound_update, called once per frame, refills
   streams and collects finished plays.

   Failures of OpenAL, of OpenAL or of a file are fatal. Transient
   shortages and stale handles are not: a ninth play is skipped with the
   warning "Skipping sound" and returns 0; a source handle that is no longer
   live is ignored (queries give 0); a sound handle that names no loaded
   sound is refused with a warning (queries give 0). Main thread only. */
#ifndef TREVAN_SYS_SND_SDL_H
#define TREVAN_SYS_SND_SDL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t SoundHandle;
typedef uint32_t SourceHandle;

#define SOUND_SLOTS 64
#define SOURCE_SLOTS 8
/* One stream block: 16-bit samples, interleaved by channel. */
#define STREAM_BLOCK_SAMPLES 16384
#define STREAM_BLOCK_BYTES (STREAM_BLOCK_SAMPLES * 2)

typedef struct {
    uint32_t sample_count;     /* loaded samples */
    uint32_t stream_count;     /* loaded streams */
    uint32_t playing_samples;  /* live plays of samples */
    uint32_t playing_streams;  /* live plays of streams */
} SoundStats;

/* Opens the default device and creates the eight sources, emptying the
   sound table (streams still loaded are released). Without a device (none
   there, or ALSOFT_DRIVERS naming one that cannot open) it logs the
   warning "Unable to open audio device: the game plays without sound" and
   plays into nothing: every call works as with a device, plays end in
   their time, nothing is heard. */
void sound_init(void);
/* Stops every play, deletes the sources, closes the device and logs "Sound
   closed". Loaded sounds stay in the table until the next sound_init, but
   nothing plays until then. */
void sound_close(void);
/* Per frame: refreshes the statistics, refills streams, collects finished
   plays (a sample that ended, a non-looping stream heard to its end). */
void sound_update(void);

SoundHandle sound_load_sample(const char* path);  /* WAV, 8/16-bit, 1/2 channels */
SoundHandle sound_load_stream(const char* path);  /* Ogg Vorbis */
/* Decodes the next block of a stream as its refills do, without a device,
   for a stream that is not playing: *samples points at the block (valid
   until the next call), the bytes are returned. At the end a looping stream
   rewinds and fills the block on from the start of the file; otherwise the
   last, short block (or the block cut by damaged data) sets *ended. 0 for a
   sample or a sound that is not loaded. */
uint32_t sound_stream_decode(SoundHandle sound, bool loop, const int16_t** samples, bool* ended);
/* Stops every play of the sound, then releases it. */
void sound_free(SoundHandle sound);
/* A number naming one loaded sound until it is freed or sound_init empties
   the table, never given to another (0 for a slot not loaded), as
   tex_serial. */
uint32_t sound_serial(SoundHandle sound);
/* A stream's volume applies to its live plays at once; a sample's to later
   plays only. */
void sound_set_volume(SoundHandle sound, float volume);
float sound_get_volume(SoundHandle sound);
/* Seconds for a sample, 0 for a stream. */
float sound_get_length(SoundHandle sound);

/* Plays a stream looping and a sample once. 0 (and a warning) when the
   play is skipped: every source busy, or sound not initialized. */
SourceHandle sound_play(SoundHandle sound);
SourceHandle sound_play_ex(SoundHandle sound, bool loop);
/* Stops every play of a stream; does nothing for a sample. */
void sound_stop(SoundHandle sound);

void sound_pause_ex(SourceHandle source);
/* Resumes a paused play only. */
void sound_resume_ex(SourceHandle source);
void sound_stop_ex(SourceHandle source);
void sound_set_volume_ex(SourceHandle source, float volume);
float sound_get_volume_ex(SourceHandle source);
/* Position in seconds of a sample play; 0 for a stream play. */
float sound_get_pos_ex(SourceHandle source);
/* Seeks a sample play; does nothing for a stream play. */
void sound_set_pos_ex(SourceHandle source, float seconds);

/* The counters of the last sound_update. */
const SoundStats* sound_stats(void);

#ifdef __cplusplus
}
#endif

#endif
