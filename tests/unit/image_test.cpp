#include <dirent.h>
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image.h"
#include "memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string fixture(const char* name) {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/image_data/" + name;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Loaded {
    std::unique_ptr<uint8_t, void (*)(void*)> pixels{nullptr, mem_free};
    uint32_t width = 0, height = 0, format = 0;
};

Loaded load(const std::string& path) {
    Loaded l;
    l.pixels.reset(static_cast<uint8_t*>(image_load(path.c_str(), &l.width, &l.height, &l.format)));
    return l;
}

Bytes as_bytes(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes dig_header(uint32_t w, uint32_t h, uint8_t format, uint8_t flags) {
    Bytes b = {'D', 'I'};
    put16(b, w);
    put16(b, h);
    b.push_back(format);
    b.push_back(flags);
    return b;
}

Bytes dig(uint32_t w, uint32_t h, uint8_t format, uint8_t flags, const Bytes& payload) {
    Bytes b = dig_header(w, h, format, flags);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes lz4_block(const Bytes& data) {
    Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(data.size()))));
    int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                 static_cast<int>(data.size()), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes zlib_stream(const Bytes& data) {
    uLongf len = compressBound(data.size());
    Bytes out(len);
    compress2(out.data(), &len, data.data(), data.size(), 9);
    out.resize(len);
    return out;
}

Bytes zlib_inflate(const uint8_t* data, size_t size, size_t expected) {
    Bytes out(expected);
    uLongf len = expected;
    EXPECT_EQ(uncompress(out.data(), &len, data, size), Z_OK);
    out.resize(len);
    return out;
}

Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>((i % 97) * 2 ^ (i / 4096));
    return b;
}

Bytes noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

Bytes u16_bytes(const std::vector<uint16_t>& px) {
    Bytes b;
    for (uint16_t v : px)
        put16(b, v);
    return b;
}

// Palette of 255 RGB565 colours followed by the tokens.
Bytes palettised_stream(const std::vector<uint16_t>& palette, const Bytes& tokens) {
    Bytes b;
    for (uint32_t i = 0; i < 255; ++i)
        put16(b, i < palette.size() ? palette[i] : 0);
    b.insert(b.end(), tokens.begin(), tokens.end());
    return b;
}

Bytes zlib_palettised_file(uint32_t w, uint32_t h, uint8_t format, const Bytes& stream, uint32_t declared) {
    Bytes z = zlib_stream(stream);
    Bytes payload(4 + z.size());
    for (int i = 0; i < 4; ++i)
        payload[i] = static_cast<uint8_t>(declared >> (8 * i));
    std::copy(z.begin(), z.end(), payload.begin() + 4);
    return dig(w, h, format, 0x0C, payload);
}

// ---- Pictures in the common formats ----

struct Rgba {
    uint8_t r, g, b, a;
};

struct StbCase {
    const char* file;
    Rgba quadrants[4];  // top-left, top-right, bottom-left, bottom-right
    int tolerance;
};

constexpr Rgba RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255};

class CommonFormats : public testing::TestWithParam<StbCase> {};

TEST_P(CommonFormats, DecodeAsRgba8888) {
    const StbCase& c = GetParam();
    Loaded l = load(fixture(c.file));
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.width, 16u);
    EXPECT_EQ(l.height, 16u);
    EXPECT_EQ(l.format, 3u);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            const Rgba& want = c.quadrants[(y / 8) * 2 + x / 8];
            const uint8_t* got = l.pixels.get() + (y * 16 + x) * 4;
            const uint8_t expected[4] = {want.r, want.g, want.b, want.a};
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_NEAR(got[ch], expected[ch], c.tolerance) << c.file << " at " << x << "," << y << " channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Image, CommonFormats,
    testing::Values(
        StbCase{"quadrants_rgba.png", {RED, {0, 255, 0, 128}, BLUE, {255, 255, 255, 64}}, 0},
        StbCase{"quadrants_rgba16.png", {RED, {0, 255, 0, 128}, BLUE, {255, 255, 255, 64}}, 0},
        StbCase{"quadrants_interlaced.png", {RED, {0, 255, 0, 128}, BLUE, {255, 255, 255, 64}}, 0},
        StbCase{"quadrants_grey.png", {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, WHITE}, 0},
        StbCase{"quadrants_palette.png", {RED, GREEN, BLUE, WHITE}, 0},
        StbCase{"quadrants.jpg", {RED, GREEN, BLUE, WHITE}, 8},
        StbCase{"quadrants_progressive.jpg", {RED, GREEN, BLUE, WHITE}, 8},
        StbCase{"quadrants_grey.jpg", {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, WHITE}, 8},
        StbCase{"quadrants_cmyk.jpg", {RED, GREEN, BLUE, WHITE}, 8},
        StbCase{"quadrants.bmp", {RED, GREEN, BLUE, WHITE}, 0},
        StbCase{"quadrants.gif", {RED, GREEN, BLUE, WHITE}, 0},
        StbCase{"quadrants.tga", {RED, GREEN, BLUE, WHITE}, 0}),
    [](const testing::TestParamInfo<StbCase>& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// An RGBA PNG of the given size, every row filtered "none" and zero.
Bytes blank_png(uint32_t w, uint32_t h) {
    auto be32 = [](Bytes& b, uint32_t v) {
        for (int i = 3; i >= 0; --i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto chunk = [&](Bytes& out, const char* type, const Bytes& data) {
        be32(out, static_cast<uint32_t>(data.size()));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", zlib_stream(Bytes(size_t(h) * (1 + size_t(w) * 4), 0)));
    chunk(png, "IEND", Bytes{});
    return png;
}

TEST(Image, StbImagesAboveTheBoundAreRefused) {
    write_file("image_wide_ok.png", blank_png(16384, 1));
    Loaded ok = load("image_wide_ok.png");
    ASSERT_NE(ok.pixels, nullptr);
    EXPECT_EQ(ok.width, 16384u);
    write_file("image_too_wide.png", blank_png(16385, 1));
    EXPECT_EQ(load("image_too_wide.png").pixels, nullptr);
}

TEST(Image, UndecodableFileIsNull) {
    write_file("image_not_a_picture.txt", Bytes{'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_EQ(load("image_not_a_picture.txt").pixels, nullptr);
}

Bytes cut(const char* name, size_t keep) {
    Bytes b = read_file(fixture(name));
    b.resize(std::min(b.size(), keep));
    return b;
}

Bytes flipped(const char* name, size_t at) {
    Bytes b = read_file(fixture(name));
    b[at] ^= 0x5A;
    return b;
}

// Pictures that are damaged, hostile or in a format the engine does not
// read: refused with null, nothing left allocated.
TEST(Image, DamagedAndUnreadPicturesAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"overrun_pnm16.pgm", read_file(fixture("overrun_pnm16.pgm"))},
        {"overrun_dht.jpg", read_file(fixture("overrun_dht.jpg"))},
        {"plain_pgm.pgm", [] {
             Bytes b = {'P', '5', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 7, 9};
             return b;
         }()},
        {"png_cut_in_header", cut("quadrants_rgba.png", 20)},
        {"png_cut_in_data", cut("quadrants_rgba.png", 120)},
        {"png_bad_header_crc", flipped("quadrants_rgba.png", 29)},
        {"jpeg_cut_in_header", cut("quadrants.jpg", 40)},
        {"jpeg_only_markers", Bytes{0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0}},
        {"gif_cut", cut("quadrants.gif", 30)},
        {"bmp_cut_in_header", cut("quadrants.bmp", 20)},
    };
    for (const Case& c : cases) {
        std::string path = std::string("image_refused_") + c.name;
        write_file(path, c.bytes);
        MemStats before, after;
        mem_stats(&before);
        Loaded l = load(path);
        mem_stats(&after);
        EXPECT_EQ(l.pixels, nullptr) << c.name;
        EXPECT_EQ(after.bytes_allocated, before.bytes_allocated) << c.name;
    }
}

TEST(Image, MemoryAndFileReadsAgree) {
    for (const char* name : {"quadrants_rgba.png", "quadrants.jpg", "quadrants.gif"}) {
        Bytes file = read_file(fixture(name));
        Loaded from_file = load(fixture(name));
        uint32_t w = 0, h = 0, format = 0;
        std::unique_ptr<uint8_t, void (*)(void*)> px(
            static_cast<uint8_t*>(image_load_memory(file.data(), file.size(), &w, &h, &format)), mem_free);
        ASSERT_NE(px, nullptr) << name;
        EXPECT_EQ(w, from_file.width);
        EXPECT_EQ(format, 3u);
        EXPECT_EQ(as_bytes(px.get(), size_t(w) * h * 4), as_bytes(from_file.pixels.get(), size_t(w) * h * 4));
    }
    EXPECT_EQ(image_load_memory("DI", 2, nullptr, nullptr, nullptr), nullptr);
}

// Colours darker than a PSD's white matte allows (no real file has them)
// still load, with their alpha, and nothing converts out of range.
TEST(Image, PsdDarkerThanItsMatteLoads) {
    for (const char* name : {"dark_matte.psd", "dark_matte16.psd"}) {
        Loaded l = load(fixture(name));
        ASSERT_NE(l.pixels, nullptr) << name;
        EXPECT_EQ(l.width, 2u);
        const uint8_t* px = l.pixels.get();
        EXPECT_EQ(px[3], 128) << name;
        EXPECT_EQ(px[7], 255) << name;
        EXPECT_EQ(px[4], 200) << name;
    }
}

TEST(ImageDeathTest, MissingAndShortFilesAreFatal) {
    EXPECT_EXIT(load("image_no_such_file.png"), testing::ExitedWithCode(1),
                "Unable to open file image_no_such_file.png");
    write_file("image_short.gif", Bytes{'G', 'I', 'F', '8'});
    EXPECT_EXIT(load("image_short.gif"), testing::ExitedWithCode(1), "File reading error. Unexpected EOF\\?");
    write_file("image_short.dig", Bytes{'D', 'I', 4, 0, 4, 0, 3});
    EXPECT_EXIT(load("image_short.dig"), testing::ExitedWithCode(1), "File reading error. Unexpected EOF\\?");
}

TEST(ImageDeathTest, FilesStartingWithDIAreAlwaysDig) {
    // A valid PNG body behind "DI" is not handed to stb_image.
    Bytes png = read_file(fixture("quadrants_rgba.png"));
    png[0] = 'D';
    png[1] = 'I';
    write_file("image_di_prefix.png", png);
    EXPECT_EXIT(load("image_di_prefix.png"), testing::ExitedWithCode(1), "Unknown dig pixel format");
}

TEST(ImageDeathTest, UnknownDigFormatIsFatal) {
    for (uint8_t code : {0, 7, 8, 0x87, 64}) {
        std::string path = "image_unknown_" + std::to_string(code) + ".dig";
        write_file(path, dig(1, 1, code, 0, Bytes(4)));
        EXPECT_EXIT(load(path), testing::ExitedWithCode(1), "Unknown dig pixel format") << int(code);
    }
}

// ---- dig round trips ----

using Writer = void (*)(const char*, uint32_t, uint32_t, uint8_t, const void*);

struct WriterCase {
    const char* name;
    Writer write;
};

const WriterCase WRITERS[] = {
    {"quick", image_write_dig_quick}, {"lz4", image_write_dig}, {"zlib", image_write_dig_hc}};

TEST(Image, EveryWriterRoundTripsEveryFormat) {
    const uint8_t formats[] = {1, 2, 3, 4, 5, 6, 16, 32, 0x83, 0x82, 0x90};
    for (const WriterCase& writer : WRITERS) {
        for (uint8_t format : formats) {
            SCOPED_TRACE(std::string(writer.name) + " format " + std::to_string(format));
            const uint32_t w = 256, h = 64;
            size_t size = size_t(w) * h * image_format_bpp(format) / 8;
            Bytes pixels = pattern(size);
            std::string path = std::string("image_rt_") + writer.name + "_" + std::to_string(format) + ".dig";
            writer.write(path.c_str(), w, h, format, pixels.data());

            Bytes file = read_file(path);
            ASSERT_GE(file.size(), 8u);
            EXPECT_EQ(file[6], format);
            uint8_t flags = file[7];
            if (writer.write == image_write_dig_quick)
                EXPECT_EQ(flags, 0x00);
            else if (writer.write == image_write_dig)
                EXPECT_EQ(flags, 0x01);
            else if ((format & 0x7F) == 2)
                EXPECT_TRUE(flags == 0x04 || flags == 0x0C) << int(flags);
            else
                EXPECT_EQ(flags, 0x04);

            Loaded l = load(path);
            ASSERT_NE(l.pixels, nullptr);
            EXPECT_EQ(l.width, w);
            EXPECT_EQ(l.height, h);
            EXPECT_EQ(l.format, format);
            EXPECT_EQ(as_bytes(l.pixels.get(), size), pixels);
        }
    }
}

TEST(Image, IncompressibleImagesAreWrittenRaw) {
    // Noise does not shrink: the LZ4 and zlib writers fall back to flags 00h
    // and the pixels still read back.
    for (const WriterCase& writer : WRITERS) {
        for (uint8_t format : {2, 3}) {
            SCOPED_TRACE(std::string(writer.name) + " format " + std::to_string(format));
            const uint32_t w = 64, h = 64;
            size_t size = size_t(w) * h * image_format_bpp(format) / 8;
            Bytes pixels = noise(size, 7);
            std::string path = std::string("image_noise_") + writer.name + std::to_string(format) + ".dig";
            writer.write(path.c_str(), w, h, format, pixels.data());
            Bytes file = read_file(path);
            EXPECT_EQ(file[7], 0x00);
            EXPECT_EQ(file.size(), 8 + size);
            Loaded l = load(path);
            ASSERT_NE(l.pixels, nullptr);
            EXPECT_EQ(as_bytes(l.pixels.get(), size), pixels);
        }
    }
}

TEST(Image, Lz4IsUsedOnlyWhenItSavesMoreThan1024Bytes) {
    // A 2048-byte picture whose LZ4 block is 1024 bytes stays raw; at 1023
    // bytes it is stored compressed. The pictures are random bytes followed by
    // zeros, with the random part sized to hit each length.
    const uint32_t w = 32, h = 16;  // RGBA: 2048 bytes
    auto packed_len = [](const Bytes& data) {
        std::vector<char> out(static_cast<size_t>(LZ4_compressBound(2048)));
        return LZ4_compress_HC(reinterpret_cast<const char*>(data.data()), out.data(), 2048,
                               static_cast<int>(out.size()), LZ4HC_CLEVEL_DEFAULT);
    };
    for (int target : {1023, 1024}) {
        Bytes picture;
        for (uint32_t seed = 1; seed < 50 && picture.empty(); ++seed) {
            Bytes random = noise(2048, seed);
            for (size_t k = 900; k < 1100; ++k) {
                Bytes candidate(2048, 0);
                std::copy(random.begin(), random.begin() + static_cast<long>(k), candidate.begin());
                if (packed_len(candidate) == target) {
                    picture = candidate;
                    break;
                }
            }
        }
        ASSERT_FALSE(picture.empty()) << "no picture packs to " << target << " bytes";
        std::string path = "image_lz4_threshold_" + std::to_string(target) + ".dig";
        image_write_dig(path.c_str(), w, h, 3, picture.data());
        Bytes file = read_file(path);
        if (target == 1023) {
            EXPECT_EQ(file[7], 0x01);
            EXPECT_EQ(file.size(), 8u + 1023u);
        } else {
            EXPECT_EQ(file[7], 0x00);
            EXPECT_EQ(file.size(), 8u + 2048u);
        }
        Loaded l = load(path);
        ASSERT_NE(l.pixels, nullptr);
        EXPECT_EQ(as_bytes(l.pixels.get(), 2048), picture);
    }
}

TEST(Image, SingleColourRgb565IsPalettisedWithZeroTokens) {
    const uint32_t w = 64, h = 64;
    std::vector<uint16_t> px(w * h, 0x1234);
    image_write_dig_hc("image_single_colour.dig", w, h, 2, px.data());
    Bytes file = read_file("image_single_colour.dig");
    ASSERT_EQ(file[7], 0x0C);
    uint32_t length = file[8] | (file[9] << 8) | (file[10] << 16) | (uint32_t(file[11]) << 24);
    EXPECT_EQ(length, 510u + w * h);
    Bytes stream = zlib_inflate(file.data() + 12, file.size() - 12, length);
    ASSERT_EQ(stream.size(), length);
    EXPECT_EQ(stream[0] | (stream[1] << 8), 0x1234);
    EXPECT_EQ(Bytes(stream.begin() + 510, stream.end()), Bytes(w * h, 0));

    Loaded l = load("image_single_colour.dig");
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(as_bytes(l.pixels.get(), px.size() * 2), u16_bytes(px));
}

TEST(Image, RarerColoursBeyond255AreWrittenLiterally) {
    // 300 colours: one fills most of the picture, 254 appear at least twice
    // and 45 only once. The 45 become literal tokens (255 and the colour);
    // the skew makes the palettised stream the smaller one.
    std::vector<uint16_t> px;
    for (uint16_t c = 1; c < 255; ++c)
        px.insert(px.end(), c < 32 ? 32 : 2, static_cast<uint16_t>(c * 211 + 7));
    for (uint16_t c = 0; c < 45; ++c)
        px.push_back(static_cast<uint16_t>(0xF000 + c * 3));
    px.resize(64 * 64, 7);
    std::shuffle(px.begin(), px.end(), std::mt19937(3));
    image_write_dig_hc("image_many_colours.dig", 64, 64, 2, px.data());

    Bytes file = read_file("image_many_colours.dig");
    ASSERT_EQ(file[7], 0x0C);
    uint32_t length = file[8] | (file[9] << 8) | (file[10] << 16) | (uint32_t(file[11]) << 24);
    EXPECT_EQ(length, 510u + 4096u + 2u * 45u);
    Loaded l = load("image_many_colours.dig");
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(as_bytes(l.pixels.get(), px.size() * 2), u16_bytes(px));
}

TEST(Image, PalettisedStreamThatDoesNotShrinkIsNotUsed) {
    // 255 evenly used colours in random order: the tokens do not compress,
    // so the plain zlib stream is kept.
    std::vector<uint16_t> px;
    for (uint16_t c = 0; c < 255; ++c)
        px.insert(px.end(), 16, static_cast<uint16_t>(c * 211 + 7));
    px.resize(64 * 64, 7);
    std::shuffle(px.begin(), px.end(), std::mt19937(5));
    image_write_dig_hc("image_even_colours.dig", 64, 64, 2, px.data());
    Bytes file = read_file("image_even_colours.dig");
    EXPECT_EQ(file[7], 0x04);
    Loaded l = load("image_even_colours.dig");
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(as_bytes(l.pixels.get(), px.size() * 2), u16_bytes(px));
}

// ---- RGB565 deltas (no writer produces them) ----

TEST(Image, DeltasWrapPerChannel) {
    struct Case {
        uint8_t format;
        std::vector<uint16_t> stored, decoded;
    };
    const Case cases[] = {
        {2, {0xFFFF, 0x0821}, {0xFFFF, 0x0000}},
        {2, {0xABCD}, {0xABCD}},  // one pixel stands as stored
        {4, {0x0000, 0x0841, 0x0841, 0xF800}, {0x0000, 0x0841, 0x1082, 0x0882}},
        {6, {0x001F, 0x0001, 0x07E0, 0x0020}, {0x001F, 0x0000, 0x07E0, 0x0000}},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string path = "image_delta_" + std::to_string(i++) + ".dig";
        write_file(path, dig(static_cast<uint32_t>(c.stored.size()), 1, c.format, 0x02, u16_bytes(c.stored)));
        Loaded l = load(path);
        ASSERT_NE(l.pixels, nullptr) << path;
        EXPECT_EQ(as_bytes(l.pixels.get(), c.decoded.size() * 2), u16_bytes(c.decoded)) << path;
    }
}

TEST(Image, DeltasApplyAfterPalettisingAndLz4WinsOverZlib) {
    // Palettised zlib stream of [0x0821 x 3] after a white first pixel.
    Bytes stream = palettised_stream({0xFFFF, 0x0821}, Bytes{0, 1, 1, 1});
    Bytes file = zlib_palettised_file(4, 1, 2, stream, static_cast<uint32_t>(stream.size()));
    file[7] |= 0x02;
    write_file("image_delta_palettised.dig", file);
    Loaded l = load("image_delta_palettised.dig");
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(as_bytes(l.pixels.get(), 8), u16_bytes({0xFFFF, 0x0000, 0x0821, 0x1042}));

    // Bits 0 and 2 together: the payload is an LZ4 block.
    Bytes pixels = pattern(64);
    write_file("image_lz4_and_zlib.dig", dig(4, 4, 3, 0x05, lz4_block(pixels)));
    Loaded both = load("image_lz4_and_zlib.dig");
    ASSERT_NE(both.pixels, nullptr);
    EXPECT_EQ(as_bytes(both.pixels.get(), 64), pixels);

    // A palettised stream stored without compression is read as well.
    Bytes raw_stream = palettised_stream({0x1111, 0x2222}, Bytes{1, 0, 255, 0x33, 0x44, 1});
    write_file("image_raw_palettised.dig", dig(2, 2, 2, 0x08, raw_stream));
    Loaded raw = load("image_raw_palettised.dig");
    ASSERT_NE(raw.pixels, nullptr);
    EXPECT_EQ(as_bytes(raw.pixels.get(), 8), u16_bytes({0x2222, 0x1111, 0x4433, 0x2222}));
}

// ---- Hostile and damaged dig files ----

struct Hostile {
    const char* name;
    std::function<Bytes()> make;
};

Bytes rgba4x4() { return pattern(64); }

Bytes lz4_payload_of(size_t n) { return lz4_block(pattern(n)); }

const Hostile HOSTILE[] = {
    {"size_wraps_at_32_bits", [] { return dig(32768, 32768, 3, 0x00, Bytes{}); }},
    {"side_above_the_bound", [] { return dig(16385, 1, 3, 0x00, pattern(16385 * 4)); }},
    {"tall_side_above_the_bound", [] { return dig(1, 65535, 2, 0x00, pattern(65535 * 2)); }},
    {"header_only", [] { return dig(4, 4, 3, 0x00, Bytes{}); }},
    {"raw_one_byte_short", [] { return dig(4, 4, 3, 0x00, pattern(63)); }},
    {"raw_one_byte_long", [] { return dig(4, 4, 3, 0x00, pattern(65)); }},
    {"lz4_truncated",
     [] {
         Bytes b = lz4_payload_of(64);
         b.pop_back();
         return dig(4, 4, 3, 0x01, b);
     }},
    {"lz4_decodes_short", [] { return dig(4, 4, 3, 0x01, lz4_payload_of(60)); }},
    {"lz4_decodes_long", [] { return dig(4, 4, 3, 0x01, lz4_payload_of(68)); }},
    {"lz4_trailing_byte",
     [] {
         Bytes b = lz4_payload_of(64);
         b.push_back(0);
         return dig(4, 4, 3, 0x01, b);
     }},
    {"lz4_garbage", [] { return dig(4, 4, 3, 0x01, noise(40, 11)); }},
    {"lz4_empty", [] { return dig(4, 4, 3, 0x01, Bytes{}); }},
    {"lz4_huge_claim", [] { return dig(16384, 16384, 3, 0x01, lz4_payload_of(64)); }},
    {"zlib_decodes_short", [] { return dig(4, 4, 3, 0x04, zlib_stream(pattern(60))); }},
    {"zlib_decodes_long", [] { return dig(4, 4, 3, 0x04, zlib_stream(pattern(68))); }},
    {"zlib_huge_claim", [] { return dig(16384, 16384, 3, 0x04, zlib_stream(pattern(64))); }},
    {"zlib_bad_header",
     [] {
         Bytes b = zlib_stream(pattern(64));
         b[0] ^= 0xFF;
         return dig(4, 4, 3, 0x04, b);
     }},
    {"zlib_truncated",
     [] {
         Bytes b = zlib_stream(noise(64, 5));
         b.resize(b.size() / 2);
         return dig(4, 4, 3, 0x04, b);
     }},
    {"zlib_bad_checksum",
     [] {
         Bytes b = zlib_stream(pattern(64));
         b.back() ^= 0x01;
         return dig(4, 4, 3, 0x04, b);
     }},
    {"palettised_length_missing", [] { return dig(4, 4, 2, 0x0C, Bytes{1, 2, 3}); }},
    {"palettised_length_below_palette",
     [] { return zlib_palettised_file(4, 4, 2, Bytes(509, 0), 509); }},
    {"palettised_length_above_bound",
     [] {
         Bytes stream = palettised_stream({}, Bytes(3 * 16 + 1, 255));
         return zlib_palettised_file(4, 4, 2, stream, static_cast<uint32_t>(stream.size()));
     }},
    {"palettised_length_differs_from_stream",
     [] {
         Bytes stream = palettised_stream({0x1234}, Bytes(16, 0));
         return zlib_palettised_file(4, 4, 2, stream, static_cast<uint32_t>(stream.size() + 1));
     }},
    {"palettised_literal_cut_short",
     [] {
         Bytes tokens(15, 0);
         tokens.push_back(255);
         tokens.push_back(0x12);
         Bytes stream = palettised_stream({0x1234}, tokens);
         return zlib_palettised_file(4, 4, 2, stream, static_cast<uint32_t>(stream.size()));
     }},
    {"palettised_too_few_tokens",
     [] {
         Bytes stream = palettised_stream({0x1234}, Bytes(15, 0));
         return zlib_palettised_file(4, 4, 2, stream, static_cast<uint32_t>(stream.size()));
     }},
    {"palettised_too_many_tokens",
     [] {
         Bytes stream = palettised_stream({0x1234}, Bytes(17, 0));
         return zlib_palettised_file(4, 4, 2, stream, static_cast<uint32_t>(stream.size()));
     }},
    {"palettised_extra_tokens_after_literals",
     [] {
         Bytes tokens;
         for (int i = 0; i < 15; ++i)
             tokens.insert(tokens.end(), {255, 0xAA, 0xBB});
         tokens.insert(tokens.end(), {0, 0});
         Bytes stream = palettised_stream({}, tokens);
         return zlib_palettised_file(4, 4, 2, stream, static_cast<uint32_t>(stream.size()));
     }},
    {"palettised_on_rgba",
     [] {
         Bytes stream = palettised_stream({0x1234}, Bytes(16, 0));
         return zlib_palettised_file(4, 4, 3, stream, static_cast<uint32_t>(stream.size()));
     }},
    {"palettised_raw_too_few_tokens",
     [] { return dig(4, 4, 2, 0x08, palettised_stream({0x1234}, Bytes(15, 0))); }},
    {"palettised_raw_shorter_than_palette", [] { return dig(4, 4, 2, 0x08, Bytes(100, 0)); }},
    {"delta_on_24_bit", [] { return dig(4, 4, 1, 0x02, pattern(48)); }},
    {"delta_on_32_bit", [] { return dig(4, 4, 3, 0x02, rgba4x4()); }},
    {"delta_on_2_bit", [] { return dig(16, 16, 16, 0x02, pattern(64)); }},
    {"delta_on_4_bit", [] { return dig(16, 16, 32, 0x02, pattern(128)); }},
};

TEST(Image, DamagedDigFilesAreRejectedWithoutLeaks) {
    for (const Hostile& h : HOSTILE) {
        std::string path = std::string("image_hostile_") + h.name + ".dig";
        write_file(path, h.make());
        MemStats before, after;
        mem_stats(&before);
        Loaded l = load(path);
        mem_stats(&after);
        EXPECT_EQ(l.pixels, nullptr) << h.name;
        EXPECT_EQ(after.bytes_allocated, before.bytes_allocated) << h.name;
    }
}

// ---- TGA and PNG ----

TEST(Image, TgaHeaderAndBgraRowsInMemoryOrder) {
    const uint8_t px[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    image_write_tga("image_2x2.tga", 2, 2, px);
    Bytes file = read_file("image_2x2.tga");
    Bytes header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8};
    ASSERT_EQ(file.size(), 18u + 16u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), header);
    EXPECT_EQ(Bytes(file.begin() + 18, file.end()),
              (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}));

    // Origin at the bottom left: the first row in memory is the bottom row.
    Loaded l = load("image_2x2.tga");
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(as_bytes(l.pixels.get(), 16), (Bytes{9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Image, PngRoundTripsAllFourChannels) {
    const uint32_t w = 37, h = 23;  // rows that are not a multiple of anything
    Bytes pixels = noise(size_t(w) * h * 4, 9);
    for (size_t i = 0; i < pixels.size() / 2; ++i)
        pixels[i] = static_cast<uint8_t>(i / 40);  // half smooth, half noise
    image_write_png("image_roundtrip.png", w, h, pixels.data());
    Bytes file = read_file("image_roundtrip.png");
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    Loaded l = load("image_roundtrip.png");
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.width, w);
    EXPECT_EQ(l.height, h);
    EXPECT_EQ(l.format, 3u);
    EXPECT_EQ(as_bytes(l.pixels.get(), pixels.size()), pixels);
}

TEST(ImageDeathTest, WritersRefuseImagesAboveTheBound) {
    uint8_t px[4] = {};
    EXPECT_EXIT(image_write_dig_quick("image_too_wide.dig", 16385, 1, 3, px), testing::ExitedWithCode(1),
                "image_too_wide.dig: Image dimensions too large");
    EXPECT_EXIT(image_write_tga("image_too_tall.tga", 1, 70000, px), testing::ExitedWithCode(1),
                "image_too_tall.tga: Image dimensions too large");
}

}  // namespace

namespace {

// Every writer builds the new file beside the old one and renames it over:
// a symlink at the path is replaced, never written through, and no
// temporary file is left behind.
TEST(Image, WritersReplaceTheFileInsteadOfWritingThroughIt) {
    const uint8_t px[16 * 16 * 4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        std::function<void(const char*)> write;
    };
    const Case cases[] = {
        {"dig_quick", [&](const char* p) { image_write_dig_quick(p, 16, 16, 3, px); }},
        {"dig", [&](const char* p) { image_write_dig(p, 16, 16, 3, px); }},
        {"dig_hc", [&](const char* p) { image_write_dig_hc(p, 16, 16, 3, px); }},
        {"tga", [&](const char* p) { image_write_tga(p, 16, 16, px); }},
        {"png", [&](const char* p) { image_write_png(p, 16, 16, px); }},
    };
    for (const Case& c : cases) {
        std::string target = std::string("image_replace_target_") + c.name;
        std::string link = std::string("image_replace_link_") + c.name;
        write_file(target, Bytes{'k', 'e', 'e', 'p'});
        remove(link.c_str());
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        c.write(link.c_str());
        EXPECT_EQ(read_file(target), (Bytes{'k', 'e', 'e', 'p'})) << c.name;
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        Loaded l = load(link);
        ASSERT_NE(l.pixels, nullptr) << c.name;
        EXPECT_EQ(l.width, 16u);
    }
    DIR* dir = opendir(".");
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.rfind("image_replace_", 0) == 0) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
    }
    closedir(dir);
}

}  // namespace
