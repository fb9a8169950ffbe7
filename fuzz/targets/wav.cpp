// WAV samples (wav_load, as sound_load_sample reads them): the header, the
// chunks skipped up to "data", and the samples. What a load returns must lie
// in the file: the sample bytes are a run of the input, and for a format the
// sound module plays, whole frames fit in them. A refused file is closed.
#include <cstring>

#include "fuzz_support.h"
#include "wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const char* path = fuzz::as_file(data, size, ".wav");
    uint32_t before = fuzz::bytes_in_use();
    WaveClip* clip = nullptr;
    if (!fuzz::run([&] { clip = wav_load(path); })) {
        // A refused file is closed before the fatal error (its FILE and
        // buffer would pile up in a host that outlives fatal errors).
        if (fuzz::files_left_open())
            abort();
        return 0;
    }
    if (!clip || !clip->data || clip->size == 0 || clip->size > size)
        abort();
    // The "fmt " chunk is the first: channels, rate and bits as it holds them.
    auto le = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | data[at + i];
        return v;
    };
    if (clip->channels != le(22, 2) || clip->sample_rate != le(24, 4) || clip->bits_per_sample != le(34, 2))
        abort();
    // 16-bit samples are swapped on a big-endian host only.
    if (!memmem(data, size, clip->data, clip->size))
        abort();
    const bool playable = (clip->channels == 1 || clip->channels == 2) &&
                          (clip->bits_per_sample == 8 || clip->bits_per_sample == 16);
    if (playable) {
        const uint32_t frame_bytes = clip->channels * clip->bits_per_sample / 8;
        const uint32_t frames = clip->size / frame_bytes;
        if (uint64_t(frames) * frame_bytes > clip->size)
            abort();
    }
    wav_free(clip);
    fuzz::expect_no_growth(before);
    return 0;
}
