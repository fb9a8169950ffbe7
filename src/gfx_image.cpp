#define MEM_FILE "src\\gfx_image"

#include "gfx_image.h"

#include <cstring>

#include "image.h"
#include "memory.h"


extern "C" const uint32_t gaussian_kernel[GAUSSIAN_WIDTH] = {2, 4, 8, 14, 8, 4, 2};
extern "C" const int32_t gaussian_shifts[GAUSSIAN_WIDTH] = {-3, -2, -1, 0, 1, 2, 3};
extern "C" const uint32_t gaussian_div = 42;

namespace {

// Every weight of the kernel is even, so sum(w * c) / 42 equals
// sum(w / 2 * c) / 21 exactly: with the halved weights 1, 2, 4, 7, 4, 2, 1 a
// channel's sum stays below 21 * 255 = 5355 and fits 16-bit vector lanes.
// The line kernel is the blur's whole cost; it is vectorised and built for
// the widest vector unit the machine has, chosen when the program starts.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#define WIDEST_VECTORS __attribute__((target_clones("default", "avx2", "arch=x86-64-v4")))
#else
#define WIDEST_VECTORS
#endif

// out[i] = (a0 + a6 + 2 (a1 + a5) + 4 (a2 + a4) + 7 a3)[i] / 21 over n
// channels. The horizontal pass reads bytes and keeps its results in 16-bit
// lanes, so that the vertical pass reads them without widening again.
WIDEST_VECTORS
void _kernel_bytes(uint16_t* __restrict out, const uint8_t* __restrict a0, const uint8_t* __restrict a1,
                   const uint8_t* __restrict a2, const uint8_t* __restrict a3, const uint8_t* __restrict a4,
                   const uint8_t* __restrict a5, const uint8_t* __restrict a6, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t sum = static_cast<uint16_t>(a0[i] + a6[i] + 2 * (a1[i] + a5[i]) + 4 * (a2[i] + a4[i]) + 7 * a3[i]);
        out[i] = static_cast<uint16_t>(sum / 21);
    }
}

WIDEST_VECTORS
void _kernel_lanes(uint8_t* __restrict out, const uint16_t* __restrict a0, const uint16_t* __restrict a1,
                   const uint16_t* __restrict a2, const uint16_t* __restrict a3, const uint16_t* __restrict a4,
                   const uint16_t* __restrict a5, const uint16_t* __restrict a6, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t sum = static_cast<uint16_t>(a0[i] + a6[i] + 2 * (a1[i] + a5[i]) + 4 * (a2[i] + a4[i]) + 7 * a3[i]);
        out[i] = static_cast<uint8_t>(sum / 21);
    }
}

// The horizontal pass over one row: the row with its edge pixels repeated
// three times on either side is laid into `padded`, then each output channel
// combines the bytes 4 apart around it.
void _blur_row(uint16_t* out, const Color* row, uint32_t width, Color* padded) {
    for (int k = 0; k < 3; ++k) {
        padded[k] = row[0];
        padded[width + 3 + k] = row[width - 1];
    }
    memcpy(padded + 3, row, static_cast<size_t>(width) * sizeof(Color));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(padded);
    _kernel_bytes(out, b, b + 4, b + 8, b + 12, b + 16, b + 20, b + 24, static_cast<size_t>(width) * 4);
}

uint32_t _clamp(int64_t v, uint32_t size) {
    return v < 0 ? 0u : (v >= size ? size - 1 : static_cast<uint32_t>(v));
}

}  // namespace

extern "C" Color gfx_sample_img(const Color* pixels, uint32_t width, uint32_t height, int32_t x, int32_t y) {
    if (width == 0 || height == 0)
        return 0;
    return pixels[static_cast<size_t>(_clamp(y, height)) * width + _clamp(x, width)];
}

// The two passes run row by row: the horizontally blurred rows live in a ring
// of seven, and output row y is written once rows y - 3 ... y + 3 are in it.
// Row y of the input is read only for ring row y, which is made before output
// row y - 3 is written, so the image can be overwritten in place.
extern "C" void gfx_blur(Color* pixels, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return;
    const size_t channels = static_cast<size_t>(width) * 4;
    uint16_t* ring = static_cast<uint16_t*>(
        MEM_ALLOC(GAUSSIAN_WIDTH * channels * sizeof(uint16_t) + (width + 6) * sizeof(Color)));
    Color* padded = reinterpret_cast<Color*>(ring + GAUSSIAN_WIDTH * channels);
    auto ring_row = [&](int64_t r) { return ring + _clamp(r, height) % GAUSSIAN_WIDTH * channels; };

    uint32_t made = 0;  // ring rows made so far
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t last = _clamp(static_cast<int64_t>(y) + 3, height); made <= last; ++made)
            _blur_row(ring + made % GAUSSIAN_WIDTH * channels, pixels + static_cast<size_t>(made) * width, width,
                      padded);
        const int64_t c = y;
        _kernel_lanes(reinterpret_cast<uint8_t*>(pixels + static_cast<size_t>(y) * width), ring_row(c - 3),
                      ring_row(c - 2), ring_row(c - 1), ring_row(c), ring_row(c + 1), ring_row(c + 2),
                      ring_row(c + 3), channels);
    }
    mem_free(ring);
}

extern "C" Color gfx_blend(Color dst, Color src) {
    uint32_t a = src >> 24;
    if (a == 255)
        return (src & 0x00FFFFFFu) | (dst & 0xFF000000u);
    if (a == 0)
        return dst;
    Color out = dst & 0xFF000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        uint32_t s = (src >> shift) & 0xFF;
        uint32_t d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a)) / 255) << shift;
    }
    return out;
}

extern "C" Color* gfx_downscale(const Color* pixels, uint32_t width, uint32_t height) {
    uint32_t w = width / 2;
    uint32_t h = height / 2;
    if (w == 0 || h == 0)
        return nullptr;
    Color* out = static_cast<Color*>(MEM_ALLOC(static_cast<size_t>(w) * h * sizeof(Color)));
    for (uint32_t y = 0; y < h; ++y) {
        const Color* top = pixels + static_cast<size_t>(2 * y) * width;
        const Color* bottom = top + width;
        Color* o = out + static_cast<size_t>(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            // Red and blue, then green and alpha, two channels at a time in
            // 16-bit fields: four bytes sum to at most 1020.
            const Color p[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
            uint32_t even = 0, odd = 0;
            for (Color c : p) {
                even += c & 0x00FF00FFu;
                odd += (c >> 8) & 0x00FF00FFu;
            }
            o[x] = ((even >> 2) & 0x00FF00FFu) | (((odd >> 2) & 0x00FF00FFu) << 8);
        }
    }
    return out;
}

extern "C" void gfx_blit_ex(Color* dst, uint32_t dst_width, uint32_t dst_height, const Color* src,
                            uint32_t src_width, uint32_t src_height, int32_t x, int32_t y, uint32_t shift_x,
                            uint32_t shift_y) {
    if (src_width == 0 || src_height == 0 || dst_width == 0 || dst_height == 0)
        return;
    // The covered area, in 64 bits so that no sum wraps.
    int64_t left = x > 0 ? x : 0;
    int64_t top = y > 0 ? y : 0;
    int64_t right = static_cast<int64_t>(x) + src_width;
    int64_t bottom = static_cast<int64_t>(y) + src_height;
    if (right > dst_width)
        right = dst_width;
    if (bottom > dst_height)
        bottom = dst_height;
    if (left >= right || top >= bottom)
        return;
    // Source column of the area's first column: skipped columns, minus the shift, wrapped.
    uint32_t first_col = static_cast<uint32_t>(
        ((left - x) + src_width - shift_x % src_width) % src_width);
    uint32_t row = static_cast<uint32_t>(((top - y) + src_height - shift_y % src_height) % src_height);
    const uint32_t cols = static_cast<uint32_t>(right - left);
    for (int64_t dy = top; dy < bottom; ++dy) {
        Color* d = dst + static_cast<size_t>(dy) * dst_width + left;
        const Color* s = src + static_cast<size_t>(row) * src_width;
        uint32_t col = first_col;
        for (uint32_t j = 0; j < cols; ++j) {
            d[j] = gfx_blend(d[j], s[col]);
            if (++col == src_width)
                col = 0;
        }
        if (++row == src_height)
            row = 0;
    }
}

extern "C" void gfx_blit(Color* dst, uint32_t dst_width, uint32_t dst_height, const Color* src,
                         uint32_t src_width, uint32_t src_height, int32_t x, int32_t y) {
    gfx_blit_ex(dst, dst_width, dst_height, src, src_width, src_height, x, y, 0, 0);
}

extern "C" void gfx_fill(Color* pixels, uint32_t width, uint32_t height, Color color, uint32_t left,
                         uint32_t top, uint32_t right, uint32_t bottom) {
    if (right > width)
        right = width;
    if (bottom > height)
        bottom = height;
    for (uint32_t y = top; y < bottom; ++y) {
        Color* row = pixels + static_cast<size_t>(y) * width;
        for (uint32_t x = left; x < right; ++x)
            row[x] = color;
    }
}

extern "C" void gfx_save_tga(const char* path, const Color* pixels, uint32_t width, uint32_t height) {
    image_write_tga(path, width, height, pixels);
}
