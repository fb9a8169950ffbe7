// Sound: the WAV reader's table of good and bad headers, the sound and source
// tables on OpenAL Soft's null device, fatal errors as processes, and what is
// heard, recorded by OpenAL Soft's wave-file driver in a fresh process.
#define MEM_FILE "tests\\sound_test"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio_test.h"
#include "memory.h"
#include "sys_snd_sdl.h"
#include "test_files.h"
#include "utils.h"
#include "wav.h"

namespace {

// ---- WAV reader ----

std::string _chunk(const char* id, const std::string& body) {
    std::string s = id;
    audio_put32(&s, uint32_t(body.size()));
    s += body;
    if (body.size() % 2)
        s.push_back('\0');
    return s;
}

struct WavCase {
    const char* name;
    std::string bytes;
    const char* fatal;  // null: reads, with these fields
    uint32_t channels = 0, bits = 0, rate = 0, size = 0;
};

// Within 256 MiB of address space a length taken on trust would ask for
// gigabytes before the read could fail. AddressSanitizer reserves terabytes
// of shadow memory, so under it the limit is left off: its allocator reports
// such a request by itself.
void _limit_address_space() {
#if defined(__SANITIZE_ADDRESS__)
    return;
#else
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = 256u << 20;
    setrlimit(RLIMIT_AS, &limit);
#endif
}

TEST(WavDeathTest, HeadersGoodAndBad) {
    const std::string pcm = audio_sine_pcm16(440, 0.01, 0.5, 2);
    const std::string header = audio_wav_bytes(2, 16, 44100, "").substr(0, 36);
    std::string fmt18 = "RIFF";
    audio_put32(&fmt18, 0);
    fmt18 += "WAVEfmt ";
    audio_put32(&fmt18, 18);
    fmt18 += header.substr(20, 16) + std::string(2, '\0') + _chunk("data", "ab");
    std::string fmt_short = header;
    fmt_short[16] = 8;

    const std::vector<WavCase> cases = {
        {"plain 16-bit stereo", audio_wav_bytes(2, 16, 44100, pcm), nullptr, 2, 16, 44100, uint32_t(pcm.size())},
        {"8-bit mono", audio_wav_bytes(1, 8, 8000, "abc"), nullptr, 1, 8, 8000, 3},
        {"chunks before data, odd one padded",
         audio_wav_bytes(1, 16, 22050, "abcd", _chunk("LIST", "INFOxyz") + _chunk("fact", "1234")), nullptr, 1, 16,
         22050, 4},
        {"fmt chunk of 18 bytes", fmt18, nullptr, 2, 16, 44100, 2},
        {"24-bit (refused later, by the sound loader)", audio_wav_bytes(1, 24, 44100, "abc"), nullptr, 1, 24, 44100,
         3},
        {"not RIFF", "RIFX" + audio_wav_bytes(1, 16, 44100, "ab").substr(4), "Bad file type"},
        {"not WAVE", audio_wav_bytes(1, 16, 44100, "ab").replace(8, 4, "AVI "), "Bad wave id"},
        {"no fmt first", audio_wav_bytes(1, 16, 44100, "ab").replace(12, 4, "JUNK"), "Not format chunk"},
        {"fmt chunk too short for its fields", fmt_short + _chunk("data", "ab"), "Not format chunk"},
        {"empty data", audio_wav_bytes(1, 16, 44100, ""), "Data id is not 'data'"},
        {"44-byte file claiming 4 GiB of data", audio_wav_bytes(2, 16, 44100, "", "", 0xFFFFFFF0),
         "Unexpected EOF"},
        {"data longer than the file", audio_wav_bytes(2, 16, 44100, "abcd", "", 6), "Unexpected EOF"},
        {"chunk longer than the file", header + "LIST" + std::string("\xF0\xFF\xFF\x7F", 4) + _chunk("data", "ab"),
         "Unexpected EOF"},
        {"no data chunk", header + _chunk("LIST", "abcd"), "Unexpected EOF"},
        {"cut inside the header", audio_wav_bytes(1, 16, 44100, "ab").substr(0, 30), "Unexpected EOF"},
    };
    for (const WavCase& c : cases) {
        write_all("wav_case.wav", c.bytes);
        if (!c.fatal) {
            WaveClip* clip = wav_load("wav_case.wav");
            EXPECT_EQ(clip->channels, c.channels) << c.name;
            EXPECT_EQ(clip->bits_per_sample, c.bits) << c.name;
            EXPECT_EQ(clip->sample_rate, c.rate) << c.name;
            ASSERT_EQ(clip->size, c.size) << c.name;
            EXPECT_EQ(std::string(static_cast<char*>(clip->data), clip->size), c.bytes.substr(c.bytes.size() - c.size))
                << c.name;
            wav_free(clip);
            continue;
        }
        EXPECT_EXIT(
            {
                _limit_address_space();
                wav_load("wav_case.wav");
                exit(0);
            },
            testing::ExitedWithCode(1), std::string("ERROR: .*") + c.fatal)
            << c.name;
    }
}

// ---- The sound module on the null device ----

const char* const TONE_WAV = "sound_tone.wav";        // 1 s, 440 Hz, 16-bit stereo
const char* const BLIP_WAV = "sound_blip.wav";        // 50 ms, mono
const char* const TUNE_OGG = "sound_tune.ogg";        // 1 s, mono
const char* const DAMAGED_OGG = "sound_damaged.ogg";  // 2 s of noise, a page mark broken early on
const char* const SHORT_OGG = "sound_short.ogg";      // 0.1 s, mono: shorter than a block

// The longest wait between two sound_update calls of _pump so far: a
// stream whose queued blocks run out before the next refill falls silent.
double pump_longest_wait;

// About `seconds` of frames (longer on a busy machine), sound_update in each.
void _pump(double seconds) {
    auto last = std::chrono::steady_clock::now();
    for (double t = 0; t <= seconds; t += 0.01) {
        sound_update();
        const auto now = std::chrono::steady_clock::now();
        pump_longest_wait = std::max(pump_longest_wait, std::chrono::duration<double>(now - last).count());
        last = now;
        audio_sleep(0.01);
    }
}

// sample_count, stream_count, playing_samples, playing_streams.
std::vector<uint32_t> _counters() {
    const SoundStats* s = sound_stats();
    return {s->sample_count, s->stream_count, s->playing_samples, s->playing_streams};
}

class SoundTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(audio_write_sine_wav(TONE_WAV, 440, 1.0, 0.5, 2));
        ASSERT_TRUE(audio_write_sine_wav(BLIP_WAV, 880, 0.05, 0.5, 1));
        ASSERT_TRUE(audio_write_sine_ogg(TUNE_OGG, 550, 1.0, 0.5, 1));
        ASSERT_TRUE(audio_write_sine_ogg(SHORT_OGG, 550, 0.1, 0.5, 1));
        // Noise fills many pages; the capture pattern of the second audio
        // page is broken, so the first play's first blocks meet the damage.
        std::string noise;
        uint32_t seed = 1;
        for (int i = 0; i < 2 * 44100; ++i) {
            seed = seed * 1664525u + 1013904223u;
            audio_put16(&noise, (seed >> 16) & 0x3FFF);
        }
        const std::string intact = DAMAGED_OGG + std::string(".") + std::to_string(getpid());
        ASSERT_TRUE(audio_write_ogg(intact, audio_wav_bytes(1, 16, 44100, noise)));
        std::string ogg = read_all(intact);
        std::remove(intact.c_str());
        size_t page = 0;
        for (int i = 0; i < 4; ++i)
            page = ogg.find("OggS", page + 1);
        ASSERT_NE(page, std::string::npos);
        ogg.replace(page, 4, "XXXX");
        ASSERT_TRUE(audio_write(DAMAGED_OGG, ogg));
    }

    void SetUp() override {
        setenv("ALSOFT_DRIVERS", "null", 1);
        sound_init();
    }

    void TearDown() override { sound_close(); }
};

TEST_F(SoundTest, LengthsVolumesAndStats) {
    SoundHandle tone = sound_load_sample(TONE_WAV);
    SoundHandle tune = sound_load_stream(TUNE_OGG);
    EXPECT_FLOAT_EQ(sound_get_length(tone), 1.0f);
    EXPECT_EQ(sound_get_length(tune), 0.0f);
    EXPECT_EQ(sound_get_volume(tone), 1.0f);

    SourceHandle a = sound_play(tone);
    SourceHandle b = sound_play(tune);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);
    sound_update();
    EXPECT_EQ(_counters(), (std::vector<uint32_t>{1, 1, 1, 1}));

    // A sample's volume is taken by later plays; a stream's reaches its plays at once.
    sound_set_volume(tone, 0.25f);
    sound_set_volume(tune, 0.5f);
    EXPECT_EQ(sound_get_volume_ex(a), 1.0f);
    EXPECT_EQ(sound_get_volume_ex(b), 0.5f);
    SourceHandle c = sound_play(tone);
    EXPECT_EQ(sound_get_volume_ex(c), 0.25f);
    sound_set_volume_ex(c, 0.75f);
    EXPECT_EQ(sound_get_volume_ex(c), 0.75f);

    // Positions are those of samples; a stream play has none.
    sound_set_pos_ex(a, 0.5f);
    EXPECT_NEAR(sound_get_pos_ex(a), 0.5f, 0.1f);
    sound_set_pos_ex(b, 0.5f);
    EXPECT_EQ(sound_get_pos_ex(b), 0.0f);

    sound_free(tone);
    sound_free(tune);
    sound_update();
    EXPECT_EQ(_counters(), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_F(SoundTest, NinthPlayIsSkippedAndStaleSourcesAreIgnored) {
    ASSERT_TRUE(log_init("sound_sources.log", LOG_LEVEL_INFO));
    SoundHandle tone = sound_load_sample(TONE_WAV);
    std::vector<SourceHandle> plays;
    for (int i = 0; i < SOURCE_SLOTS; ++i)
        plays.push_back(sound_play(tone));
    for (int i = 0; i < SOURCE_SLOTS; ++i)
        EXPECT_EQ(plays[i], plays[0] + i);
    EXPECT_EQ(sound_play(tone), 0u);

    // A stopped play's handle names nothing ever again, also once its
    // source slot plays something new.
    sound_stop_ex(plays[2]);
    SourceHandle next = sound_play(tone);
    EXPECT_EQ(next, plays[7] + 1);
    for (SourceHandle stale : {plays[2], SourceHandle(0), next + 1000}) {
        sound_set_volume_ex(stale, 0.5f);
        sound_pause_ex(stale);
        sound_resume_ex(stale);
        sound_set_pos_ex(stale, 0.1f);
        sound_stop_ex(stale);
        EXPECT_EQ(sound_get_volume_ex(stale), 0.0f);
        EXPECT_EQ(sound_get_pos_ex(stale), 0.0f);
    }
    sound_update();
    EXPECT_EQ(sound_stats()->playing_samples, 8u);
    EXPECT_EQ(sound_get_volume_ex(next), 1.0f);

    // Freeing the sound stops all eight plays before its buffer goes.
    sound_free(tone);
    sound_update();
    EXPECT_EQ(sound_stats()->playing_samples, 0u);
    EXPECT_EQ(sound_get_volume_ex(next), 0.0f);
    log_close();
    EXPECT_NE(read_all("sound_sources.log").find("WARNING: Skipping sound\n"), std::string::npos);
}

TEST_F(SoundTest, FreedSlotsAreReusedAndFreeingTwiceIsRefused) {
    ASSERT_TRUE(log_init("sound_free.log", LOG_LEVEL_INFO));
    SoundHandle tune = sound_load_stream(TUNE_OGG);
    SoundHandle tone = sound_load_sample(TONE_WAV);
    EXPECT_EQ(tune, 0u);
    EXPECT_EQ(tone, 1u);
    MemStats before;
    mem_stats(&before);

    sound_play(tune);
    sound_free(tune);
    // A second free, or a slot never loaded, frees nothing: the stream's
    // block buffer and decoder record went exactly once.
    sound_free(tune);
    sound_free(7);
    sound_free(SOUND_SLOTS + 3);
    EXPECT_EQ(sound_play(tune), 0u);
    EXPECT_EQ(sound_get_volume(tune), 0.0f);
    MemStats after;
    mem_stats(&after);
    EXPECT_EQ(after.n_deallocations - before.n_deallocations, 2u);

    EXPECT_EQ(sound_load_sample(BLIP_WAV), 0u);  // the lowest free slot
    sound_update();
    EXPECT_EQ(sound_stats()->sample_count, 2u);
    EXPECT_EQ(sound_stats()->stream_count, 0u);
    sound_free(0);
    sound_free(tone);
    log_close();
    const std::string log = read_all("sound_free.log");
    EXPECT_NE(log.find("WARNING: sound_free: sound 0 is not loaded\n"), std::string::npos);
    EXPECT_NE(log.find("WARNING: sound_free: sound 7 is not loaded\n"), std::string::npos);
    EXPECT_NE(log.find("WARNING: sound_free: sound 67 is not loaded\n"), std::string::npos);
}

// Between sound_close and sound_init the table stays but nothing plays (a
// stream play used to end the process there); sound_init empties it,
// releasing the streams, and what loads next gets a new serial. A play's
// handle from before the close names none of the plays after the init.
TEST_F(SoundTest, NothingPlaysWhileClosedAndInitEmptiesTheTable) {
    ASSERT_TRUE(log_init("sound_reinit.log", LOG_LEVEL_INFO));
    SoundHandle tone = sound_load_sample(TONE_WAV);
    SoundHandle tune = sound_load_stream(TUNE_OGG);
    const SourceHandle old_play = sound_play_ex(tone, true);
    const uint32_t tone_serial = sound_serial(tone);
    EXPECT_NE(tone_serial, 0u);
    EXPECT_NE(sound_serial(tune), tone_serial);
    sound_close();
    EXPECT_EQ(sound_play(tune), 0u);
    EXPECT_EQ(sound_play(tone), 0u);
    EXPECT_EQ(sound_serial(tone), tone_serial);

    MemStats before;
    mem_stats(&before);
    sound_init();
    MemStats after;
    mem_stats(&after);
    EXPECT_EQ(after.n_deallocations - before.n_deallocations, 2u);  // the stream's block and decoder
    EXPECT_EQ(sound_serial(tone), 0u);
    EXPECT_EQ(sound_serial(tune), 0u);
    SoundHandle blip = sound_load_sample(BLIP_WAV);
    EXPECT_EQ(blip, tone);
    EXPECT_NE(sound_serial(blip), tone_serial);
    const SourceHandle new_play = sound_play_ex(blip, true);
    EXPECT_NE(new_play, 0u);
    EXPECT_NE(new_play, old_play);
    sound_set_volume_ex(old_play, 0.25f);
    sound_stop_ex(old_play);
    EXPECT_EQ(sound_get_volume_ex(new_play), 1.0f);
    sound_update();
    EXPECT_EQ(sound_stats()->playing_samples, 1u);
    sound_free(blip);
    log_close();
    EXPECT_NE(read_all("sound_reinit.log").find("WARNING: sound_play_ex: sound is not initialized, play skipped\n"),
              std::string::npos);
}

TEST_F(SoundTest, FinishedPlaysAreCollected) {
    SoundHandle blip = sound_load_sample(BLIP_WAV);
    SoundHandle tune = sound_load_stream(TUNE_OGG);
    SoundHandle tune_again = sound_load_stream(TUNE_OGG);  // a decoder of its own
    SourceHandle sample = sound_play(blip);
    SourceHandle stream = sound_play_ex(tune, false);
    SourceHandle looping = sound_play(tune_again);  // from C, streams loop
    SourceHandle paused = sound_play(blip);
    sound_pause_ex(paused);
    _pump(0.3);
    EXPECT_EQ(sound_get_volume_ex(sample), 0.0f);  // 50 ms: over
    EXPECT_EQ(sound_get_volume_ex(paused), 1.0f);
    EXPECT_EQ(sound_get_volume_ex(stream), 1.0f);
    sound_resume_ex(paused);
    _pump(1.2);
    EXPECT_EQ(sound_get_volume_ex(paused), 0.0f);
    EXPECT_EQ(sound_get_volume_ex(stream), 0.0f);  // heard to its end, then collected
    EXPECT_EQ(sound_get_volume_ex(looping), 1.0f);  // past its end, going round
    sound_free(tune_again);
    sound_update();
    EXPECT_EQ(sound_stats()->playing_streams, 0u);

    // Played again, the stream goes on from where its decoder stands: the
    // end, so the play is its two blocks of silence and ends by itself.
    stream = sound_play_ex(tune, false);
    _pump(1.0);
    EXPECT_EQ(sound_get_volume_ex(stream), 0.0f);

    // sound_stop stops a stream's plays and leaves a sample's alone.
    looping = sound_play(tune);
    sample = sound_play_ex(blip, true);
    sound_stop(blip);
    sound_stop(tune);
    EXPECT_EQ(sound_get_volume_ex(looping), 0.0f);
    EXPECT_EQ(sound_get_volume_ex(sample), 1.0f);
    _pump(0.2);
    EXPECT_EQ(sound_get_volume_ex(sample), 1.0f);  // a looping sample plays on
    sound_free(blip);
    sound_free(tune);
}

TEST_F(SoundTest, DamagedStreamEndsItsPlayWithAWarning) {
    ASSERT_TRUE(log_init("sound_damaged.log", LOG_LEVEL_INFO));
    SoundHandle damaged = sound_load_stream(DAMAGED_OGG);
    SourceHandle play = sound_play_ex(damaged, true);
    _pump(1.5);
    EXPECT_EQ(sound_get_volume_ex(play), 0.0f);
    sound_free(damaged);
    log_close();
    const std::string log = read_all("sound_damaged.log");
    EXPECT_NE(log.find("WARNING: Damaged ogg vorbis stream"), std::string::npos) << log;
    EXPECT_EQ(log.find("End of stream"), std::string::npos) << log;
}

// Starting a play decodes its first two blocks and leaves the end of the
// file to the refills: a stream shorter than a block logs nothing at play
// time (its block is filled up with silence), a looping one goes round
// inside its first block.
TEST_F(SoundTest, PlayStartLeavesTheEndOfTheFileToTheRefills) {
    ASSERT_TRUE(log_init("sound_start.log", LOG_LEVEL_INFO));
    SoundHandle once = sound_load_stream(SHORT_OGG);
    SoundHandle looped = sound_load_stream(SHORT_OGG);
    SourceHandle a = sound_play_ex(once, false);
    SourceHandle b = sound_play_ex(looped, true);
    log_close();
    EXPECT_EQ(read_all("sound_start.log").find("End of stream"), std::string::npos);

    ASSERT_TRUE(log_init("sound_refill.log", LOG_LEVEL_INFO));
    _pump(1.2);
    EXPECT_EQ(sound_get_volume_ex(a), 0.0f);  // heard, then collected
    EXPECT_EQ(sound_get_volume_ex(b), 1.0f);
    sound_free(once);
    sound_free(looped);
    log_close();
    EXPECT_NE(read_all("sound_refill.log").find("INFO: End of stream\n"), std::string::npos);
}

// With no device to open, sound plays into nothing after one warning:
// every call works as with a device, and plays end in their time.
TEST(SoundDeathTest, WithoutADeviceTheGamePlaysSilently) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(audio_write_sine_wav("silent_blip.wav", 880, 0.05, 0.5, 1));
    ASSERT_TRUE(audio_write_sine_ogg("silent_tune.ogg", 550, 0.5, 0.5, 1));
    std::remove("sound_silent.log");
    EXPECT_EXIT(
        {
            // OpenAL Soft's wave driver without a file is a device that cannot open.
            setenv("ALSOFT_DRIVERS", "wave", 1);
            setenv("ALSOFT_CONF", "/nonexistent", 1);
            log_init("sound_silent.log", LOG_LEVEL_INFO);
            sound_init();
            SoundHandle blip = sound_load_sample("silent_blip.wav");
            SoundHandle tune = sound_load_stream("silent_tune.ogg");
            SourceHandle sample = sound_play(blip);
            SourceHandle stream = sound_play_ex(tune, false);
            SourceHandle looping = sound_play_ex(blip, true);
            const bool started = sound_get_volume_ex(sample) == 1.0f && sound_get_volume_ex(stream) == 1.0f;
            const bool length = std::fabs(sound_get_length(blip) - 0.05f) < 1e-4f;
            _pump(1.5);
            const bool ended = sound_get_volume_ex(sample) == 0.0f && sound_get_volume_ex(stream) == 0.0f;
            const bool went_on = sound_get_volume_ex(looping) == 1.0f && sound_get_pos_ex(looping) < 0.05f;
            sound_free(blip);
            sound_free(tune);
            sound_close();
            log_close();
            exit(started && length && ended && went_on ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    std::vector<std::string> warnings;
    const std::string log = read_all("sound_silent.log");
    for (size_t at = log.find("WARNING"); at != std::string::npos; at = log.find("WARNING", at + 1))
        warnings.push_back(log.substr(at, log.find('\n', at) - at));
    EXPECT_EQ(warnings, std::vector<std::string>{"WARNING: Unable to open audio device: the game plays without sound"});
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// ---- Stream blocks decoded without a device ----

struct Decoded {
    std::vector<int16_t> samples;  // interleaved, as the blocks gave them
    int blocks = 0;
};

// Blocks of a loaded stream up to the one that ends it.
Decoded _decode_to_end(SoundHandle stream) {
    Decoded d;
    bool ended = false;
    while (!ended && d.blocks < 1000) {
        const int16_t* samples = nullptr;
        const uint32_t bytes = sound_stream_decode(stream, false, &samples, &ended);
        EXPECT_TRUE(ended || bytes == STREAM_BLOCK_BYTES);
        d.samples.insert(d.samples.end(), samples, samples + bytes / 2);
        ++d.blocks;
    }
    return d;
}

double _rms_of_channel(const std::vector<int16_t>& interleaved, int channel) {
    double sum = 0;
    for (size_t i = channel; i < interleaved.size(); i += 2)
        sum += double(interleaved[i]) * interleaved[i];
    return std::sqrt(sum / double(interleaved.size() / 2));
}

// A looping stream goes on from the start of its file inside the same
// block, one "End of stream" line for each block where a pass ends (files
// shorter than a block repeat their pass in it); a file with no audio at
// all loops into silence instead of spinning.
TEST(SoundStream, BlocksToTheEndThenALoopGoesOnFromTheStart) {
    ASSERT_TRUE(audio_write_sine_ogg("stream_mono.ogg", 440, 1.0, 0.5, 1));
    ASSERT_TRUE(audio_write_sine_ogg("stream_stereo.ogg", 440, 0.5, 0.5, 2));
    ASSERT_TRUE(audio_write_sine_ogg("stream_tiny.ogg", 440, 0.01, 0.5, 1));
    ASSERT_TRUE(audio_write_sine_ogg("stream_tiny_stereo.ogg", 440, 0.007, 0.5, 2));
    ASSERT_TRUE(audio_write_ogg("stream_empty.ogg", audio_wav_bytes(1, 16, 44100, "")));
    struct Case {
        const char* path;
        size_t samples;  // frames times channels
        size_t end_lines;  // in six blocks
    };
    for (const Case& c : {Case{"stream_mono.ogg", 44100, 2}, Case{"stream_stereo.ogg", 2 * 22050, 2},
                          Case{"stream_tiny.ogg", 441, 6}, Case{"stream_tiny_stereo.ogg", 2 * 309, 6},
                          Case{"stream_empty.ogg", 0, 6}}) {
        const SoundHandle once = sound_load_stream(c.path);
        const Decoded first = _decode_to_end(once);
        sound_free(once);
        ASSERT_EQ(first.samples.size(), c.samples) << c.path;

        ASSERT_TRUE(log_init("sound_loop.log", LOG_LEVEL_INFO));
        const SoundHandle looped = sound_load_stream(c.path);
        std::vector<int16_t> heard;
        for (int block = 0; block < 6; ++block) {
            const int16_t* samples = nullptr;
            bool ended = true;
            ASSERT_EQ(sound_stream_decode(looped, true, &samples, &ended), uint32_t(STREAM_BLOCK_BYTES)) << c.path;
            EXPECT_FALSE(ended) << c.path;
            heard.insert(heard.end(), samples, samples + STREAM_BLOCK_SAMPLES);
        }
        sound_free(looped);
        log_close();
        size_t wrong = 0;
        for (size_t i = 0; i < heard.size(); ++i)
            wrong += heard[i] != (c.samples ? first.samples[i % c.samples] : 0);
        EXPECT_EQ(wrong, 0u) << c.path;
        const std::string log = read_all("sound_loop.log");
        size_t ends = 0;
        for (size_t at = log.find("End of stream"); at != std::string::npos; at = log.find("End of stream", at + 1))
            ++ends;
        EXPECT_EQ(ends, c.end_lines) << c.path;
    }
    const int16_t* samples = nullptr;
    bool ended = false;
    EXPECT_EQ(sound_stream_decode(SOUND_SLOTS, false, &samples, &ended), 0u);
}

// One loud channel in a stream of several: where it is heard once mixed
// down to stereo (WAV order in, as oggenc maps it to Vorbis order).
TEST(SoundStream, WideStreamsAreMixedDownToStereo) {
    struct Case {
        uint32_t channels, loud;
        bool left, right;
    };
    const Case cases[] = {
        {3, 2, true, true},   // front centre
        {4, 2, true, false},  // back left
        {4, 3, false, true},  // back right
        {5, 2, true, true},   // front centre
        {8, 6, true, false},  // side left
        {10, 9, false, true}, // no layout: odd channels go right
    };
    for (const Case& c : cases) {
        const std::string tone = audio_sine_pcm16(440, 0.2, 0.5, 1);
        std::string pcm;
        for (size_t i = 0; i < tone.size(); i += 2)
            for (uint32_t ch = 0; ch < c.channels; ++ch)
                pcm += ch == c.loud ? tone.substr(i, 2) : std::string(2, '\0');
        const std::string path = "stream_" + std::to_string(c.channels) + "_" + std::to_string(c.loud) + ".ogg";
        ASSERT_TRUE(audio_write_ogg(path, audio_wav_bytes(c.channels, 16, 44100, pcm)));
        const SoundHandle stream = sound_load_stream(path.c_str());
        const Decoded d = _decode_to_end(stream);
        sound_free(stream);
        const double loud = 0.5 * 32767 / std::sqrt(2.0);
        EXPECT_NEAR(_rms_of_channel(d.samples, 0), c.left ? loud : 0, loud * 0.1) << path;
        EXPECT_NEAR(_rms_of_channel(d.samples, 1), c.right ? loud : 0, loud * 0.1) << path;
    }
}

// An Ogg page with its checksum made right again after its bytes changed.
void _ogg_fix_checksum(std::string* ogg, size_t page) {
    const size_t header = 27 + uint8_t((*ogg)[page + 26]);
    size_t length = header;
    for (size_t i = 0; i < uint8_t((*ogg)[page + 26]); ++i)
        length += uint8_t((*ogg)[page + 27 + i]);
    ogg->replace(page + 22, 4, std::string(4, '\0'));
    uint32_t crc = 0;
    for (size_t i = page; i < page + length; ++i) {
        crc ^= uint32_t(uint8_t((*ogg)[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    std::string le;
    audio_put32(&le, crc);
    ogg->replace(page + 22, 4, le);
}

// An Ogg file whose comment header (vendor length, then number of comments)
// claims more than the packet holds.
std::string _ogg_with_hostile_comments(const std::string& intact, bool vendor) {
    std::string ogg = intact;
    const size_t page = ogg.find("OggS", 1);
    const size_t packet = ogg.find("\x03vorbis", page);
    size_t field = packet + 7;
    if (!vendor)
        field += 4 + (uint8_t(ogg[field]) | uint8_t(ogg[field + 1]) << 8);
    ogg.replace(field, 4, vendor ? "\xF0\xFF\xFF\x7F" : std::string("\x01\x00\x00\x20", 4));
    _ogg_fix_checksum(&ogg, page);
    return ogg;
}

TEST(SoundDeathTest, FatalErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("ALSOFT_DRIVERS", "null", 1);
    ASSERT_TRUE(audio_write_sine_wav("sound_ok.wav", 440, 0.01, 0.5, 1));
    write_all("sound_24bit.wav", audio_wav_bytes(1, 24, 44100, "abcdef"));
    write_all("sound_3ch.wav", audio_wav_bytes(3, 16, 44100, "abcdef"));
    write_all("sound_rate0.wav", audio_wav_bytes(1, 16, 0, "abcdef"));
    write_all("sound_not.ogg", "OggS but not really an ogg vorbis file");
    ASSERT_TRUE(audio_write_sine_ogg("sound_intact.ogg", 440, 0.1, 0.5, 1));
    write_all("sound_vendor.ogg", _ogg_with_hostile_comments(read_all("sound_intact.ogg"), true));
    write_all("sound_comments.ogg", _ogg_with_hostile_comments(read_all("sound_intact.ogg"), false));
    struct Case {
        const char* name;
        void (*run)();
        const char* message;
    };
    const Case cases[] = {
        {"24-bit", [] { sound_load_sample("sound_24bit.wav"); }, "ERROR: Bad sound format"},
        {"three channels", [] { sound_load_sample("sound_3ch.wav"); }, "ERROR: Bad sound format"},
        {"no sample rate", [] { sound_load_sample("sound_rate0.wav"); }, "ERROR: Bad sound format"},
        {"missing WAV", [] { sound_load_sample("sound_missing.wav"); }, "ERROR: Unable to open file sound_missing.wav"},
        {"not Ogg Vorbis", [] { sound_load_stream("sound_not.ogg"); },
         "ERROR: Unable to open ogg vorbis file sound_not.ogg"},
        // Once taken on trust: 2 GiB for the vendor, a comment list sized with
        // an overflowing product.
        {"Ogg vendor longer than its packet", [] { sound_load_stream("sound_vendor.ogg"); },
         "ERROR: Unable to open ogg vorbis file sound_vendor.ogg"},
        {"Ogg comments more than their packet holds", [] { sound_load_stream("sound_comments.ogg"); },
         "ERROR: Unable to open ogg vorbis file sound_comments.ogg"},
        {"65th sound",
         [] {
             for (int i = 0; i <= SOUND_SLOTS; ++i)
                 sound_load_sample("sound_ok.wav");
         },
         "ERROR: Sound pool overflow"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                sound_init();
                c.run();
                exit(0);
            },
            testing::ExitedWithCode(1), c.message)
            << c.name;
    }
}

// ---- What is heard ----

// Runs `scenario` in a fresh process whose OpenAL records to `output`, and
// returns the recorded samples.
AudioSamples _record(const std::string& output, void (*scenario)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string conf = output + ".conf";
    EXPECT_TRUE(audio_record_to(conf, output));
    EXPECT_EXIT(
        {
            sound_init();
            audio_sleep(0.1);
            scenario();
            sound_close();
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    WaveClip* clip = wav_load(output.c_str());
    EXPECT_EQ(clip->channels, 1u);
    EXPECT_EQ(clip->bits_per_sample, 16u);
    EXPECT_EQ(clip->sample_rate, AUDIO_RATE);
    const int16_t* p = static_cast<const int16_t*>(clip->data);
    AudioSamples samples(p, p + clip->size / 2);
    wav_free(clip);
    return samples;
}

// One tone between two silences: where it starts and where it falls silent.
struct Span {
    size_t start, end;
    double seconds() const { return audio_seconds(end - start); }
};

Span _next_span(const AudioSamples& s, size_t from) {
    const size_t start = audio_onset(s, from);
    return {start, audio_silence(s, start)};
}

TEST(SoundHeardDeathTest, SamplesFrequencyDurationVolumeAndStop) {
    ASSERT_TRUE(audio_write_sine_wav("heard_440.wav", 440, 0.5, 0.5, 1));
    ASSERT_TRUE(audio_write_sine_wav("heard_660.wav", 660, 2.0, 0.25, 2));
    const AudioSamples s = _record("heard_samples.wav", [] {
        SoundHandle a = sound_load_sample("heard_440.wav");
        SoundHandle b = sound_load_sample("heard_660.wav");
        sound_play(a);
        audio_sleep(0.7);
        sound_set_volume(a, 0.5f);
        sound_play(a);
        audio_sleep(0.7);
        SourceHandle long_tone = sound_play(b);
        audio_sleep(0.3);
        sound_stop_ex(long_tone);
        audio_sleep(0.5);
        sound_free(a);
        sound_free(b);
    });

    const Span full = _next_span(s, 0);
    const Span half = _next_span(s, full.end);
    const Span stopped = _next_span(s, half.end);
    EXPECT_NEAR(full.seconds(), 0.5, 0.01);
    EXPECT_NEAR(audio_frequency(s, full.start, full.end), 440, 4);
    EXPECT_NEAR(half.seconds(), 0.5, 0.01);
    EXPECT_NEAR(audio_rms(s, half.start, half.end) / audio_rms(s, full.start, full.end), 0.5, 0.02);
    EXPECT_NEAR(audio_frequency(s, stopped.start, stopped.end), 660, 6);
    EXPECT_GT(stopped.seconds(), 0.25);
    EXPECT_LT(stopped.seconds(), 1.0);  // the two-second tone was cut
    ASSERT_LT(stopped.end, s.size());
    EXPECT_EQ(audio_onset(s, stopped.end), s.size()) << "sound after the stop";
}

TEST(SoundHeardDeathTest, StreamsPlayToTheirEndAndLoopWithoutAGap) {
    ASSERT_TRUE(audio_write_sine_ogg("heard_550.ogg", 550, 1.0, 0.5, 1));
    ASSERT_TRUE(audio_write_sine_ogg("heard_330.ogg", 330, 0.5, 0.5, 1));
    std::remove("heard_streams.wait");
    const AudioSamples s = _record("heard_streams.wav", [] {
        pump_longest_wait = 0;
        SoundHandle once = sound_load_stream("heard_550.ogg");
        SoundHandle looped = sound_load_stream("heard_330.ogg");
        SourceHandle play = sound_play_ex(once, false);
        _pump(1.5);
        if (sound_get_volume_ex(play) != 0.0f)
            exit(2);  // not collected after its end
        play = sound_play_ex(looped, true);
        _pump(1.6);
        sound_stop_ex(play);
        // Well past the gap + 0.05 s checked below: under load a recording
        // can come out about one mixing period (23 ms) shorter, and a 0.3 s
        // pump left only 7 ms to spare.
        _pump(0.4);
        sound_free(once);
        sound_free(looped);
        audio_write("heard_streams.wait", std::to_string(pump_longest_wait));
    });
    // A mono block lasts 0.37 s; a machine too busy to refill within that
    // leaves gaps that are not the engine's.
    const std::string wait = read_all("heard_streams.wait");
    ASSERT_FALSE(wait.empty());
    const double longest_wait = std::stod(wait);
    if (longest_wait > 0.3)
        GTEST_SKIP() << "sound_update waited " << longest_wait << " s between two frames";

    // A one-second stream is heard whole, its last short block included.
    const Span once = _next_span(s, 0);
    EXPECT_NEAR(once.seconds(), 1.0, 0.02);
    EXPECT_NEAR(audio_frequency(s, once.start, once.end), 550, 5);

    // A looping half-second stream goes round without a gap: one stretch of
    // sound from the play to the stop, no sample of it silent for longer
    // than a tone's zero crossing, then silence for good.
    const Span looped = _next_span(s, once.end);
    EXPECT_GT(looped.seconds(), 1.5);
    EXPECT_LT(looped.seconds(), 2.0);
    EXPECT_NEAR(audio_frequency(s, looped.start, looped.end), 330, 4);
    EXPECT_LE(audio_longest_quiet(s, looped.start, looped.end), 2u);
    EXPECT_EQ(audio_onset(s, looped.end), s.size()) << "the stop did not end it";
}

}  // namespace
