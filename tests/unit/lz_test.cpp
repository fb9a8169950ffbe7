// The LZ and Base64 codecs: exact streams and texts, round trips that agree
// with a plain scan of the window, and damaged input refused.
#define MEM_FILE "tests\\lz_test"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lz.h"
#include "lz_plain_scan.h"
#include "memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the codec's buffer into a vector and frees it, so tests can compare with == and own
// nothing. Empty input still yields a four byte stream.
Bytes compress(const Bytes& in) {
    uint32_t len = 0;
    uint8_t* out = lz_compress(in.data(), uint32_t(in.size()), &len);
    Bytes r(out, out + len);
    mem_free(out);
    return r;
}

// The decoded bytes, or nullopt-like false when refused.
bool decompress(const Bytes& stream, uint32_t expected, Bytes* out) {
    uint32_t len = 12345;
    uint8_t* d = lz_decompress_ex(stream.data(), uint32_t(stream.size()), expected, &len);
    if (!d)
        return false;
    out->assign(d, d + len);
    mem_free(d);
    return true;
}

Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }

// A generator with fixed constants, so the same seed gives the same bytes on each run. Unsigned
// arithmetic wraps by definition, and the top byte is used because the low bits of such a
// generator repeat soon. The alphabet must not be 0; 3 gives bytes 0 to 2 and many repeats, while
// 256 keeps the full range.
Bytes pseudo_random(size_t n, uint32_t seed, uint32_t alphabet) {
    Bytes r(n);
    for (auto& b : r) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t((seed >> 24) % alphabet);
    }
    return r;
}

// Tile layer bytes: 16-bit values in runs and repeated rows, as maps have.
Bytes tile_layer(uint32_t w, uint32_t h) {
    Bytes r;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Rows with y % 7 == 3 hold runs of five: x 0 to 4 gives 1, 5 to 9 gives 2, 10 to 14
            // gives 3, then 1 again. Other rows are 0 with scattered 9s. Values go out low byte
            // first, so 64 by 40 tiles make 5120 bytes.
            uint16_t v = (y % 7 == 3) ? uint16_t(1 + (x / 5) % 3) : (x * 31 + y * 17) % 23 == 0 ? 9 : 0;
            r.push_back(uint8_t(v));
            r.push_back(uint8_t(v >> 8));
        }
    return r;
}

// A stream is the length in four bytes, low byte first, then a flags byte for up to eight items,
// lowest bit first, where a set bit means a match. In these matches the second byte shifted right
// by 3, plus 3, is the length. For 40 bytes, 0x06 marks a literal and two matches: 0xF8 gives 31 +
// 3 = 34 and 0x10 gives 2 + 3 = 5, so 1 + 34 + 5 = 40.
TEST(Lz, StreamsAreTheDescribedBytes) {
    struct Case {
        Bytes in;
        Bytes stream;
    } cases[] = {
        {{}, {0, 0, 0, 0}},
        {{'a', 'b', 'c'}, {3, 0, 0, 0, 0x00, 'a', 'b', 'c'}},
        {repeat('a', 12), {12, 0, 0, 0, 0x02, 'a', 0x00, 0x40}},
        {repeat('a', 40), {40, 0, 0, 0, 0x06, 'a', 0x00, 0xF8, 0x00, 0x10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compress(c.in), c.stream) << c.in.size() << " bytes";
}

TEST(Lz, RoundTripsMatchThePlainScan) {
    Bytes window_edge = pseudo_random(2048, 7, 256);
    Bytes after_edge = window_edge;
    // Repeats of the window's first bytes just inside and just past its reach.
    after_edge.insert(after_edge.end(), window_edge.begin(), window_edge.begin() + 40);
    Bytes past_edge = pseudo_random(2049, 8, 256);
    past_edge.insert(past_edge.end(), past_edge.begin(), past_edge.begin() + 40);
    Bytes mixed = tile_layer(64, 40);
    Bytes runs = repeat(0, 5000);
    runs.insert(runs.end(), 37, 'x');
    // Lengths sit at limits: 35 is one literal plus a full match of 34, and 36 leaves one byte
    // over.
    const Bytes inputs[] = {
        {},
        {42},
        repeat('a', 35),
        repeat('a', 36),
        runs,
        pseudo_random(3000, 1, 256),  // incompressible
        pseudo_random(6000, 2, 3),    // many short matches
        pseudo_random(2048, 3, 256),
        pseudo_random(2049, 4, 256),
        window_edge,
        after_edge,
        past_edge,
        mixed,
        tile_layer(256, 48),
        tile_layer(512, 160),         // longer than the compressor's ring of links
    };
    for (const Bytes& in : inputs) {
        Bytes stream = compress(in);
        // Equality with the reference stream is stricter than a round trip: a different choice of
        // matches would still decode but fails here.
        EXPECT_EQ(stream, lz_compress_plain_scan(in.data(), uint32_t(in.size()))) << in.size() << " bytes";
        // The worst case is all literals: the header, the bytes and one flags byte per eight. For
        // 3000 bytes that is 4 + 3000 + 375 = 3379.
        EXPECT_LE(stream.size(), 4 + in.size() + (in.size() + 7) / 8);
        Bytes back;
        ASSERT_TRUE(decompress(stream, uint32_t(in.size()), &back)) << in.size() << " bytes";
        EXPECT_EQ(back, in);
    }
    // Runs beyond 35 bytes are split into matches of at most 34.
    EXPECT_EQ(compress(repeat('a', 38)), (Bytes{38, 0, 0, 0, 0x06, 'a', 0x00, 0xF8, 0x00, 0x00}));
}

TEST(Lz, DamagedStreamsAreRefused) {
    Bytes good = compress(repeat('a', 12));  // literal 'a', match of 11 at offset 0
    Bytes two_literals = {2, 0, 0, 0, 0x00, 'a', 'b'};
    struct Case {
        const char* what;
        Bytes stream;
        uint32_t expected;
    } cases[] = {
        {"shorter than its header", {12, 0, 0}, 12},
        {"a length other than expected", good, 13},
        {"a huge promised length", {0xFF, 0xFF, 0xFF, 0xFF, 0}, 100},
        {"more than its bytes can hold", {0xFF, 0xFF, 0xFF, 0xFF, 0}, 0xFFFFFFFFu},
        {"no flags byte", {2, 0, 0, 0}, 2},
        {"literals cut short", Bytes(two_literals.begin(), two_literals.end() - 1), 2},
        {"a match cut short", Bytes(good.begin(), good.end() - 1), 12},
        {"a match from the output position", {4, 0, 0, 0, 0x02, 'a', 0x01, 0x00}, 4},
        {"a match before any output", {3, 0, 0, 0, 0x01, 0x00, 0x00}, 3},
        {"a match past n", {12, 0, 0, 0, 0x02, 'a', 0x00, 0x48}, 12},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_FALSE(decompress(c.stream, c.expected, &out)) << c.what;
    }
}

// The form that takes its length from the stream's header: the same
// output, the same refusals.
TEST(Lz, DecompressingByTheHeaderLength) {
    const Bytes inputs[] = {{}, repeat('a', 12), repeat('a', 40), tile_layer(64, 40)};
    for (const Bytes& in : inputs) {
        Bytes stream = compress(in);
        uint32_t len = 12345;
        uint8_t* d = lz_decompress(stream.data(), uint32_t(stream.size()), &len);
        ASSERT_NE(d, nullptr) << in.size() << " bytes";
        EXPECT_EQ(Bytes(d, d + len), in);
        mem_free(d);
    }
    MemStats before;
    mem_stats(&before);
    const Bytes refused[] = {
        {12, 0, 0},                          // shorter than its header
        {0xFF, 0xFF, 0xFF, 0xFF, 0},         // more than its bytes can hold
        {12, 0, 0, 0, 0x02, 'a', 0x00, 0x48},  // a match past n
        {3, 0, 0, 0, 0x01, 0x00, 0x00},      // a match before any output
    };
    for (const Bytes& stream : refused) {
        uint32_t len = 0;
        EXPECT_EQ(lz_decompress(stream.data(), uint32_t(stream.size()), &len), nullptr) << stream.size();
    }
    MemStats after;
    mem_stats(&after);
    EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
}

// The first character carries the low six bits of the first byte, unlike usual Base64. 'M' is
// 0x4D, whose low six bits are 13, hence N; its top two bits, 1, join the low four bits of 'a', 1
// shifted left by 2, to make 5, hence F.
TEST(Base64, TextsUseTheEngineBitOrder) {
    struct Case {
        Bytes in;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{0x01}, "BA=="},
        {{0x00, 0x00, 0x01}, "AAQA"},
        {{0xFF, 0x00}, "/DA="},
        {{'M', 'a', 'n'}, "NFmb"},
        {{0xFF, 0xFF, 0xFF, 0x10}, "////QA=="},
    };
    for (const Case& c : cases) {
        // Preset so that the empty case shows the encoder storing 0. The terminating zero is
        // written but not counted.
        uint32_t len = 99;
        char* text = base64_encode(c.in.data(), uint32_t(c.in.size()), &len);
        EXPECT_EQ(std::string(text, len), c.text);
        EXPECT_EQ(text[len], '\0');
        mem_free(text);
        uint8_t* back = base64_decode(c.text.data(), uint32_t(c.text.size()), &len);
        // Empty text decodes to a non-null buffer of length 0, so null is left to mean refusal.
        ASSERT_NE(back, nullptr) << c.text;
        EXPECT_EQ(Bytes(back, back + len), c.in) << c.text;
        mem_free(back);
    }
}

TEST(Base64, MalformedTextsAreRefused) {
    // Apart from the first two, these are four bytes long and pass a length check, so they must be
    // refused for their content. The explicit 4 keeps the embedded zero from ending the string
    // early.
    const std::string bad[] = {
        "BA=",        // not a multiple of 4
        "B",          // likewise
        "B===",       // three pads
        "====",       // only pads
        "BA=A",       // a pad inside the text
        "BA\xC3\xA9",  // bytes above 127
        "AB C",       // a space
        std::string("AB\0C", 4),
    };
    for (const std::string& t : bad) {
        uint32_t len = 0;
        EXPECT_EQ(base64_decode(t.data(), uint32_t(t.size()), &len), nullptr) << t;
    }
}

}  // namespace
