// Test audio: sine tones written as WAV (and encoded to Ogg Vorbis with
// oggenc), OpenAL Soft's wave-file driver set up to record what the engine
// plays, and measures of the recorded 16-bit mono output.
#ifndef TREVAN_TESTS_AUDIO_TEST_H
#define TREVAN_TESTS_AUDIO_TEST_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// ---- Making test audio ----

inline void audio_put16(std::string* s, uint32_t v) {
    s->push_back(char(v & 0xFF));
    s->push_back(char((v >> 8) & 0xFF));
}

inline void audio_put32(std::string* s, uint32_t v) {
    audio_put16(s, v & 0xFFFF);
    audio_put16(s, v >> 16);
}

// A RIFF WAVE file: header, a 16-byte "fmt " chunk, `between` (further
// chunks, as bytes) and a data chunk of `data`; `data_length` overrides the
// length written for it.
inline std::string audio_wav_bytes(uint32_t channels, uint32_t bits, uint32_t rate, const std::string& data,
                                   const std::string& between = "", int64_t data_length = -1) {
    std::string s = "RIFF";
    audio_put32(&s, uint32_t(4 + 24 + between.size() + 8 + data.size()));
    s += "WAVEfmt ";
    audio_put32(&s, 16);
    audio_put16(&s, 1);
    audio_put16(&s, channels);
    audio_put32(&s, rate);
    audio_put32(&s, rate * channels * bits / 8);
    audio_put16(&s, channels * bits / 8);
    audio_put16(&s, bits);
    s += between;
    s += "data";
    audio_put32(&s, data_length < 0 ? uint32_t(data.size()) : uint32_t(data_length));
    return s + data;
}

// 16-bit samples of a sine tone, the same in every channel.
inline std::string audio_sine_pcm16(double freq, double seconds, double amplitude, uint32_t channels,
                                    uint32_t rate = 44100) {
    std::string s;
    const auto frames = uint32_t(std::lround(seconds * rate));
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * freq * i / rate)));
        for (uint32_t c = 0; c < channels; ++c)
            audio_put16(&s, uint16_t(v));
    }
    return s;
}

// Written beside the target and renamed over it: tests running side by side
// that make the same file never read one half written.
inline bool audio_write(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

inline bool audio_write_sine_wav(const std::string& path, double freq, double seconds, double amplitude,
                                 uint32_t channels) {
    return audio_write(path, audio_wav_bytes(channels, 16, 44100, audio_sine_pcm16(freq, seconds, amplitude, channels)));
}

// Encodes a WAV file's bytes with oggenc (vorbis-tools).
inline bool audio_write_ogg(const std::string& path, const std::string& wav_bytes) {
    const std::string tmp = path + "." + std::to_string(getpid());
    if (!audio_write(tmp + ".wav", wav_bytes))
        return false;
    const std::string command = "oggenc -Q -o '" + tmp + ".ogg' '" + tmp + ".wav'";
    const bool ok = std::system(command.c_str()) == 0 && std::rename((tmp + ".ogg").c_str(), path.c_str()) == 0;
    std::remove((tmp + ".wav").c_str());
    return ok;
}

inline bool audio_write_sine_ogg(const std::string& path, double freq, double seconds, double amplitude,
                                 uint32_t channels) {
    return audio_write_ogg(path, audio_wav_bytes(channels, 16, 44100, audio_sine_pcm16(freq, seconds, amplitude, channels)));
}

// ---- Recording what is played ----

constexpr uint32_t AUDIO_RATE = 44100;
constexpr uint32_t AUDIO_PERIOD = 1024;  // frames OpenAL Soft mixes at a time

// Points OpenAL Soft at the wave-file driver: 44.1 kHz mono 16-bit output,
// no dithering, written to `output` (complete once the device is closed).
// Takes effect in a process that has not used OpenAL yet.
inline bool audio_record_to(const std::string& conf, const std::string& output) {
    const std::string text = "[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\nfrequency = 44100\n"
                             "period_size = " + std::to_string(AUDIO_PERIOD) +
                             "\ndither = false\n[wave]\nfile = " + output + "\n";
    if (!audio_write(conf, text))
        return false;
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    unsetenv("ALSOFT_DRIVERS");
    return true;
}

inline void audio_sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(int64_t(seconds * 1e6)));
}

// ---- Measures on recorded samples (indices are sample numbers) ----

constexpr int AUDIO_SILENCE = 100;  // below this a 16-bit sample counts as silent

using AudioSamples = std::vector<int16_t>;

inline double audio_seconds(size_t samples) { return double(samples) / AUDIO_RATE; }

// The first sample at or after `from` that is not silent; size() when none.
inline size_t audio_onset(const AudioSamples& s, size_t from) {
    for (size_t i = from; i < s.size(); ++i)
        if (std::abs(int(s[i])) >= AUDIO_SILENCE)
            return i;
    return s.size();
}

// The start of the first run of `run` silent samples at or after `from`
// (10 ms by default: longer than half a period of any tone the tests use).
inline size_t audio_silence(const AudioSamples& s, size_t from, size_t run = AUDIO_RATE / 100) {
    size_t quiet = 0;
    for (size_t i = from; i < s.size(); ++i) {
        quiet = std::abs(int(s[i])) < AUDIO_SILENCE ? quiet + 1 : 0;
        if (quiet == run)
            return i + 1 - run;
    }
    return s.size();
}

// The longest run of silent samples between two samples (a gap in what
// should be one sound).
inline size_t audio_longest_quiet(const AudioSamples& s, size_t from, size_t to) {
    size_t quiet = 0, longest = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) {
        quiet = std::abs(int(s[i])) < AUDIO_SILENCE ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    return longest;
}

// Frequency in Hz from the zero crossings between two samples.
inline double audio_frequency(const AudioSamples& s, size_t from, size_t to) {
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    return crossings / 2.0 / audio_seconds(to - from);
}

inline double audio_rms(const AudioSamples& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

#endif
