/* Software image operations on 32-bit pixel images in memory (the layout of
   textures and image files: red in bits 0-7, green 8-15, blue 16-23, alpha
   24-31; rows one after another). Sampling with clamped coordinates, a 7-tap
   Gaussian blur, alpha blending, 2x2 downscaling, blits with wrap-around
   shifts, rectangle fill and TGA saving. None of them owns the pixels it is
   given; an image with a zero width or height is left alone. */
#ifndef TREVAN_GFX_IMAGE_H
#define TREVAN_GFX_IMAGE_H

#include <stdint.h>

#include "geometry.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The blur's kernel: weights 2, 4, 8, 14, 8, 4, 2 at offsets -3 ... 3,
   summed into each channel and divided by 42 (the fraction dropped). */
#define GAUSSIAN_WIDTH 7
extern const uint32_t gaussian_kernel[GAUSSIAN_WIDTH];
extern const int32_t gaussian_shifts[GAUSSIAN_WIDTH];
extern const uint32_t gaussian_div;

/* The pixel at (x, y), each coordinate clamped into the image; 0 for an
   empty image. */
Color gfx_sample_img(const Color* pixels, uint32_t width, uint32_t height, int32_t x, int32_t y);

/* Blurs in place: the horizontal kernel pass, then the vertical one, edge
   pixels repeating; alpha is blurred like the colours. */
void gfx_blur(Color* pixels, uint32_t width, uint32_t height);

/* src over dst by src's alpha: each of red, green and blue becomes
   (src * a + dst * (255 - a)) / 255; the result keeps dst's alpha. */
Color gfx_blend(Color dst, Color src);

/* A new (width / 2) x (height / 2) image, each pixel the average of a 2x2
   block (an odd last column or row is left out), released by the caller with
   mem_free. Null when the result would be empty. */
Color* gfx_downscale(const Color* pixels, uint32_t width, uint32_t height);

/* Blends src over dst with its top-left corner at (x, y), clipped to both
   images. The source is shifted right by shift_x and down by shift_y with
   wrap-around before it is drawn. */
void gfx_blit_ex(Color* dst, uint32_t dst_width, uint32_t dst_height, const Color* src,
                 uint32_t src_width, uint32_t src_height, int32_t x, int32_t y, uint32_t shift_x,
                 uint32_t shift_y);
void gfx_blit(Color* dst, uint32_t dst_width, uint32_t dst_height, const Color* src,
              uint32_t src_width, uint32_t src_height, int32_t x, int32_t y);

/* Sets the pixels with left <= x < right and top <= y < bottom, the bounds
   clamped to the image. */
void gfx_fill(Color* pixels, uint32_t width, uint32_t height, Color color, uint32_t left,
              uint32_t top, uint32_t right, uint32_t bottom);

/* An uncompressed 32-bit TGA (image_write_tga). */
void gfx_save_tga(const char* path, const Color* pixels, uint32_t width, uint32_t height);

#ifdef __cplusplus
}
#endif

#endif
