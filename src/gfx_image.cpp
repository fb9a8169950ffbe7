// The memory report shows these operations under the drawing helpers' tag.
#define MEM_FILE "src\\gfx_utils"

#include "gfx_image.h"

#include <algorithm>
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
// Not under ThreadSanitizer: the choosing runs, instrumented, while the
// dynamic loader relocates the program, before the sanitizer has started.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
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

// The vertical pass makes two rows at once from eight ring rows: the two
// share six of their taps, which halves the reads.
WIDEST_VECTORS
void _kernel_lanes(uint8_t* __restrict out, uint8_t* __restrict next_out, const uint16_t* __restrict a0,
                   const uint16_t* __restrict a1, const uint16_t* __restrict a2, const uint16_t* __restrict a3,
                   const uint16_t* __restrict a4, const uint16_t* __restrict a5, const uint16_t* __restrict a6,
                   const uint16_t* __restrict a7, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t x0 = a0[i], x1 = a1[i], x2 = a2[i], x3 = a3[i], x4 = a4[i], x5 = a5[i], x6 = a6[i], x7 = a7[i];
        uint16_t sum = static_cast<uint16_t>(x0 + x6 + 2 * (x1 + x5) + 4 * (x2 + x4) + 7 * x3);
        uint16_t next = static_cast<uint16_t>(x1 + x7 + 2 * (x2 + x6) + 4 * (x3 + x5) + 7 * x4);
        out[i] = static_cast<uint8_t>(sum / 21);
        next_out[i] = static_cast<uint8_t>(next / 21);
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

// Two channels at a time in the 16-bit fields of a word: s * a + d * (255 - a)
// is at most 65025 per field, and (x + 1 + (x >> 8)) >> 8 is x / 255 for
// every x up to 65280, so no field carries into the next.
inline uint32_t _blend_fields(uint32_t s, uint32_t d, uint32_t a) {
    uint32_t x = s * a + d * (255 - a);
    return ((x + 0x00010001u + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Red and blue in one word, green (beside alpha, dropped) in another; the
// result keeps the destination's alpha. No branches, so rows vectorise.
inline Color _blend(Color dst, Color src) {
    uint32_t a = src >> 24;
    uint32_t red_blue = _blend_fields(src & 0x00FF00FFu, dst & 0x00FF00FFu, a);
    uint32_t green = _blend_fields((src >> 8) & 0xFFu, (dst >> 8) & 0xFFu, a);
    return red_blue | (green << 8) | (dst & 0xFF000000u);
}

WIDEST_VECTORS
void _blend_span(Color* __restrict dst, const Color* __restrict src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        dst[i] = _blend(dst[i], src[i]);
}

// Each output pixel averages a 2x2 block: red and blue, then green and
// alpha, two channels at a time in 16-bit fields (four bytes sum to at most
// 1020).
WIDEST_VECTORS
void _downscale_row(Color* __restrict out, const Color* __restrict top, const Color* __restrict bottom,
                    uint32_t w) {
    for (uint32_t x = 0; x < w; ++x) {
        Color p0 = top[2 * x], p1 = top[2 * x + 1], p2 = bottom[2 * x], p3 = bottom[2 * x + 1];
        uint32_t even = (p0 & 0x00FF00FFu) + (p1 & 0x00FF00FFu) + (p2 & 0x00FF00FFu) + (p3 & 0x00FF00FFu);
        uint32_t odd = ((p0 >> 8) & 0x00FF00FFu) + ((p1 >> 8) & 0x00FF00FFu) + ((p2 >> 8) & 0x00FF00FFu) +
                       ((p3 >> 8) & 0x00FF00FFu);
        out[x] = ((even >> 2) & 0x00FF00FFu) | (((odd >> 2) & 0x00FF00FFu) << 8);
    }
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
// of eight, and output rows y and y + 1 are written once rows y - 3 ... y + 4
// are in it. Input row r is read only to make ring row r, which happens
// before output row r is written, so the image can be overwritten in place.
// An odd last row is paired with a scratch row.
extern "C" void gfx_blur(Color* pixels, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return;
    constexpr uint32_t RING = 8;
    const size_t channels = static_cast<size_t>(width) * 4;
    uint16_t* ring = static_cast<uint16_t*>(
        MEM_ALLOC(RING * channels * sizeof(uint16_t) + (width + 6) * sizeof(Color) + channels));
    Color* padded = reinterpret_cast<Color*>(ring + RING * channels);
    uint8_t* spare_row = reinterpret_cast<uint8_t*>(padded + width + 6);
    auto ring_row = [&](int64_t r) { return ring + _clamp(r, height) % RING * channels; };
    auto out_row = [&](uint32_t y) {
        return y < height ? reinterpret_cast<uint8_t*>(pixels + static_cast<size_t>(y) * width) : spare_row;
    };

    uint32_t made = 0;  // ring rows made so far
    for (uint32_t y = 0; y < height; y += 2) {
        for (uint32_t last = _clamp(static_cast<int64_t>(y) + 4, height); made <= last; ++made)
            _blur_row(ring + made % RING * channels, pixels + static_cast<size_t>(made) * width, width, padded);
        const int64_t c = y;
        _kernel_lanes(out_row(y), out_row(y + 1), ring_row(c - 3), ring_row(c - 2), ring_row(c - 1), ring_row(c),
                      ring_row(c + 1), ring_row(c + 2), ring_row(c + 3), ring_row(c + 4), channels);
    }
    mem_free(ring);
}

extern "C" Color gfx_blend(Color dst, Color src) {
    return _blend(dst, src);
}

extern "C" Color* gfx_downscale(const Color* pixels, uint32_t width, uint32_t height) {
    uint32_t w = width / 2;
    uint32_t h = height / 2;
    if (w == 0 || h == 0)
        return nullptr;
    Color* out = static_cast<Color*>(MEM_ALLOC(static_cast<size_t>(w) * h * sizeof(Color)));
    for (uint32_t y = 0; y < h; ++y) {
        const Color* top = pixels + static_cast<size_t>(2 * y) * width;
        _downscale_row(out + static_cast<size_t>(y) * w, top, top + width, w);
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
        // The row of the source from first_col to its end, then from its
        // start again, as often as the covered width needs.
        uint32_t done = 0, col = first_col;
        while (done < cols) {
            uint32_t n = std::min(cols - done, src_width - col);
            _blend_span(d + done, s + col, n);
            done += n;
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
