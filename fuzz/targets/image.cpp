// image_load on any bytes: dig (raw, LZ4, zlib, palettised, deltas), PNG,
// JPEG, BMP, GIF, PSD, TGA and HDR.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "image.h"

namespace {

// Pictures declaring more than this are skipped: a hostile header can ask
// for a 16384 x 16384 picture, which decoders fill row by row at great cost
// without finding anything new.
constexpr uint64_t MAX_PIXELS = 1u << 22;

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

uint64_t jpeg_pixels(const uint8_t* d, size_t n) {
    for (size_t i = 2; i + 9 < n; ++i) {
        uint8_t m = d[i + 1];
        if (d[i] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
            return uint64_t(be16(d + i + 5)) * be16(d + i + 7);
    }
    return 0;
}

// What the header declares, by the format's signature; TGA has none, so
// anything else is read as a TGA header. A header shorter than the fields
// read here counts as zero-padded: a 10-byte GIF already declares its size.
uint64_t declared_pixels(const uint8_t* data, size_t n) {
    uint8_t d[26] = {};
    memcpy(d, data, std::min(n, sizeof d));
    if (d[0] == 0x89 && d[1] == 'P')
        return uint64_t(be32(d + 16)) * be32(d + 20);
    if (d[0] == 0xFF && d[1] == 0xD8)
        return jpeg_pixels(data, n);
    if (d[0] == 'G' && d[1] == 'I')
        return uint64_t(le16(d + 6)) * le16(d + 8);
    if (d[0] == 'B' && d[1] == 'M')
        return uint64_t(le32(d + 18)) * uint64_t(std::abs(int32_t(le32(d + 22))));
    if (d[0] == '8' && d[1] == 'B')
        return uint64_t(be32(d + 14)) * be32(d + 18);
    if (d[0] == '#' && d[1] == '?') {
        std::string text(reinterpret_cast<const char*>(data), n);
        size_t y = text.find("-Y ");
        if (y == std::string::npos)
            y = text.find("+Y ");
        if (y == std::string::npos)
            return 0;
        long h = strtol(text.c_str() + y + 3, nullptr, 10);
        size_t x = text.find("X ", y);
        long w = x == std::string::npos ? 0 : strtol(text.c_str() + x + 2, nullptr, 10);
        return h > 0 && w > 0 ? uint64_t(h) * uint64_t(w) : 0;
    }
    if (d[0] == 'D' && d[1] == 'I')
        return 0;  // bounded by the payload it must decode from
    return uint64_t(le16(d + 12)) * le16(d + 14);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    if (declared_pixels(data, size) > MAX_PIXELS)
        return 0;
    uint32_t before = fuzz::bytes_in_use();
    fuzz::run([&] {
        uint32_t w = 0, h = 0, format = 0;
        void* pixels = image_load_memory(data, size, &w, &h, &format);
        if (pixels) {
            // Every byte of the promised block must be there and readable.
            size_t bytes = size_t(w) * h * image_format_bpp(static_cast<uint8_t>(format)) / 8;
            volatile uint8_t sink = 0;
            for (size_t i = 0; i < bytes; i += 4096)
                sink = sink + static_cast<uint8_t*>(pixels)[i];
            if (bytes)
                sink = sink + static_cast<uint8_t*>(pixels)[bytes - 1];
            mem_free(pixels);
        }
        fuzz::expect_no_growth(before);
    });
    return 0;
}
