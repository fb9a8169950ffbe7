// Ogg Vorbis streams as the sound module decodes them for a play
// (sound_load_stream, then sound_stream_decode block after block, no device):
// every block to the end, one block with looping on (which goes on from the
// start of the file, as often as the block needs), and the blocks that
// follow it to the end.
//
// The decoder is Debian's libvorbisfile, not instrumented: the coverage
// the fuzzer sees is the engine's, the sanitizers check what the engine does
// with what the decoder gives it.
#include "fuzz_support.h"
#include "sys_snd_sdl.h"

// libvorbisfile 1.3.7 leaves an 8-byte block behind when it fails to open
// some damaged files; the game ends at such a file ("Unable to open ogg
// vorbis file"), so that is not reported. The engine's own blocks (the
// decoder record included) are still checked by its accounting.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

namespace {

// A few bytes of Vorbis can claim many samples; what runs longer than this
// tells nothing new.
constexpr int MAX_BLOCKS_PER_PASS = 24;

volatile int32_t sink;

// Decodes up to the end of the stream, or up to the block limit.
void decode_pass(SoundHandle sound) {
    for (int i = 0; i < MAX_BLOCKS_PER_PASS; ++i) {
        const int16_t* samples = nullptr;
        bool ended = false;
        const uint32_t bytes = sound_stream_decode(sound, false, &samples, &ended);
        if (bytes > STREAM_BLOCK_BYTES || bytes % 2 || !samples || (!ended && bytes != STREAM_BLOCK_BYTES))
            abort();
        int32_t sum = 0;
        for (uint32_t s = 0; s < bytes / 2; ++s)
            sum += samples[s];
        sink = sum;
        if (ended)
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const char* path = fuzz::as_file(data, size, ".ogg");
    uint32_t before = fuzz::bytes_in_use();
    SoundHandle sound = 0;
    if (!fuzz::run([&] { sound = sound_load_stream(path); }))
        return 0;
    decode_pass(sound);
    const int16_t* samples = nullptr;
    bool ended = false;
    const uint32_t bytes = sound_stream_decode(sound, true, &samples, &ended);
    if (ended ? bytes > STREAM_BLOCK_BYTES : bytes != STREAM_BLOCK_BYTES)
        abort();
    decode_pass(sound);
    sound_free(sound);
    fuzz::expect_no_growth(before);
    return 0;
}
