// Software image operations: sampling, the blur against the plain kernel,
// blending, downscaling, clipped and shifted blits, fills and TGA saving.
#define MEM_FILE "tests\\gfx_image_test"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx_image.h"
#include "image.h"
#include "memory.h"
#include "test_files.h"

namespace {

using Image = std::vector<Color>;

// Red goes in the lowest byte and alpha in the highest, so rgba(1, 2, 3, 4) is 0x04030201.
// Arguments aren't masked: each must be 0 to 255, or it spills into the next channel.
Color rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Pixel i of a w x h image holds i + 1 in every byte's low bits, so any
// misplaced pixel shows.
Image numbered(uint32_t w, uint32_t h) {
    Image img(static_cast<size_t>(w) * h);
    // Red is the only channel that varies, and it is cut to a byte, so pixels are told apart only
    // in images of up to 256 pixels. The 4x4 images used here hold red 1 to 16.
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = rgba(static_cast<uint32_t>(i + 1) & 0xFF, 10, 20, 255);
    return img;
}

Image random_image(uint32_t w, uint32_t h, uint32_t seed) {
    Image img(static_cast<size_t>(w) * h);
    // The state of a xorshift generator must not be 0, since it would then stay 0 and blacken the
    // whole image; the + 1 gives seed 0 a usable start. The same seed yields the same image, so a
    // failure repeats.
    uint32_t s = seed * 2654435761u + 1;
    for (Color& c : img) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        c = s;
    }
    return img;
}

// The blur written out as described: two full passes through a temporary
// image, four channels each, weights 2 4 8 14 8 4 2 over 42.
Image plain_blur(const Image& in, uint32_t w, uint32_t h) {
    // Each pass writes to a fresh image, because neighbours still to be computed need the
    // unblurred source values.
    auto pass = [&](const Image& src, bool horizontal) {
        Image out(src.size());
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t sum[4] = {};
                for (int k = 0; k < GAUSSIAN_WIDTH; ++k) {
                    // Positions past an edge are left to gfx_sample_img to clamp, so the border
                    // pixel is repeated: at x = 0 a shift of -2 reads column 0 again.
                    int32_t sx = static_cast<int32_t>(x) + (horizontal ? gaussian_shifts[k] : 0);
                    int32_t sy = static_cast<int32_t>(y) + (horizontal ? 0 : gaussian_shifts[k]);
                    Color p = gfx_sample_img(src.data(), w, h, sx, sy);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += gaussian_kernel[k] * ((p >> (8 * c)) & 0xFF);
                }
                // The division truncates, and it does so after each pass. With weights adding up
                // to 42 a sum is at most 42 * 255 = 10710, so the quotient fits its byte and can't
                // spill into the next channel.
                Color o = 0;
                for (int c = 0; c < 4; ++c)
                    o |= (sum[c] / gaussian_div) << (8 * c);
                out[static_cast<size_t>(y) * w + x] = o;
            }
        return out;
    };
    // Horizontal runs first. Because both passes truncate, swapping them or merging them into one
    // could change results by a step, and the test compares exactly.
    return pass(pass(in, true), false);
}

}  // namespace

TEST(GfxImage, SampleClampsBothCoordinates) {
    Image img = numbered(4, 4);
    // x and y are the coordinates asked for, px and py the pixel inside the image that must
    // answer.
    struct Case {
        int32_t x, y;
        uint32_t px, py;
    } cases[] = {{-5, 3, 0, 3}, {10, 10, 3, 3}, {2, 1, 2, 1}, {INT32_MIN, INT32_MAX, 0, 3}, {3, -1, 3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(gfx_sample_img(img.data(), 4, 4, c.x, c.y), img[c.py * 4 + c.px]) << c.x << "," << c.y;
    // With a width of 0 there is no pixel to clamp to, so the result is 0 and the null pointer
    // must not be read.
    EXPECT_EQ(gfx_sample_img(nullptr, 0, 4, 1, 1), 0u);
}

TEST(GfxImage, BlurMatchesThePlainKernelAtEverySize) {
    // Sizes across the vector width and the ring of rows: narrower and
    // shorter than the kernel, odd widths, rows that end mid-vector.
    const uint32_t sizes[][2] = {{1, 1}, {2, 3}, {3, 1}, {1, 9}, {4, 4}, {5, 7}, {7, 7},
                                 {8, 2}, {13, 17}, {16, 16}, {37, 29}, {64, 33}, {129, 5}};
    uint32_t seed = 1;
    for (const auto& s : sizes) {
        Image img = random_image(s[0], s[1], seed++);
        Image expected = plain_blur(img, s[0], s[1]);
        // The blur works in place, so the expected image has to be computed from img before this
        // call.
        gfx_blur(img.data(), s[0], s[1]);
        EXPECT_EQ(img, expected) << s[0] << "x" << s[1];
    }
}

TEST(GfxImage, BlurKeepsFlatImagesAndSpreadsOnePixel) {
    // The weights add up to the divisor, so a flat value v gives 42 * v / 42 = v with no rounding
    // loss, at the clamped edges too.
    Image flat(6 * 5, rgba(200, 100, 50, 255));
    Image copy = flat;
    gfx_blur(flat.data(), 6, 5);
    EXPECT_EQ(flat, copy);

    Image one = {rgba(17, 255, 3, 128)};
    gfx_blur(one.data(), 1, 1);
    EXPECT_EQ(one[0], rgba(17, 255, 3, 128));

    // A lone red pixel in the middle of 9x9 black: 255 * 14 / 42 = 85 after
    // the first pass, then 85 * 14 / 42 = 28 at its place.
    Image dot(81, rgba(0, 0, 0, 255));
    dot[40] = rgba(255, 0, 0, 255);
    gfx_blur(dot.data(), 9, 9);
    EXPECT_EQ(dot[40], rgba(28, 0, 0, 255));
    // The corner is four pixels from the dot in both directions, while seven weights centred on a
    // pixel reach only three.
    EXPECT_EQ(dot[0], rgba(0, 0, 0, 255));

    gfx_blur(nullptr, 0, 7);  // an empty image is left alone
}

TEST(GfxImage, BlendByTheSourceAlpha) {
    // An alpha of 77 differs from that of each source below, which shows that the result keeps the
    // destination's alpha.
    Color dst = rgba(100, 150, 200, 77);
    EXPECT_EQ(gfx_blend(dst, rgba(0, 0, 0, 255)), rgba(0, 0, 0, 77));
    EXPECT_EQ(gfx_blend(dst, rgba(255, 255, 255, 0)), dst);
    // (255 * 128 + 100 * 127) / 255 = 177, (0 + 150 * 127) / 255 = 74, ...
    EXPECT_EQ(gfx_blend(dst, rgba(255, 0, 10, 128)), rgba(177, 74, 104, 77));
    // Truncation shows even at the weakest alpha: (1 + 100 * 254) / 255 = 25401 / 255 = 99, not
    // 100.
    EXPECT_EQ(gfx_blend(dst, rgba(1, 2, 3, 1)), rgba(99, 149, 199, 77));

    // Every alpha and every pair of channel values, in all three channels.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t sv = 0; sv < 256; ++sv)
            for (uint32_t dv = 0; dv < 256; ++dv) {
                uint32_t e = (sv * a + dv * (255 - a)) / 255;
                // Green runs opposite to red and blue, so a carry or mix-up between neighbouring
                // channels shows.
                Color got = gfx_blend(rgba(dv, 255 - dv, dv, 200), rgba(sv, 255 - sv, sv, a));
                uint32_t e_green = ((255 - sv) * a + (255 - dv) * (255 - a)) / 255;
                // A plain comparison keeps some 16.7 million rounds cheap, and FAIL leaves the
                // test at the first mismatch.
                if (got != rgba(e, e_green, e, 200))
                    FAIL() << "a " << a << " src " << sv << " dst " << dv;
            }
}

TEST(GfxImage, DownscaleAveragesBlocksAndDropsOddEdges) {
    // The nines fill the third column and row, which belong to no full 2x2 block; any of them
    // leaking in would change the averages.
    Image img = {rgba(0, 4, 255, 255), rgba(3, 4, 255, 255), rgba(9, 9, 9, 9),
                 rgba(1, 4, 255, 254), rgba(2, 5, 254, 255), rgba(9, 9, 9, 9),
                 rgba(9, 9, 9, 9),     rgba(9, 9, 9, 9),     rgba(9, 9, 9, 9)};
    Color* out = gfx_downscale(img.data(), 3, 3);
    ASSERT_NE(out, nullptr);
    // (0 + 3 + 1 + 2) / 4 = 1, 17 / 4 = 4, 1019 / 4 = 254, 1019 / 4 = 254.
    EXPECT_EQ(out[0], rgba(1, 4, 254, 254));
    // The memory report accounts the result to the drawing helpers' tag.
    mem_dump("gfx_image_memory.txt");
    // The dump is taken while out is still allocated; freed earlier, its entry would not be there
    // to find.
    std::string report = read_all("gfx_image_memory.txt");
    remove("gfx_image_memory.txt");
    EXPECT_NE(report.find(": src\\gfx_utils:"), std::string::npos) << report;
    EXPECT_EQ(report.find("gfx_image"), std::string::npos) << report;
    mem_free(out);

    Image big = random_image(10, 6, 7);
    out = gfx_downscale(big.data(), 10, 6);
    ASSERT_NE(out, nullptr);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            Color e = 0;
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                // d walks the 2x2 block: d / 2 picks the row and d % 2 the column, so d = 3 is the
                // lower right pixel.
                for (uint32_t d = 0; d < 4; ++d)
                    sum += (big[(2 * y + d / 2) * 10 + 2 * x + d % 2] >> (8 * c)) & 0xFF;
                e |= (sum >> 2) << (8 * c);
            }
            EXPECT_EQ(out[y * 5 + x], e) << x << "," << y;
        }
    mem_free(out);

    // Halving a width of 1 gives 0, so there is no result to allocate; a height of 0 ends the same
    // way.
    EXPECT_EQ(gfx_downscale(img.data(), 1, 3), nullptr);
    EXPECT_EQ(gfx_downscale(img.data(), 3, 0), nullptr);
}

TEST(GfxImage, BlitClipsToBothImagesAndWrapsShifts) {
    const Color back = rgba(1, 1, 1, 200);
    Image src = numbered(4, 4);
    // source_of gives an index into the 4x4 source, or -1. A right shift of s reads column (dx -
    // s) mod 4, written with a positive addend: for s = 1, dx 0 reads (0 + 3) % 4 = 3. In the last
    // case x = -1 skips one column and the shift of 2 adds 2, so dx 0 reads (0 + 1 + 2) % 4 = 3.
    struct Case {
        const char* name;
        int32_t x, y;
        uint32_t shift_x, shift_y;
        uint32_t dst_w, dst_h;
        // Destination pixel -> source pixel, or none for untouched.
        int (*source_of)(uint32_t dx, uint32_t dy);
    } cases[] = {
        {"cut on the top left", -2, -2, 0, 0, 8, 8,
         [](uint32_t dx, uint32_t dy) { return dx < 2 && dy < 2 ? int((dy + 2) * 4 + dx + 2) : -1; }},
        {"beyond the right edge", 10, 0, 0, 0, 8, 8, [](uint32_t, uint32_t) { return -1; }},
        {"far beyond on the left", INT32_MIN, 0, 0, 0, 8, 8, [](uint32_t, uint32_t) { return -1; }},
        {"cut on the bottom right", 6, 5, 0, 0, 8, 8,
         [](uint32_t dx, uint32_t dy) { return dx >= 6 && dy >= 5 && dy < 8 ? int((dy - 5) * 4 + dx - 6) : -1; }},
        {"larger than the destination", -1, -1, 0, 0, 2, 2,
         [](uint32_t dx, uint32_t dy) { return int((dy + 1) * 4 + dx + 1); }},
        {"shifted right by one", 0, 0, 1, 0, 8, 8,
         [](uint32_t dx, uint32_t dy) { return dx < 4 && dy < 4 ? int(dy * 4 + (dx + 3) % 4) : -1; }},
        {"shifted by more than the size", 0, 0, 5, 6, 8, 8,
         [](uint32_t dx, uint32_t dy) { return dx < 4 && dy < 4 ? int((dy + 2) % 4 * 4 + (dx + 3) % 4) : -1; }},
        {"shifted and cut", -1, 0, 2, 0, 8, 8,
         [](uint32_t dx, uint32_t dy) { return dx < 3 && dy < 4 ? int(dy * 4 + (dx + 1 + 2) % 4) : -1; }},
    };
    for (const Case& c : cases) {
        Image dst(static_cast<size_t>(c.dst_w) * c.dst_h, back);
        gfx_blit_ex(dst.data(), c.dst_w, c.dst_h, src.data(), 4, 4, c.x, c.y, c.shift_x, c.shift_y);
        for (uint32_t dy = 0; dy < c.dst_h; ++dy)
            for (uint32_t dx = 0; dx < c.dst_w; ++dx) {
                int from = c.source_of(dx, dy);
                // The source pixels are opaque, so the blend takes their colour but keeps the 200
                // of back as alpha; a raw copy would leave 255 and fail.
                Color expected = from < 0 ? back : gfx_blend(back, src[from]);
                ASSERT_EQ(dst[dy * c.dst_w + dx], expected) << c.name << " at " << dx << "," << dy;
            }
    }

    // The plain blit is the shifted one with no shift; empty images are left alone.
    Image a(64, back), b(64, back);
    gfx_blit(a.data(), 8, 8, src.data(), 4, 4, 3, 2);
    gfx_blit_ex(b.data(), 8, 8, src.data(), 4, 4, 3, 2, 0, 0);
    EXPECT_EQ(a, b);
    gfx_blit(a.data(), 8, 8, nullptr, 0, 4, 0, 0);
    gfx_blit(nullptr, 0, 0, src.data(), 4, 4, 0, 0);
    // b was not touched since the last comparison, so this proves that the empty source left a
    // unchanged.
    EXPECT_EQ(a, b);
}

TEST(GfxImage, FillStaysInsideTheImage) {
    const Color back = rgba(0, 0, 0, 0), ink = rgba(9, 8, 7, 6);
    // Right and bottom are exclusive, and an expected area of four zeros means that nothing is
    // filled. For example, 2, 3, 100, 100 is cut to columns 2 to 4 and rows 3 to 4 of the 5x5
    // image.
    struct Case {
        const char* name;
        uint32_t left, top, right, bottom;
        uint32_t x0, y0, x1, y1;  // the area expected filled
    } cases[] = {
        {"inside", 1, 2, 3, 4, 1, 2, 3, 4},
        {"right not past left", 3, 0, 3, 5, 0, 0, 0, 0},
        {"right before left", 4, 0, 2, 5, 0, 0, 0, 0},
        {"past the right and bottom edges", 2, 3, 100, 100, 2, 3, 5, 5},
        {"everything", 0, 0, UINT32_MAX, UINT32_MAX, 0, 0, 5, 5},
        {"starting outside", 7, 7, 9, 9, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Image img(25, back);
        gfx_fill(img.data(), 5, 5, ink, c.left, c.top, c.right, c.bottom);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(img[y * 5 + x], in ? ink : back) << c.name << " at " << x << "," << y;
            }
    }
    gfx_fill(nullptr, 0, 0, ink, 0, 0, 10, 10);
}

TEST(GfxImage, SavesAReadableTga) {
    Image img = random_image(3, 2, 11);
    for (Color& c : img)
        c |= 0xFF000000u;  // opaque, so the decoder returns the bytes as they are
    const char* path = "gfx_image_test.tga";
    gfx_save_tga(path, img.data(), 3, 2);
    uint32_t w = 0, h = 0, format = 0;
    Color* back = static_cast<Color*>(image_load(path, &w, &h, &format));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    // The first row in memory is the picture's bottom row.
    Image flipped(img.begin() + 3, img.end());
    // With two rows of three pixels, swapping the halves turns the picture upside down.
    flipped.insert(flipped.end(), img.begin(), img.begin() + 3);
    EXPECT_EQ(Image(back, back + 6), flipped);
    // The loaded pixels belong to the caller and are freed only after the comparison has copied
    // them.
    mem_free(back);
    remove(path);
}
