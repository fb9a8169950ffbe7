// Reads and writes dig pictures and hands bytes without the dig signature to the decoders of
// image_codecs.h. image_load reads a whole file and passes it to image_load_memory; for dig data
// the 8-byte header then steers _dig_decode, which unpacks the payload, turns palette tokens into
// pixels and undoes deltas, in that order. The dig writers go the other way: _writable_size checks
// the sides and gives the byte count, an encoder may shrink the pixels, and _write_dig stores
// header and payload. Decoded pixels belong to the caller.
#define MEM_FILE "src\\image"

#include "image.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image_codecs.h"
#include "memory.h"
#include "utils.h"

namespace {

// Declared ahead of stb_image_write.h, whose implementation calls it through STBIW_ZLIB_COMPRESS.
unsigned char* _stb_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

}  // namespace

// stb's memory goes through the accounting as well, so an encoded PNG is
// released with mem_free.
#define STBIW_MALLOC(size) MEM_ALLOC(size)
// A null pointer goes to MEM_ALLOC, since stb grows its buffers from null. p is evaluated twice,
// so it must have no side effects.
#define STBIW_REALLOC(p, size) ((p) ? MEM_REALLOC((p), (size)) : MEM_ALLOC(size))
#define STBIW_FREE(p) mem_free(p)
#define STBIW_ZLIB_COMPRESS _stb_zlib_compress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// Bits of the header's last byte. LZ4 and zlib tell how the payload is packed, the other two how
// RGB565 pixels are coded inside it. They combine: 0Bh is an LZ4-packed palettised stream whose
// pixels are deltas.
constexpr uint8_t FLAG_LZ4 = 0x01;
constexpr uint8_t FLAG_DELTA = 0x02;
constexpr uint8_t FLAG_ZLIB = 0x04;
constexpr uint8_t FLAG_PALETTISED = 0x08;

// One less than a byte can count, because token 255 is taken as the mark of a literal colour.
constexpr uint32_t PALETTE_SLOTS = 255;
constexpr uint32_t PALETTE_BYTES = PALETTE_SLOTS * 2;
constexpr uint8_t LITERAL_TOKEN = 255;
// Bytes that LZ4 must save before image_write_dig prefers it to raw pixels.
constexpr int LZ4_SAVING_THRESHOLD = 1024;

// Most output a compressed byte can stand for (LZ4: under 256; deflate:
// 1032), with room for headers. A header promising more than this cannot
// decode and is refused before anything is allocated for it.
constexpr uint64_t LZ4_MAX_RATIO = 256;
constexpr uint64_t ZLIB_MAX_RATIO = 1040;
// Keeps the ratio test from refusing very short payloads, where fixed overhead outweighs the data.
constexpr uint64_t RATIO_SLACK = 1024;

// Replaces stb's own deflate with zlib. stb releases the result with STBIW_FREE, so it has to come
// from MEM_ALLOC; null tells stb that compression failed.
unsigned char* _stb_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality) {
    // The worst-case size for this input, so compress2 cannot run out of room.
    uLongf len = compressBound(static_cast<uLong>(data_len));
    unsigned char* out = static_cast<unsigned char*>(MEM_ALLOC(len));
    // Clamped to zlib's levels 1 to 9: 0 becomes 1, 12 becomes 9.
    int level = quality < 1 ? 1 : (quality > 9 ? 9 : quality);
    if (compress2(out, &len, data, static_cast<uLong>(data_len), level) != Z_OK) {
        mem_free(out);
        return nullptr;
    }
    *out_len = static_cast<int>(len);
    return out;
}

uint16_t _le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t _le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The palettised stream holds the palette and then one token of 1 or 3 bytes
// per pixel.
bool _palettised_length_ok(uint64_t length, uint64_t pixel_count) {
    // Bounds only, before anything is decoded: 4 pixels need between 510 and 522 bytes. Whether
    // the tokens really add up to the pixel count is found out by _depalettise.
    return length >= PALETTE_BYTES && length <= PALETTE_BYTES + 3 * pixel_count;
}

// Turns a palettised stream into pixel_count 16-bit pixels; null unless the
// stream holds exactly pixel_count complete tokens.
uint8_t* _depalettise(const uint8_t* stream, size_t length, uint64_t pixel_count) {
    // The caller has checked that the stream holds at least the 510 palette bytes, so this loop
    // needs no test of its own.
    uint16_t palette[PALETTE_SLOTS];
    for (uint32_t i = 0; i < PALETTE_SLOTS; ++i)
        palette[i] = _le16(stream + 2 * i);
    uint16_t* out = static_cast<uint16_t*>(MEM_ALLOC(pixel_count * 2));
    size_t pos = PALETTE_BYTES;
    uint64_t n = 0;
    while (pos < length) {
        // Bytes left over after the last pixel end the loop with pos short of length, which the
        // check below refuses.
        if (n == pixel_count)
            break;
        uint8_t token = stream[pos++];
        if (token == LITERAL_TOKEN) {
            // A literal cut off by the end of the stream leaves n below pixel_count, so it is
            // refused below as well.
            if (length - pos < 2)
                break;
            out[n++] = _le16(stream + pos);
            pos += 2;
        } else {
            // Tokens here are 0 to 254, so the index stays inside the palette.
            out[n++] = palette[token];
        }
    }
    if (n != pixel_count || pos != length) {
        mem_free(out);
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(out);
}

// Each pixel after the first holds per-channel differences from the decoded
// pixel before it; channels wrap (red and blue modulo 32, green modulo 64).
void _undo_rgb565_deltas(uint8_t* data, uint64_t pixel_count) {
    // The first pixel is stored as it is and starts the chain; the caller makes sure that there
    // are at least two.
    uint16_t prev;
    memcpy(&prev, data, 2);
    for (uint64_t i = 1; i < pixel_count; ++i) {
        uint16_t d;
        memcpy(&d, data + 2 * i, 2);
        // The mask does the wrapping and also takes care of encoded negative differences: red 30
        // with a difference of 3 gives 33 & 31 = 1, and a difference of 31 acts as -1.
        uint16_t r = ((prev >> 11) + (d >> 11)) & 31;
        uint16_t g = (((prev >> 5) & 63) + ((d >> 5) & 63)) & 63;
        uint16_t b = ((prev & 31) + (d & 31)) & 31;
        prev = static_cast<uint16_t>((r << 11) | (g << 5) | b);
        memcpy(data + 2 * i, &prev, 2);
    }
}

bool _lz4_decode(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len) {
    // The result is negative for a malformed stream. A stream that ends early is refused too,
    // because the rest of dest would hold no pixels.
    int n = LZ4_decompress_safe(reinterpret_cast<const char*>(src), reinterpret_cast<char*>(dest),
                                static_cast<int>(src_len), static_cast<int>(dest_len));
    return n >= 0 && static_cast<size_t>(n) == dest_len;
}

// A damaged stream is refused like any other damaged dig file.
bool _zlib_decode(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len) {
    // Goes in as the room in dest and comes back as the bytes produced; only an exact fill counts
    // as success.
    uLongf out_len = dest_len;
    int r = uncompress(dest, &out_len, src, static_cast<uLong>(src_len));
    return r == Z_OK && out_len == dest_len;
}

// The pixels of a dig file from its payload (what follows the 8-byte
// header); null when the file is not a decodable image.
uint8_t* _dig_decode(const uint8_t* payload, size_t payload_len, uint32_t width, uint32_t height,
                     uint32_t bpp, uint8_t flags) {
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
        return nullptr;
    // Computed in 64 bits: 16384 x 16384 pixels of 32 bits are 2^33 bits, more than 32 bits can
    // hold.
    const uint64_t pixel_count = uint64_t(width) * height;
    const uint64_t size = pixel_count * bpp / 8;
    // Should both packing bits be set, LZ4 is taken, here for the ratio and below for the decoder.
    const bool compressed = flags & (FLAG_LZ4 | FLAG_ZLIB);
    const bool palettised = flags & FLAG_PALETTISED;
    const bool delta = flags & FLAG_DELTA;
    // Both are RGB565 codings: on other widths they would address pixels
    // outside the block.
    if ((palettised || delta) && bpp != 16)
        return nullptr;

    uint8_t* data = nullptr;
    uint64_t data_len = payload_len;
    if (compressed) {
        const uint8_t* src = payload;
        size_t src_len = payload_len;
        uint64_t out_len = size;
        if (palettised) {
            // A packed palettised payload starts with the unpacked length of its stream in four
            // little-endian bytes, as that length does not follow from the picture's size.
            if (src_len < 4)
                return nullptr;
            out_len = _le32(src);
            src += 4;
            src_len -= 4;
        }
        uint64_t max_ratio = (flags & FLAG_LZ4) ? LZ4_MAX_RATIO : ZLIB_MAX_RATIO;
        // Both tests come before MEM_ALLOC, so the header alone cannot demand a huge block: 100
        // bytes of LZ4 may claim at most 100 * 256 + 1024 = 26624 bytes.
        if ((palettised && !_palettised_length_ok(out_len, pixel_count)) ||
            out_len > src_len * max_ratio + RATIO_SLACK)
            return nullptr;
        data = static_cast<uint8_t*>(MEM_ALLOC(out_len));
        bool ok = (flags & FLAG_LZ4) ? _lz4_decode(src, src_len, data, out_len)
                                     : _zlib_decode(src, src_len, data, out_len);
        if (!ok) {
            mem_free(data);
            return nullptr;
        }
        data_len = out_len;
    } else {
        // Without packing there is no length field; the payload itself is the whole stream.
        if (palettised && !_palettised_length_ok(data_len, pixel_count))
            return nullptr;
        if (!palettised && data_len != size)
            return nullptr;
        // Copied even when raw, because the result must outlive the input, is released by the
        // caller and may be changed in place by the deltas.
        data = static_cast<uint8_t*>(MEM_ALLOC(payload_len));
        memcpy(data, payload, payload_len);
    }

    // The stream is given up whether or not it decodes; from here on data is the block of pixels.
    if (palettised) {
        uint8_t* pixels = _depalettise(data, data_len, pixel_count);
        mem_free(data);
        if (!pixels)
            return nullptr;
        data = pixels;
        data_len = pixel_count * 2;
    }
    if (data_len != size) {
        mem_free(data);
        return nullptr;
    }
    // Has to follow the palette step: in a stream with both codings the palette and the literals
    // hold differences, not colours.
    if (delta && pixel_count >= 2)
        _undo_rgb565_deltas(data, pixel_count);
    return data;
}

// Checks the sides and returns the bytes of pixels the caller must supply: 3 x 2 at 24 bits are
// 18. The limit also keeps each side within the two bytes that the file headers give it.
size_t _writable_size(const char* path, uint32_t width, uint32_t height, uint8_t format) {
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
        LOG_ERROR("%s: Image dimensions too large", path);
    return static_cast<size_t>(uint64_t(width) * height * image_format_bpp(format) / 8);
}

// Every writer replaces its file only once the new content is whole on
// disk: a failed write never costs the previous file.
FILE* _replace_open(ReplacingFile* r, const char* path) {
    if (!file_replace_open(r, path))
        LOG_ERROR("Unable to open file %s for writing", path);
    return r->f;
}

// Called once everything is written; it is the step that puts the new file in place of the old.
void _replace_commit(ReplacingFile* r, const char* path) {
    if (!file_replace_commit(r))
        LOG_ERROR("File writing error: %s", path);
}

// palettised_len points to a uint32_t, or is null for payloads that are not palettised. When
// given, it follows the header as the length field that _dig_decode reads back: 1000 is stored as
// E8 03 00 00.
void _write_dig(const char* path, uint32_t width, uint32_t height, uint8_t format, uint8_t flags,
                const void* palettised_len, const void* data, size_t size) {
    uint8_t header[12] = {'D', 'I', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                          static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), format, flags};
    size_t header_len = 8;
    if (palettised_len) {
        uint32_t n = *static_cast<const uint32_t*>(palettised_len);
        for (int i = 0; i < 4; ++i)
            header[8 + i] = static_cast<uint8_t>(n >> (8 * i));
        header_len = 12;
    }
    ReplacingFile r;
    FILE* f = _replace_open(&r, path);
    fwrite(header, 1, header_len, f);
    fwrite(data, 1, size, f);
    _replace_commit(&r, path);
}

// zlib level 9 into a buffer of capacity bytes; false when the result does
// not fit, fatal on any other compressor error.
bool _zlib_encode(const void* src, size_t src_len, uint8_t* dest, size_t capacity, size_t* out_len) {
    // On entry the capacity, on return the compressed length.
    uLongf len = capacity;
    int r = compress2(dest, &len, static_cast<const Bytef*>(src), static_cast<uLong>(src_len), 9);
    if (r == Z_BUF_ERROR)
        return false;
    if (r != Z_OK) {
        printf("miniz error %d\n", r);
        LOG_ERROR("miniz error %d\n", r);
    }
    *out_len = len;
    return true;
}

struct ColorCount {
    uint16_t color;
    uint32_t count;
};

// Most frequent first. Ties go to the lower colour value, because qsort leaves the order of equal
// elements open and the same picture should give the same file.
int _by_count_desc(const void* a, const void* b) {
    const ColorCount* x = static_cast<const ColorCount*>(a);
    const ColorCount* y = static_cast<const ColorCount*>(b);
    if (x->count != y->count)
        return x->count > y->count ? -1 : 1;
    return x->color < y->color ? -1 : (x->color > y->color ? 1 : 0);
}

// The 255 most frequent colours as the palette, then one token per pixel:
// its slot, or 255 and the colour itself.
uint8_t* _palettize_rgb565(const uint16_t* pixels, uint64_t pixel_count, size_t* out_len) {
    // One counter for each possible 16-bit value, so a pixel serves directly as the index.
    uint32_t* counts = static_cast<uint32_t*>(MEM_CALLOC(65536, sizeof(uint32_t)));
    for (uint64_t i = 0; i < pixel_count; ++i)
        counts[pixels[i]]++;
    ColorCount* colors = static_cast<ColorCount*>(MEM_ALLOC(65536 * sizeof(ColorCount)));
    uint32_t n_colors = 0;
    for (uint32_t c = 0; c < 65536; ++c)
        if (counts[c])
            colors[n_colors++] = ColorCount{static_cast<uint16_t>(c), counts[c]};
    qsort(colors, n_colors, sizeof(ColorCount), _by_count_desc);

    uint8_t* slot_of = static_cast<uint8_t*>(MEM_ALLOC(65536));
    // Every colour starts as a literal; those that win a palette slot are overwritten below.
    memset(slot_of, LITERAL_TOKEN, 65536);
    // Zeroed, since pictures with fewer than 255 colours still write the full palette.
    uint16_t palette[PALETTE_SLOTS] = {};
    uint32_t n_slots = n_colors < PALETTE_SLOTS ? n_colors : PALETTE_SLOTS;
    uint64_t literals = 0;
    for (uint32_t i = 0; i < n_colors; ++i) {
        if (i < n_slots) {
            palette[i] = colors[i].color;
            slot_of[colors[i].color] = static_cast<uint8_t>(i);
        } else {
            // Counts pixels, not colours, as each such pixel costs two more bytes.
            literals += colors[i].count;
        }
    }

    // Exact, so the writes below need no bounds check: 1000 pixels with 40 literals take 510 +
    // 1000 + 80 = 1590 bytes.
    size_t length = PALETTE_BYTES + pixel_count + 2 * literals;
    uint8_t* stream = static_cast<uint8_t*>(MEM_ALLOC(length));
    uint8_t* out = stream;
    for (uint32_t i = 0; i < PALETTE_SLOTS; ++i) {
        *out++ = static_cast<uint8_t>(palette[i]);
        *out++ = static_cast<uint8_t>(palette[i] >> 8);
    }
    for (uint64_t i = 0; i < pixel_count; ++i) {
        uint8_t slot = slot_of[pixels[i]];
        *out++ = slot;
        if (slot == LITERAL_TOKEN) {
            *out++ = static_cast<uint8_t>(pixels[i]);
            *out++ = static_cast<uint8_t>(pixels[i] >> 8);
        }
    }
    mem_free(slot_of);
    mem_free(colors);
    mem_free(counts);
    *out_len = length;
    return stream;
}

}  // namespace

extern "C" uint32_t image_format_bpp(uint8_t format) {
    // Bit 7 is masked off, so 83h counts as format 3 and gives 32 bits.
    switch (format & 0x7F) {
    case 1:
        return 24;
    case 2:
    case 4:
    case 5:
    case 6:
        return 16;
    case 3:
        return 32;
    case 16:
        return 2;
    case 32:
        return 4;
    default:
        LOG_ERROR("Unknown dig pixel format");
    }
}

extern "C" void* image_load_memory(const void* data, size_t size, uint32_t* width, uint32_t* height,
                                   uint32_t* format) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < 8)
        return nullptr;
    // Without the signature the content decides: PNG and JPEG are recognised by their first bytes,
    // and stb tries whatever remains.
    if (bytes[0] != 'D' || bytes[1] != 'I') {
        *format = IMAGE_FORMAT_RGBA8888;
        if (image_is_png(bytes, size))
            return image_decode_png(bytes, size, width, height);
        if (image_is_jpeg(bytes, size))
            return image_decode_jpeg(bytes, size, width, height);
        return image_decode_stb(bytes, size, width, height);
    }
    // Two bytes could say up to 65535; _dig_decode refuses sides above IMAGE_MAX_SIDE.
    uint32_t w = _le16(bytes + 2);
    uint32_t h = _le16(bytes + 4);
    *width = w;
    *height = h;
    *format = bytes[6];
    uint32_t bpp = image_format_bpp(bytes[6]);
    return _dig_decode(bytes + 8, size - 8, w, h, bpp, bytes[7]);
}

extern "C" void* image_load(const char* path, uint32_t* width, uint32_t* height, uint32_t* format) {
    FILE* f = file_open(path);
    size_t size = static_cast<size_t>(file_size(f));
    // Files shorter than a dig header are fatal here, whatever their format.
    uint8_t* bytes = static_cast<uint8_t*>(MEM_ALLOC(size < 8 ? 8 : size));
    file_read(f, bytes, size < 8 ? 8 : size);
    file_close(f);
    void* pixels = image_load_memory(bytes, size, width, height, format);
    // The file's bytes can go at once, because the pixels are always a block of their own, even
    // for a raw dig.
    mem_free(bytes);
    return pixels;
}

extern "C" void image_write_dig_quick(const char* path, uint32_t width, uint32_t height,
                                      uint8_t format, const void* pixels) {
    size_t size = _writable_size(path, width, height, format);
    _write_dig(path, width, height, format, 0x00, nullptr, pixels, size);
}

extern "C" void image_write_dig(const char* path, uint32_t width, uint32_t height, uint8_t format,
                                const void* pixels) {
    size_t size = _writable_size(path, width, height, format);
    // With this much room LZ4 cannot fail for lack of space, even on noise.
    int bound = LZ4_compressBound(static_cast<int>(size));
    char* packed = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(bound)));
    int packed_len = LZ4_compress_HC(static_cast<const char*>(pixels), packed, static_cast<int>(size),
                                     bound, LZ4HC_CLEVEL_DEFAULT);
    // For 4096 bytes of pixels the packed form must be 3071 bytes or less; otherwise the raw
    // pixels are written, which load without unpacking.
    if (packed_len > 0 && static_cast<size_t>(packed_len) + LZ4_SAVING_THRESHOLD < size)
        _write_dig(path, width, height, format, FLAG_LZ4, nullptr, packed, static_cast<size_t>(packed_len));
    else
        _write_dig(path, width, height, format, 0x00, nullptr, pixels, size);
    mem_free(packed);
}

// Tries zlib on the plain pixels and, for RGB565, on the palettised stream as well, keeps the
// smaller result and falls back to raw.
extern "C" void image_write_dig_hc(const char* path, uint32_t width, uint32_t height,
                                   uint8_t format, const void* pixels) {
    size_t size = _writable_size(path, width, height, format);
    // Output that does not fit in the raw size does not pay: such images
    // (noise, for instance) are written raw.
    uint8_t* plain = static_cast<uint8_t*>(MEM_ALLOC(size));
    size_t plain_len = 0;
    bool plain_ok = _zlib_encode(pixels, size, plain, size, &plain_len);

    // The best candidate so far, or null; it points into plain or packed_stream, so both must live
    // until the file is written.
    uint8_t* kept = plain_ok ? plain : nullptr;
    size_t kept_len = plain_len;
    uint8_t* packed_stream = nullptr;
    uint32_t stream_len32 = 0;
    // Only format 2 is palettised here, although the reader takes the coding for any 16-bit
    // format.
    if ((format & 0x7F) == IMAGE_FORMAT_RGB565) {
        size_t stream_len = 0;
        uint8_t* stream = _palettize_rgb565(static_cast<const uint16_t*>(pixels),
                                            uint64_t(width) * height, &stream_len);
        packed_stream = static_cast<uint8_t*>(MEM_ALLOC(stream_len));
        size_t packed_len = 0;
        // The capacity is the stream's length, which can exceed the raw size, so fitting alone
        // does not prove a gain; the comparison with size below does. On equal lengths the plain
        // form stays.
        if (_zlib_encode(stream, stream_len, packed_stream, stream_len, &packed_len) &&
            (!kept || packed_len < kept_len)) {
            kept = packed_stream;
            kept_len = packed_len;
            stream_len32 = static_cast<uint32_t>(stream_len);
        }
        mem_free(stream);
    }

    if (kept && kept_len < size) {
        // kept is not null here, so it cannot match a packed_stream that was left null for other
        // formats.
        bool is_palettised = kept == packed_stream;
        _write_dig(path, width, height, format, is_palettised ? FLAG_ZLIB | FLAG_PALETTISED : FLAG_ZLIB,
                   is_palettised ? &stream_len32 : nullptr, kept, kept_len);
    } else {
        _write_dig(path, width, height, format, 0x00, nullptr, pixels, size);
    }
    mem_free(packed_stream);
    mem_free(plain);
}

extern "C" void image_write_tga(const char* path, uint32_t width, uint32_t height, const void* pixels) {
    size_t size = _writable_size(path, width, height, IMAGE_FORMAT_RGBA8888);
    uint8_t header[18] = {};
    header[2] = 2;  // uncompressed true colour
    header[12] = static_cast<uint8_t>(width);
    header[13] = static_cast<uint8_t>(width >> 8);
    header[14] = static_cast<uint8_t>(height);
    header[15] = static_cast<uint8_t>(height >> 8);
    header[16] = 32;
    header[17] = 8;  // eight alpha bits, origin at the bottom left
    const uint8_t* src = static_cast<const uint8_t*>(pixels);
    uint8_t* bgra = static_cast<uint8_t*>(MEM_ALLOC(size));
    // TGA stores blue first, so red and blue change places; the swap goes to a copy because the
    // caller's pixels are const.
    for (size_t i = 0; i < size; i += 4) {
        bgra[i] = src[i + 2];
        bgra[i + 1] = src[i + 1];
        bgra[i + 2] = src[i];
        bgra[i + 3] = src[i + 3];
    }
    ReplacingFile r;
    FILE* f = _replace_open(&r, path);
    fwrite(header, 1, sizeof(header), f);
    fwrite(bgra, 1, size, f);
    mem_free(bgra);
    _replace_commit(&r, path);
}

extern "C" void image_write_png(const char* path, uint32_t width, uint32_t height, const void* pixels) {
    // Called only for its check of the sides; the byte count is not needed.
    _writable_size(path, width, height, IMAGE_FORMAT_RGBA8888);
    int len = 0;
    unsigned char* png = stbi_write_png_to_mem(static_cast<const unsigned char*>(pixels),
                                               static_cast<int>(width * 4), static_cast<int>(width),
                                               static_cast<int>(height), 4, &len);
    if (!png)
        LOG_ERROR("%s: Unable to encode PNG", path);
    // The PNG is complete in memory before the file is touched. It is released before a failure is
    // reported, as LOG_ERROR does not return.
    bool written = file_replace(path, png, static_cast<size_t>(len));
    mem_free(png);
    if (!written)
        LOG_ERROR("File writing error: %s", path);
}
