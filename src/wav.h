/* WAV reader: RIFF WAVE files with PCM samples, read whole into memory.

   The file must begin with "RIFF", "WAVE" and the "fmt " chunk; chunks
   between "fmt " and "data" are skipped by their stored lengths. Every
   failure is fatal: "Bad file type", "Bad wave id", "Not format chunk",
   "Data id is not 'data'" (an empty data chunk), or the file functions'
   end-of-file error for a chunk longer than what is left of the file, which
   is checked before anything is allocated for it. */
#ifndef TREVAN_WAV_H
#define TREVAN_WAV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t sample_rate;      /* Hz */
    uint32_t bits_per_sample;  /* 8 or 16 for files the sound module plays */
    uint32_t channels;         /* 1 or 2 for files the sound module plays */
    uint32_t size;             /* bytes of sample data */
    void* data;                /* 16-bit samples in host byte order */
} WaveClip;

/* Reads a WAV file; release the result with wav_free. */
WaveClip* wav_load(const char* path);
/* Releases the data, then the record. */
void wav_free(WaveClip* clip);

#ifdef __cplusplus
}
#endif

#endif
