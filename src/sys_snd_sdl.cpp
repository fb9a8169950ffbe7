#define MEM_FILE "src\\sys_snd_sdl"

#include "sys_snd_sdl.h"

#include <AL/al.h>
#include <AL/alc.h>
#ifndef __EMSCRIPTEN__
#include <AL/alext.h>
#endif

#include <chrono>
#include <climits>
#include <cstring>

#include <vorbis/vorbisfile.h>

#include "memory.h"
#include "utils.h"
#include "wav.h"

namespace {

// One record serves both kinds, and is_stream decides which fields mean anything. It has to stay
// plain data, because slots are emptied with memset.
struct Sound {
    bool is_stream;
    // Scratch space shared by all plays of the stream: a block must be uploaded before the next
    // one is decoded.
    int16_t* block_buffer;    // stream: one decoded block
    OggVorbis_File* decoder;  // stream: its read position is the stream's position
    int32_t channels;         // stream: of its first logical stream
    uint32_t sample_rate;     // stream: of its first logical stream
    ALuint al_buffer;         // sample: the whole decoded file
    // Gain handed to later plays; a live play keeps its own value in Source.
    float volume;
    uint32_t serial;          // see sound_serial
    // Set last by the loaders, so a slot counts as loaded only once its other fields are filled.
    bool in_use;
};

// The al_source name belongs to the table and is reused by play after play; the other fields
// describe the current play and are cleared when it ends.
struct Source {
    SourceHandle handle;
    SoundHandle sound;
    // Both names exist for the whole life of a stream play, even if a short stream queued just one
    // of them.
    ALuint stream_buffers[2];
    ALuint al_source;
    // For a stream this steers the decoder's rewind, while AL_LOOPING stays off; for a sample it
    // becomes AL_LOOPING.
    bool loop;
    float volume;
    // A stream play whose decoder has run out: what is queued is still heard,
    // and the play is collected once OpenAL has stopped it.
    bool draining;
};

ALCdevice* audio_device;
ALCcontext* audio_context;
Sound sounds[SOUND_SLOTS];
uint32_t sound_count;
Source sources[SOURCE_SLOTS];  // live plays occupy 0 .. source_count - 1
uint32_t source_count;
// Counts on across sound_init, so a handle from before a sound_close never
// names a later play.
uint32_t last_source_handle;
uint32_t last_sound_serial;
SoundStats s_stats;

#ifndef __EMSCRIPTEN__
// Without an output the device is OpenAL Soft's loopback device, mixed into
// nothing at each sound_update for the time that has passed: plays end and
// streams run as if they were heard.
constexpr ALCint SILENT_RATE = 44100;
constexpr int64_t SILENT_MAX_LAG = SILENT_RATE;  // a longer stall is not caught up
LPALCRENDERSAMPLESSOFT silent_render;  // null with a real output
std::chrono::steady_clock::time_point silent_start;
int64_t silent_frames_mixed;

// The loopback device and a context on it; null when there is none either.
ALCcontext* _open_silent_output() {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    silent_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    audio_device = open && silent_render ? open(nullptr) : nullptr;
    if (!audio_device)
        return nullptr;
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, SILENT_RATE, 0};
    silent_start = std::chrono::steady_clock::now();
    silent_frames_mixed = 0;
    return alcCreateContext(audio_device, attributes);
}

void _mix_silently() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - silent_start).count();
    const int64_t due = int64_t(seconds * SILENT_RATE);
    if (due - silent_frames_mixed > SILENT_MAX_LAG)
        silent_frames_mixed = due - SILENT_MAX_LAG;
    int16_t scratch[1024];
    while (silent_frames_mixed < due) {
        const int64_t frames = due - silent_frames_mixed < 1024 ? due - silent_frames_mixed : 1024;
        silent_render(audio_device, scratch, ALCsizei(frames));
        silent_frames_mixed += frames;
    }
}
#else
// A browser always has WebAudio to play into: there is no silent output.
using LPALCRENDERSAMPLESSOFT = void*;
LPALCRENDERSAMPLESSOFT silent_render;
ALCcontext* _open_silent_output() { return nullptr; }
void _mix_silently() {}
#endif

// The gate for sound handles: the range is tested before the table is indexed, and a refused
// handle costs a warning and a null that callers turn into 0 or no action.
Sound* _loaded_sound(SoundHandle sound, const char* operation) {
    if (sound < SOUND_SLOTS && sounds[sound].in_use)
        return &sounds[sound];
    LOG_WARNING("%s: sound %u is not loaded", operation, unsigned(sound));
    return nullptr;
}

// Looks only at the live records. None of them carries handle 0, so 0 and the handles of finished
// plays both give null, without a warning.
Source* _find_source(SourceHandle handle) {
    for (uint32_t i = 0; i < source_count; ++i)
        if (sources[i].handle == handle)
            return &sources[i];
    return nullptr;
}

// Streams are decoded to mono or stereo; anything wider is mixed down.
int _stream_channels(const Sound* snd) { return snd->channels == 1 ? 1 : 2; }

// Has to agree with what _mix_frames writes: a 6-channel stream is uploaded as stereo because it
// was mixed down to two channels.
ALenum _stream_format(const Sound* snd) {
    return _stream_channels(snd) == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

// Also the validity check for a clip: whatever passes has a frame of 1, 2 or 4 bytes and a rate
// that fits OpenAL's signed size type. Anything else is fatal.
ALenum _choose_sound_format(const WaveClip* clip) {
    if (clip->sample_rate > 0 && clip->sample_rate <= uint32_t(INT_MAX)) {
        if (clip->channels == 1 && clip->bits_per_sample == 8)
            return AL_FORMAT_MONO8;
        if (clip->channels == 1 && clip->bits_per_sample == 16)
            return AL_FORMAT_MONO16;
        if (clip->channels == 2 && clip->bits_per_sample == 8)
            return AL_FORMAT_STEREO8;
        if (clip->channels == 2 && clip->bits_per_sample == 16)
            return AL_FORMAT_STEREO16;
    }
    LOG_ERROR("Bad sound format");
}

// An emptied slot under a new serial; the loader fills it.
SoundHandle _take_sound_slot() {
    for (SoundHandle i = 0; i < SOUND_SLOTS; ++i) {
        // The slot is counted here but in_use stays false, so the caller must finish filling it
        // before another slot is taken, or the same slot would be handed out twice.
        if (!sounds[i].in_use && sound_count < SOUND_SLOTS) {
            ++sound_count;
            memset(&sounds[i], 0, sizeof(sounds[i]));
            sounds[i].serial = serial_next(&last_sound_serial);
            return i;
        }
    }
    LOG_ERROR("Sound pool overflow");
}

// A stream's decoder and block; a sample's buffer lives in the device.
void _release_stream(Sound* snd) {
    // The decoder's own state and file are closed by ov_clear before the memory holding it is
    // freed. The pointers in the record are left dangling, so callers zero the record afterwards.
    mem_free(snd->block_buffer);
    ov_clear(snd->decoder);
    mem_free(snd->decoder);
}

// Where each channel of a stream wider than stereo is heard when mixed down
// (Vorbis channel order up to 7.1; wider layouts alternate left and right).
enum Side : uint8_t { LEFT, RIGHT, BOTH };
// Indexed by channel count, then by channel. Rows 0 to 2 are empty because _mix_frames copies mono
// and stereo straight through.
const Side WIDE_LAYOUTS[9][8] = {
    {},
    {},
    {},
    {LEFT, BOTH, RIGHT},                                   // L C R
    {LEFT, RIGHT, LEFT, RIGHT},                            // FL FR RL RR
    {LEFT, BOTH, RIGHT, LEFT, RIGHT},                      // FL C FR RL RR
    {LEFT, BOTH, RIGHT, LEFT, RIGHT, BOTH},                // ... LFE
    {LEFT, BOTH, RIGHT, LEFT, RIGHT, BOTH, BOTH},          // FL C FR SL SR RC LFE
    {LEFT, BOTH, RIGHT, LEFT, RIGHT, LEFT, RIGHT, BOTH}};  // FL C FR SL SR RL RR LFE

int16_t _to_pcm16(float v) {
    float s = v * 32768.0f;
    s = s < 32767.0f ? s : 32767.0f;  // NaN ends here too
    s = s > -32768.0f ? s : -32768.0f;
    return int16_t(s);
}

// Frames of the decoder's per-channel output, interleaved into out as mono
// or stereo.
void _mix_frames(float** pcm, int channels, long frames, int16_t* out) {
    if (channels <= 2) {
        for (long f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                *out++ = _to_pcm16(pcm[c][f]);
        return;
    }
    for (long f = 0; f < frames; ++f) {
        // Channels are summed at full level, with the clamp in _to_pcm16 catching overloads. With
        // L 0.5, C 0.5 and R 0.25, left is 1.0 and is stored as 32767, right is 0.75 and is stored
        // as 24576.
        float left = 0.0f, right = 0.0f;
        for (int c = 0; c < channels; ++c) {
            const Side side = channels <= 8 ? WIDE_LAYOUTS[channels][c] : Side(c % 2);
            if (side != RIGHT)
                left += pcm[c][f];
            if (side != LEFT)
                right += pcm[c][f];
        }
        *out++ = _to_pcm16(left);
        *out++ = _to_pcm16(right);
    }
}

// Decodes the next block of a stream into its block buffer and returns the
// bytes to upload. A looping stream that reaches the end of its file rewinds
// and fills the rest of the block from the start, so the loop has no gap
// (a file with nothing in it gives silence). In a refill, the end of a
// stream that does not loop keeps the short block and sets *ended; at the
// start of a play the end is not handled: the block is filled up with
// silence and nothing is logged (the next refill meets the end). Damaged
// data (a gap, a chained stream of another layout) or a loop that cannot
// rewind keeps the short block and sets *ended.
uint32_t _stream_decode_block(Sound* snd, bool loop, bool starting, bool* ended) {
    const int channels = _stream_channels(snd);
    const long full = STREAM_BLOCK_SAMPLES / channels;
    long frames = 0;
    long error = 0;
    bool logged = starting;
    long since_rewind = -1;  // frames decoded since this block's last rewind
    while (frames < full) {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float(snd->decoder, &pcm, int(full - frames), &link);
        if (got > 0) {
            const vorbis_info* info = ov_info(snd->decoder, link);
            if (!info || info->channels != snd->channels || info->rate != long(snd->sample_rate)) {
                error = OV_EBADLINK;
                break;
            }
            _mix_frames(pcm, snd->channels, got, snd->block_buffer + frames * channels);
            frames += got;
            if (since_rewind >= 0)
                since_rewind += got;
            continue;
        }
        if (got < 0) {
            error = got;
            break;
        }
        if (!logged) {
            LOG_INFO("End of stream");
            logged = true;
        }
        if (!loop || since_rewind == 0)
            break;
        if (since_rewind > 0) {
            // A whole pass of a file shorter than a block lies in the block:
            // the rest of the block repeats it, and the decoder goes on from
            // where the repeats end (one seek, not one per pass).
            const long pass = since_rewind;
            const long repeated = full - frames;
            for (long done = 0; done < repeated;) {
                const long n = repeated - done < pass ? repeated - done : pass;
                memcpy(snd->block_buffer + (frames + done) * channels, snd->block_buffer + (frames - pass) * channels,
                       size_t(n) * size_t(channels) * sizeof(int16_t));
                done += n;
            }
            frames = full;
            if (ov_pcm_seek(snd->decoder, repeated % pass) != 0)
                error = OV_EFAULT;
            break;
        }
        if (ov_raw_seek(snd->decoder, 0) != 0) {
            error = OV_EFAULT;
            break;
        }
        since_rewind = 0;
    }
    if (frames == full && error == 0)
        return STREAM_BLOCK_BYTES;
    const uint32_t produced = uint32_t(frames) * uint32_t(channels) * 2;
    if (error != 0) {
        LOG_WARNING("Damaged ogg vorbis stream (decoder error %ld), ending its play", error);
        *ended = true;
        return produced;
    }
    if (!loop && !starting) {
        *ended = true;
        return produced;
    }
    memset(reinterpret_cast<uint8_t*>(snd->block_buffer) + produced, 0, STREAM_BLOCK_BYTES - produced);
    return STREAM_BLOCK_BYTES;
}

// The next block of a stream play; a play whose stream ended starts draining.
uint32_t _stream_next_block(Source* src, Sound* snd, bool starting) {
    return _stream_decode_block(snd, src->loop, starting, &src->draining);
}

void _stream_upload(ALuint buffer, const Sound* snd, uint32_t bytes) {
    // OpenAL holds an error until it is read; dropping an older one first makes the check below
    // speak for this upload alone.
    alGetError();
    alBufferData(buffer, _stream_format(snd), snd->block_buffer, ALsizei(bytes), ALsizei(snd->sample_rate));
    if (alGetError() != AL_NO_ERROR)
        LOG_ERROR("Streaming error: alBufferData");
}

// Puts the first blocks of a new stream play on its source.
void _stream_start(Source* src, Sound* snd) {
    alGetError();
    alGenBuffers(2, src->stream_buffers);
    if (alGetError() != AL_NO_ERROR)
        LOG_ERROR("Unable to create sound buffers for stream");
    alSourcei(src->al_source, AL_LOOPING, AL_FALSE);
    for (ALuint buffer : src->stream_buffers) {
        const uint32_t bytes = _stream_next_block(src, snd, true);
        if (bytes == 0)
            break;
        _stream_upload(buffer, snd, bytes);
        alSourceQueueBuffers(src->al_source, 1, &buffer);
        if (src->draining)
            break;
    }
}

// Refills one stream play; returns true when the play ended and was removed.
bool _sound_update_stream(Source* src) {
    Sound* snd = &sounds[src->sound];
    ALint state = AL_STOPPED;
    alGetSourcei(src->al_source, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED)
        return false;

    bool queued = false;
    if (!src->draining) {
        ALint processed = 0;
        alGetSourcei(src->al_source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed && !src->draining; ++i) {
            const uint32_t bytes = _stream_next_block(src, snd, false);
            if (bytes == 0)
                break;
            ALuint buffer = 0;
            alSourceUnqueueBuffers(src->al_source, 1, &buffer);
            _stream_upload(buffer, snd, bytes);
            alSourceQueueBuffers(src->al_source, 1, &buffer);
            if (alGetError() != AL_NO_ERROR)
                LOG_ERROR("Streaming error: alSourceQueueBuffers");
            queued = true;
        }
    }

    if (state == AL_STOPPED) {
        if (src->draining && !queued) {
            sound_stop_ex(src->handle);
            return true;
        }
        alSourcePlay(src->al_source);  // it ran dry before the refill
    }
    return false;
}

// Stops every play of a sound; a stop moves the last live record into the
// stopped one's slot, which is then examined again.
void _stop_plays(SoundHandle sound) {
    uint32_t i = 0;
    while (i < source_count) {
        if (sources[i].sound == sound)
            sound_stop_ex(sources[i].handle);
        else
            ++i;
    }
}

}  // namespace

extern "C" void sound_init(void) {
    silent_render = nullptr;
    audio_device = alcOpenDevice(nullptr);
    if (audio_device) {
        audio_context = alcCreateContext(audio_device, nullptr);
    } else {
        LOG_WARNING("Unable to open audio device: the game plays without sound");
        audio_context = _open_silent_output();
        if (!audio_device)
            LOG_ERROR("Unable to open audio device");
    }
    if (!audio_context)
        LOG_ERROR("Unable to create audio context");
    alcMakeContextCurrent(audio_context);

    // The table starts empty: streams still loaded from before a
    // sound_close are released (samples went with their device).
    for (Sound& snd : sounds)
        if (snd.in_use && snd.is_stream)
            _release_stream(&snd);
    memset(sounds, 0, sizeof(sounds));
    sound_count = 0;
    memset(sources, 0, sizeof(sources));
    source_count = 0;

    alGetError();
    for (Source& src : sources)
        alGenSources(1, &src.al_source);
    if (alGetError() != AL_NO_ERROR)
        LOG_ERROR("Unable to create sources");
    const ALfloat zero[3] = {0.0f, 0.0f, 0.0f};
    for (const Source& src : sources) {
        alSourcef(src.al_source, AL_PITCH, 1.0f);
        alSourcef(src.al_source, AL_GAIN, 1.0f);
        alSourcefv(src.al_source, AL_POSITION, zero);
        alSourcefv(src.al_source, AL_VELOCITY, zero);
        alSourcei(src.al_source, AL_LOOPING, AL_FALSE);
    }
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_POSITION, zero);
    alListenerfv(AL_VELOCITY, zero);
    alListenerfv(AL_ORIENTATION, orientation);
    if (alGetError() != AL_NO_ERROR)
        LOG_ERROR("Unable to set sources params");

    memset(&s_stats, 0, sizeof(s_stats));
    LOG_INFO("Sound initialized");
}

extern "C" void sound_close(void) {
    // Stopped first, so streams give their buffers back before the device goes.
    while (source_count > 0)
        sound_stop_ex(sources[0].handle);
    if (audio_context) {
        // The sources are deleted while their context is still current; the context then has to be
        // detached before it is destroyed, and destroyed before its device closes.
        for (Source& src : sources)
            alDeleteSources(1, &src.al_source);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(audio_context);
        audio_context = nullptr;
    }
    if (audio_device) {
        alcCloseDevice(audio_device);
        audio_device = nullptr;
    }
    LOG_INFO("Sound closed");
}

extern "C" void sound_update(void) {
    if (silent_render && audio_context)
        _mix_silently();
    memset(&s_stats, 0, sizeof(s_stats));
    for (const Sound& snd : sounds) {
        if (snd.in_use) {
            if (snd.is_stream)
                ++s_stats.stream_count;
            else
                ++s_stats.sample_count;
        }
    }

    uint32_t i = 0;
    while (i < source_count) {
        Source* src = &sources[i];
        bool removed = false;
        if (sounds[src->sound].is_stream) {
            ++s_stats.playing_streams;
            removed = _sound_update_stream(src);
        } else {
            ++s_stats.playing_samples;
            ALint state = AL_STOPPED;
            alGetSourcei(src->al_source, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED) {
                sound_stop_ex(src->handle);
                removed = true;
            }
        }
        if (!removed)
            ++i;
    }
}

extern "C" SoundHandle sound_load_sample(const char* path) {
    LOG_INFO("Loading sound from file %s", path);
    WaveClip* clip = wav_load(path);
    // Has to precede the frame arithmetic: an accepted format guarantees that frame_bytes is not
    // zero.
    const ALenum format = _choose_sound_format(clip);
    // OpenAL refuses a buffer that ends inside a frame.
    const uint32_t frame_bytes = clip->channels * clip->bits_per_sample / 8;
    // For 16-bit stereo a frame is 4 bytes, so 1003 bytes of data are cut to 1000.
    const uint32_t size = clip->size - clip->size % frame_bytes;

    ALuint buffer = 0;
    alGetError();
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        LOG_ERROR("Unable to create sound buffer");
    alBufferData(buffer, format, clip->data, ALsizei(size), ALsizei(clip->sample_rate));
    if (alGetError() != AL_NO_ERROR)
        LOG_ERROR("Unable to create sound buffer");
    // alBufferData has copied the samples, so the clip is no longer needed.
    wav_free(clip);

    // Taken once the file is known good, so a refused file leaves every slot free.
    const SoundHandle slot = _take_sound_slot();
    Sound* snd = &sounds[slot];
    snd->is_stream = false;
    snd->al_buffer = buffer;
    snd->volume = 1.0f;
    snd->in_use = true;
    return slot;
}

extern "C" SoundHandle sound_load_stream(const char* path) {
    LOG_INFO("Loading sound stream %s", path);
    char* resource = path_to_resource(path);
    OggVorbis_File* decoder = static_cast<OggVorbis_File*>(MEM_ALLOC(sizeof(OggVorbis_File)));
    const int opened = ov_fopen(resource, decoder);  // closes the file itself on failure
    mem_free(resource);
    // Before anything is decoded, -1 selects the first logical stream, whose layout later blocks
    // are compared with.
    const vorbis_info* info = opened == 0 ? ov_info(decoder, -1) : nullptr;
    if (!info || info->channels < 1 || info->rate <= 0 || info->rate > long(INT_MAX)) {
        if (opened == 0)
            ov_clear(decoder);
        mem_free(decoder);
        LOG_ERROR("Unable to open ogg vorbis file %s", path);
    }

    const SoundHandle slot = _take_sound_slot();
    Sound* snd = &sounds[slot];
    snd->is_stream = true;
    snd->block_buffer = static_cast<int16_t*>(MEM_ALLOC(STREAM_BLOCK_BYTES));
    snd->decoder = decoder;
    snd->channels = info->channels;
    snd->sample_rate = uint32_t(info->rate);
    snd->volume = 1.0f;
    snd->in_use = true;
    return slot;
}

extern "C" uint32_t sound_stream_decode(SoundHandle sound, bool loop, const int16_t** samples, bool* ended) {
    *samples = nullptr;
    *ended = false;
    Sound* snd = _loaded_sound(sound, "sound_stream_decode");
    if (!snd || !snd->is_stream)
        return 0;
    *samples = snd->block_buffer;
    return _stream_decode_block(snd, loop, false, ended);
}

extern "C" void sound_free(SoundHandle sound) {
    Sound* snd = _loaded_sound(sound, "sound_free");
    if (!snd)
        return;
    // Plays go first: OpenAL does not delete a buffer still attached to a source, and
    // sound_stop_ex reads is_stream from this record, which must therefore still be intact.
    _stop_plays(sound);
    if (snd->is_stream) {
        _release_stream(snd);
    } else if (audio_context) {
        alGetError();
        alDeleteBuffers(1, &snd->al_buffer);
        if (alGetError() != AL_NO_ERROR)
            LOG_ERROR("Unable to delete sound buffer");
    }
    // Clears in_use and the serial together, which makes the slot free for the next load.
    memset(snd, 0, sizeof(*snd));
    --sound_count;
}

extern "C" void sound_set_volume(SoundHandle sound, float volume) {
    Sound* snd = _loaded_sound(sound, "sound_set_volume");
    if (!snd)
        return;
    snd->volume = volume;
    if (!snd->is_stream)
        return;
    // Overrides whatever sound_set_volume_ex had given to single plays of the stream.
    for (uint32_t i = 0; i < source_count; ++i) {
        if (sources[i].sound == sound) {
            sources[i].volume = volume;
            alSourcef(sources[i].al_source, AL_GAIN, volume);
        }
    }
}

// Asks quietly: an unloaded handle gives 0 without the warning that _loaded_sound would log.
extern "C" uint32_t sound_serial(SoundHandle sound) {
    return sound < SOUND_SLOTS && sounds[sound].in_use ? sounds[sound].serial : 0;
}

extern "C" float sound_get_volume(SoundHandle sound) {
    const Sound* snd = _loaded_sound(sound, "sound_get_volume");
    return snd ? snd->volume : 0.0f;
}

extern "C" float sound_get_length(SoundHandle sound) {
    const Sound* snd = _loaded_sound(sound, "sound_get_length");
    if (!snd || snd->is_stream)
        return 0.0f;
    ALint frequency = 0, channels = 0, bits = 0, size = 0;
    alGetBufferi(snd->al_buffer, AL_FREQUENCY, &frequency);
    alGetBufferi(snd->al_buffer, AL_CHANNELS, &channels);
    alGetBufferi(snd->al_buffer, AL_BITS, &bits);
    alGetBufferi(snd->al_buffer, AL_SIZE, &size);
    // Multiplied in 64 bits before dividing. At 44100 Hz, 2 channels and 16 bits this is 176400
    // bytes a second, so a buffer of 352800 bytes lasts 2 seconds.
    const int32_t bytes_per_second = int32_t(int64_t(frequency) * channels * bits / 8);
    if (bytes_per_second <= 0)
        return 0.0f;
    return float(size) / float(bytes_per_second);
}

extern "C" SourceHandle sound_play(SoundHandle sound) {
    const Sound* snd = _loaded_sound(sound, "sound_play");
    return snd ? sound_play_ex(sound, snd->is_stream) : 0;
}

extern "C" SourceHandle sound_play_ex(SoundHandle sound, bool loop) {
    Sound* snd = _loaded_sound(sound, "sound_play_ex");
    if (!snd)
        return 0;
    if (!audio_context) {
        LOG_WARNING("sound_play_ex: sound is not initialized, play skipped");
        return 0;
    }
    if (source_count == SOURCE_SLOTS) {
        LOG_WARNING("Skipping sound");
        return 0;
    }
    Source* src = &sources[source_count++];
    src->handle = serial_next(&last_source_handle);
    src->sound = sound;
    src->loop = loop;
    src->volume = snd->volume;
    src->draining = false;
    if (snd->is_stream) {
        _stream_start(src, snd);
    } else {
        alSourcei(src->al_source, AL_BUFFER, ALint(snd->al_buffer));
        alSourcei(src->al_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }
    alSourcef(src->al_source, AL_GAIN, snd->volume);
    alSourcePlay(src->al_source);
    return src->handle;
}

extern "C" void sound_stop(SoundHandle sound) {
    const Sound* snd = _loaded_sound(sound, "sound_stop");
    if (snd && snd->is_stream)
        _stop_plays(sound);
}

extern "C" void sound_pause_ex(SourceHandle source) {
    // Pausing has an effect only on a source that is playing.
    if (const Source* src = _find_source(source))
        alSourcePause(src->al_source);
}

extern "C" void sound_resume_ex(SourceHandle source) {
    const Source* src = _find_source(source);
    if (!src)
        return;
    ALint state = 0;
    alGetSourcei(src->al_source, AL_SOURCE_STATE, &state);
    // alSourcePlay would start a playing source again from its beginning, so only a paused one is
    // passed to it.
    if (state == AL_PAUSED)
        alSourcePlay(src->al_source);
}

extern "C" void sound_stop_ex(SourceHandle source) {
    Source* src = _find_source(source);
    if (!src)
        return;
    alSourceStop(src->al_source);
    if (sounds[src->sound].is_stream) {
        // Stopping marks the queued buffers as processed, and only processed buffers can be
        // unqueued. The returned names are ignored because stream_buffers has them.
        ALint processed = 0;
        alGetSourcei(src->al_source, AL_BUFFERS_PROCESSED, &processed);
        ALuint unqueued[2];
        alSourceUnqueueBuffers(src->al_source, processed < 2 ? processed : 2, unqueued);
        // Detaches what is left, since an attached buffer cannot be deleted, and leaves the source
        // ready for either kind of play.
        alSourcei(src->al_source, AL_BUFFER, 0);
        alGetError();
        alDeleteBuffers(2, src->stream_buffers);
        if (alGetError() != AL_NO_ERROR)
            LOG_ERROR("Unable to delete sound stream buffers");
    } else {
        alSourcei(src->al_source, AL_BUFFER, 0);
    }

    // The last live record fills the gap, and the freed OpenAL source goes to the vacated slot so
    // that no source name is lost. With three plays, stopping index 0 moves play 2 there, and slot
    // 2 gets the old source of index 0. If src is already the last record, the copy changes
    // nothing.
    Source* last = &sources[source_count - 1];
    const ALuint al_source = src->al_source;
    *src = *last;
    memset(last, 0, sizeof(*last));
    last->al_source = al_source;
    --source_count;
}

extern "C" void sound_set_volume_ex(SourceHandle source, float volume) {
    Source* src = _find_source(source);
    if (!src)
        return;
    src->volume = volume;
    alSourcef(src->al_source, AL_GAIN, volume);
}

extern "C" float sound_get_volume_ex(SourceHandle source) {
    const Source* src = _find_source(source);
    return src ? src->volume : 0.0f;
}

extern "C" float sound_get_pos_ex(SourceHandle source) {
    const Source* src = _find_source(source);
    // For a queued source OpenAL measures the offset from the start of its queue, not of the file,
    // so a stream has no useful answer.
    if (!src || sounds[src->sound].is_stream)
        return 0.0f;
    ALfloat seconds = 0.0f;
    alGetSourcef(src->al_source, AL_SEC_OFFSET, &seconds);
    return seconds;
}

extern "C" void sound_set_pos_ex(SourceHandle source, float seconds) {
    const Source* src = _find_source(source);
    if (src && !sounds[src->sound].is_stream)
        alSourcef(src->al_source, AL_SEC_OFFSET, seconds);
}

// The same record each time, overwritten by the next sound_update; copy it to keep the numbers.
extern "C" const SoundStats* sound_stats(void) { return &s_stats; }
