/* Image files: the engine's "dig" format (raw, LZ4, zlib, palettised RGB565,
   RGB565 deltas), PNG, JPEG, BMP, GIF, PSD, TGA and HDR (image_codecs.h);
   writers for dig, 32-bit TGA and PNG. */
#ifndef TREVAN_IMAGE_H
#define TREVAN_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel format codes; only the low 7 bits select the format, bit 7 is kept
   for the caller. */
enum {
    IMAGE_FORMAT_RGB888 = 1,   /* 24 bits */
    IMAGE_FORMAT_RGB565 = 2,   /* 16 bits: red 11-15, green 5-10, blue 0-4 */
    IMAGE_FORMAT_RGBA8888 = 3, /* 32 bits: bytes R, G, B, A */
    /* 4, 5 and 6: other 16-bit formats */
    IMAGE_FORMAT_2BIT = 16,
    IMAGE_FORMAT_4BIT = 32
};

/* Images wider or taller than this are refused by the reader and the
   writers. */
enum { IMAGE_MAX_SIDE = 16384 };

/* Bits per pixel of a format code; an unknown code is fatal. */
uint32_t image_format_bpp(uint8_t format);

/* Reads a dig file (first bytes "DI") or a picture in one of the common
   formats (then always RGBA8888, format 3). Returns width x height x bpp / 8
   bytes of pixels, rows without gaps, released by the caller with mem_free;
   null when the image cannot be decoded (the outputs are then not
   meaningful). A missing file or one shorter than 8 bytes is fatal. */
void* image_load(const char* path, uint32_t* width, uint32_t* height, uint32_t* format);
/* The same from a file's bytes in memory; fewer than 8 bytes give null. */
void* image_load_memory(const void* data, size_t size, uint32_t* width, uint32_t* height,
                        uint32_t* format);

/* dig writers: raw (flags 00h); LZ4 high compression when it saves more than
   1024 bytes (01h); zlib level 9, palettised for RGB565 when smaller (04h or
   0Ch), raw when compression does not pay. */
void image_write_dig_quick(const char* path, uint32_t width, uint32_t height, uint8_t format,
                           const void* pixels);
void image_write_dig(const char* path, uint32_t width, uint32_t height, uint8_t format,
                     const void* pixels);
void image_write_dig_hc(const char* path, uint32_t width, uint32_t height, uint8_t format,
                        const void* pixels);

/* RGBA8888 pixels to an uncompressed 32-bit TGA (first row in memory is the
   bottom row of the picture) or to a four-channel PNG. */
void image_write_tga(const char* path, uint32_t width, uint32_t height, const void* pixels);
void image_write_png(const char* path, uint32_t width, uint32_t height, const void* pixels);

#ifdef __cplusplus
}
#endif

#endif
