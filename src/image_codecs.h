/* Decoders of the common picture formats, from memory to RGBA8888 pixels
   (width x height x 4 bytes, rows without gaps, released with mem_free):
   PNG through libpng, JPEG through libjpeg-turbo, and BMP, GIF, PSD, TGA and
   HDR through stb_image, built without its other formats. Each returns null
   when the data is not a picture it reads, is damaged, or is wider or taller
   than IMAGE_MAX_SIDE; the outputs are then not meaningful. */
#ifndef TREVAN_IMAGE_CODECS_H
#define TREVAN_IMAGE_CODECS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

bool image_is_png(const uint8_t* data, size_t size);
bool image_is_jpeg(const uint8_t* data, size_t size);

void* image_decode_png(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
void* image_decode_jpeg(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
void* image_decode_stb(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);

#ifdef __cplusplus
}
#endif

#endif
