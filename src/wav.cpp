#define MEM_FILE "src\\wav"

#include "wav.h"

#include <cstdio>
#include <cstring>

#include "memory.h"
#include "utils.h"

namespace {

constexpr uint32_t FMT_FIELDS_BYTES = 16;
constexpr uint32_t FIRST_CHUNK_AFTER_FMT = 20;  // "RIFF", size, "WAVE", "fmt ", its length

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

// A chunk may not claim more than what is left of the file; checked before
// anything is allocated or skipped for it. Chunks are padded to even sizes.
void _check_left(uint64_t pos, uint64_t length, uint64_t file_size) {
    if (pos + length > file_size)
        LOG_ERROR("File reading error. Unexpected EOF?");
}

}  // namespace

extern "C" WaveClip* wav_load(const char* path) {
    FILE* f = file_open(path);
    const uint64_t size = uint64_t(file_size(f));

    if (file_read_uint32(f) != _fourcc("RIFF"))
        LOG_ERROR("Bad file type");
    file_read_uint32(f);
    if (file_read_uint32(f) != _fourcc("WAVE"))
        LOG_ERROR("Bad wave id");
    if (file_read_uint32(f) != _fourcc("fmt "))
        LOG_ERROR("Not format chunk");
    const uint32_t fmt_length = file_read_uint32(f);
    if (fmt_length < FMT_FIELDS_BYTES)
        LOG_ERROR("Not format chunk");
    uint64_t pos = FIRST_CHUNK_AFTER_FMT;
    _check_left(pos, fmt_length, size);

    // Read into a local record: nothing is allocated until the file is known good.
    WaveClip header{};
    file_read_uint16(f);  // audio format
    header.channels = file_read_uint16(f);
    header.sample_rate = file_read_uint32(f);
    file_read_uint32(f);  // byte rate
    file_read_uint16(f);  // block align
    header.bits_per_sample = file_read_uint16(f);
    pos += fmt_length + (fmt_length & 1);

    // Chunks up to "data" ("fact", "LIST", ...) are skipped by their lengths.
    for (;;) {
        _check_left(pos, 8, size);
        file_seek(f, int32_t(pos));
        const uint32_t id = file_read_uint32(f);
        const uint32_t length = file_read_uint32(f);
        pos += 8;
        if (id == _fourcc("data")) {
            if (length == 0)
                LOG_ERROR("Data id is not 'data'");
            _check_left(pos, length, size);
            header.size = length;
            break;
        }
        pos += uint64_t(length) + (length & 1);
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
