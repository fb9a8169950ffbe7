// Sound, in real time on OpenAL Soft's wave-file driver:
// - sound_update per 16.7 ms frame with eight plays (six looping samples and
//   two streams refilling), as a share of the frame (target: under 1%);
// - one stream block refilled by sound_update against libvorbisfile decoding
//   the same file's blocks alone, the floor (target: within 1.2x);
// - the time from sound_play until its first samples are mixed into the
//   recorded output, next to the mixer's period, which sets it.
// The demo's own sounds are played: its thrust loop and music.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "audio_test.h"
#include "sys_snd_sdl.h"
#include "utils.h"
#include "wav.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double FRAME_SECONDS = 1.0 / 60.0;
const char* const OUTPUT = "bench_sound_out.wav";

std::string _demo_sound(const char* name) {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("bench/")) + "examples/demo/sounds/" + name;
}

double _seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Before any OpenAL call of the process: every device records to OUTPUT.
const bool recording = [] {
    log_init(nullptr, LOG_LEVEL_WARNING);
    return audio_record_to("bench_sound.conf", OUTPUT);
}();

double _median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_SoundUpdateFrame(benchmark::State& state) {
    if (!recording) {
        state.SkipWithError("cannot write the OpenAL configuration");
        return;
    }
    sound_init();
    SoundHandle thrust = sound_load_sample(_demo_sound("thrust.wav").c_str());
    SoundHandle music = sound_load_stream(_demo_sound("music.ogg").c_str());
    SoundHandle music2 = sound_load_stream(_demo_sound("music.ogg").c_str());
    for (int i = 0; i < 6; ++i)
        sound_play_ex(thrust, true);
    sound_play(music);
    sound_play(music2);

    double total = 0;
    for (auto _ : state) {
        const Clock::time_point frame = Clock::now();
        sound_update();
        const double spent = _seconds_since(frame);
        state.SetIterationTime(spent);
        total += spent;
        audio_sleep(FRAME_SECONDS - _seconds_since(frame));
    }
    const SoundStats stats = *sound_stats();
    state.counters["frame_share_%"] = total / double(state.iterations()) / FRAME_SECONDS * 100;
    state.counters["playing"] = stats.playing_samples + stats.playing_streams;
    sound_free(thrust);
    sound_free(music);
    sound_free(music2);
    sound_close();
}
// Four seconds of frames: each stream refills about twenty blocks.
BENCHMARK(BM_SoundUpdateFrame)->UseManualTime()->Iterations(240)->Unit(benchmark::kMicrosecond);

// One block of 16-bit interleaved samples, as libvorbisfile converts them;
// at the end of the file the decoder starts again.
void _decode_block(OggVorbis_File* decoder, std::vector<short>& block) {
    char* out = reinterpret_cast<char*>(block.data());
    const long wanted = long(block.size() * sizeof(short));
    for (long got = 0; got < wanted;) {
        int link = 0;
        const long n = ov_read(decoder, out + got, int(wanted - got), 0, 2, 1, &link);
        if (n <= 0) {
            ov_raw_seek(decoder, 0);
            return;
        }
        got += n;
    }
}

// One playing stream is updated every 2 ms for four seconds; the updates
// that refilled a block stand far above the idle ones. Halfway between two
// refills, a block of the same file is decoded by libvorbisfile alone, so both
// run at the same pace with caches in the same state.
void BM_StreamRefillAgainstDecoding(benchmark::State& state) {
    const std::string path = _demo_sound("music.ogg");
    std::vector<double> refills, floors;
    std::vector<short> block(STREAM_BLOCK_SAMPLES);
    for (auto _ : state) {
        sound_init();
        SoundHandle music = sound_load_stream(path.c_str());
        OggVorbis_File decoder;
        if (ov_fopen(path.c_str(), &decoder) != 0)
            abort();
        sound_play(music);
        std::vector<double> calls;
        const double block_seconds = double(STREAM_BLOCK_SAMPLES / 2) / 44100;
        double floor_due = -1;
        const Clock::time_point start = Clock::now();
        while (_seconds_since(start) < 4.0) {
            Clock::time_point t = Clock::now();
            sound_update();
            const double spent = _seconds_since(t);
            calls.push_back(spent);
            if (spent > _median(calls) * 20 + 20e-6) {
                refills.push_back(spent);
                floor_due = _seconds_since(start) + block_seconds / 2;
            }
            if (floor_due > 0 && _seconds_since(start) >= floor_due) {
                floor_due = -1;
                t = Clock::now();
                _decode_block(&decoder, block);
                floors.push_back(_seconds_since(t));
                benchmark::DoNotOptimize(block.data());
            }
            audio_sleep(0.002);
        }
        ov_clear(&decoder);
        sound_free(music);
        sound_close();
        state.SetIterationTime(_median(refills));
    }
    state.counters["blocks"] = double(refills.size());
    state.counters["refill_us"] = _median(refills) * 1e6;
    state.counters["decode_alone_us"] = _median(floors) * 1e6;
    state.counters["refill/decode"] = _median(refills) / _median(floors);
}
BENCHMARK(BM_StreamRefillAgainstDecoding)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// A square wave loud from its first sample, played about 0.2 s after the
// device opened, each time a tenth of a period later. The time counted is
// from sound_play until the mixer has mixed the play's first samples (its
// position moves); the recording then must hold the wave. The wave driver
// mixes a period once that period's time has passed, so a play waits for
// the end of the period under way (and the driver's sleep, half a period);
// a real device adds the periods it keeps queued.
void BM_PlayToFirstSample(benchmark::State& state) {
    const std::string click = "bench_click.wav";
    std::string pcm;
    for (int i = 0; i < 22050; ++i)
        audio_put16(&pcm, uint16_t(int16_t((i / 22) % 2 ? 16000 : -16000)));
    audio_write(click, audio_wav_bytes(1, 16, 44100, pcm));

    std::vector<double> latencies;
    const double period = double(AUDIO_PERIOD) / AUDIO_RATE;
    for (auto _ : state) {
        sound_init();
        SoundHandle snd = sound_load_sample(click.c_str());
        audio_sleep(0.2 + period * double(latencies.size() % 10) / 10);
        const Clock::time_point played = Clock::now();
        const SourceHandle src = sound_play(snd);
        while (sound_get_pos_ex(src) == 0.0f && _seconds_since(played) < 1.0)
            audio_sleep(0.0001);
        const double mixed = _seconds_since(played);
        sound_free(snd);
        sound_close();

        WaveClip* out = wav_load(OUTPUT);
        const int16_t* p = static_cast<const int16_t*>(out->data);
        const bool heard = audio_onset(AudioSamples(p, p + out->size / 2), 0) < out->size / 2;
        wav_free(out);
        if (!heard) {
            state.SkipWithError("the recording is silent");
            return;
        }
        latencies.push_back(mixed);
        state.SetIterationTime(mixed);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["min_ms"] = latencies.front() * 1e3;
    state.counters["median_ms"] = _median(latencies) * 1e3;
    state.counters["max_ms"] = latencies.back() * 1e3;
    state.counters["period_ms"] = period * 1e3;
}
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
