#define MEM_FILE "src\\wav"

#include "wav.h"

#include <cstdio>
#include <cstring>

#include "memory.h"
#include "utils.h"

namespace {

constexpr uint32_t FMT_FIELDS_BYTES = 16;

uint32_t _fourcc(const char* s) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}

bool _host_is_big_endian() {
    const uint16_t probe = 1;
    uint8_t first_byte;
    memcpy(&first_byte, &probe, 1);
    return first_byte == 0;
}

// The file being read. Every read is checked against what is left of the
// file first (a chunk may not claim more), so the file functions never meet
// its end; a refused file is closed before the fatal error, so a host that
// outlives fatal errors keeps nothing of it.
struct WavReader {
    FILE* f;
    uint64_t size;
    uint64_t pos;

    [[noreturn]] void refuse(const char* message) {
        file_close(f);
        LOG_ERROR("%s", message);
    }

    void need(uint64_t length) {
        if (pos + length > size)
            refuse("File reading error. Unexpected EOF?");
    }

    uint32_t u32() {
        need(4);
        pos += 4;
        return file_read_uint32(f);
    }

    uint16_t u16() {
        need(2);
        pos += 2;
        return file_read_uint16(f);
    }
};

}  // namespace

extern "C" WaveClip* wav_load(const char* path) {
    FILE* f = file_open(path);
    WavReader in = {f, uint64_t(file_size(f)), 0};

    if (in.u32() != _fourcc("RIFF"))
        in.refuse("Bad file type");
    in.u32();
    if (in.u32() != _fourcc("WAVE"))
        in.refuse("Bad wave id");
    if (in.u32() != _fourcc("fmt "))
        in.refuse("Not format chunk");
    const uint32_t fmt_length = in.u32();
    if (fmt_length < FMT_FIELDS_BYTES)
        in.refuse("Not format chunk");
    in.need(fmt_length);
    const uint64_t after_fmt = in.pos + fmt_length + (fmt_length & 1);

    // Read into a local record: nothing is allocated until the file is known good.
    WaveClip header{};
    in.u16();  // audio format
    header.channels = in.u16();
    header.sample_rate = in.u32();
    in.u32();  // byte rate
    in.u16();  // block align
    header.bits_per_sample = in.u16();
    in.pos = after_fmt;

    // Chunks up to "data" ("fact", "LIST", ...) are skipped by their lengths.
    for (;;) {
        in.need(8);
        file_seek(f, int32_t(in.pos));
        const uint32_t id = in.u32();
        const uint32_t length = in.u32();
        if (id == _fourcc("data")) {
            if (length == 0)
                in.refuse("Data id is not 'data'");
            in.need(length);
            header.size = length;
            break;
        }
        in.pos += uint64_t(length) + (length & 1);
    }

    WaveClip* clip = static_cast<WaveClip*>(MEM_ALLOC(sizeof(WaveClip)));
    *clip = header;
    clip->data = MEM_ALLOC(clip->size);
    file_read(f, clip->data, clip->size);
    file_close(f);

    if (clip->bits_per_sample == 16 && _host_is_big_endian()) {
        uint16_t* samples = static_cast<uint16_t*>(clip->data);
        for (uint32_t i = 0; i < clip->size / 2; ++i)
            samples[i] = endian_swap2(samples[i]);
    }
    return clip;
}

extern "C" void wav_free(WaveClip* clip) {
    if (!clip)
        return;
    mem_free(clip->data);
    mem_free(clip);
}
