// The font baker on any bytes as a TrueType or OpenType face: FreeType's
// reading, the glyph packing and the kerning table. Nothing here needs a
// window; every input is either baked and freed or refused with a message.
#include <cstring>

#include "font_bake.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    uint32_t codes[0x60 + 3];
    for (uint32_t i = 0; i < 0x60; ++i)
        codes[i] = 0x20 + i;
    codes[0x60] = 0xE9;
    codes[0x61] = 0x20AC;
    codes[0x62] = 0xFFFD;
    BakedFont baked;
    char error[256];
    if (font_bake(data, size, 24, codes, sizeof codes / sizeof codes[0], 1, 1024, &baked, error, sizeof error))
        font_bake_free(&baked);
    return 0;
}
