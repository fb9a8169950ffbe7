// LZ streams: arbitrary bytes decoded with the length the stream promises (or
// one it does not), and the compressor's round trip: compress, then
// decompress, gives the input back, as the stream a plain scan of the window
// writes. The first byte's bit 0 makes the decode expect a length other than
// the promised one; the rest is the stream, and the data.
// (Inputs past the compressor's ring of links, tens of KiB, cost tens of
// milliseconds each here; the unit test round-trips those.)
#include <cstring>
#include <vector>

#include "../tests/support/lz_plain_scan.h"
#include "fuzz_support.h"
#include "lz.h"

namespace {

// Inputs this long are also compared with the plain scan, which costs a
// whole window per position.
constexpr uint32_t PLAIN_SCAN_LIMIT = 3000;

void round_trip(const uint8_t* data, uint32_t n, bool compare_plain_scan) {
    uint32_t stream_len = 0;
    uint8_t* stream = lz_compress(data, n, &stream_len);
    if (stream_len > 4 + n + (n + 7) / 8)
        abort();
    if (compare_plain_scan) {
        std::vector<uint8_t> plain = lz_compress_plain_scan(data, n);
        if (plain.size() != stream_len || memcmp(plain.data(), stream, stream_len) != 0)
            abort();
    }
    uint32_t out_len = 0;
    uint8_t* out = lz_decompress_ex(stream, stream_len, n, &out_len);
    if (!out || out_len != n || memcmp(out, data, n) != 0)
        abort();
    mem_free(out);
    // The same stream against another length, or missing its last byte.
    if (lz_decompress_ex(stream, stream_len, n + 1, &out_len))
        abort();
    if (n && lz_decompress_ex(stream, stream_len - 1, n, &out_len))
        abort();
    mem_free(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const uint8_t* body = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);
    uint32_t before = fuzz::bytes_in_use();

    if (n >= 4) {
        uint32_t promised = body[0] | body[1] << 8 | body[2] << 16 | static_cast<uint32_t>(body[3]) << 24;
        uint32_t expected = control & 1 ? promised ^ 1 : promised;
        uint32_t out_len = 0;
        uint8_t* out = lz_decompress_ex(body, n, expected, &out_len);
        if (out) {
            if (expected != promised || out_len != expected)
                abort();
            round_trip(out, out_len, out_len <= PLAIN_SCAN_LIMIT);
            mem_free(out);
        }
    }

    round_trip(body, n, n <= PLAIN_SCAN_LIMIT);

    fuzz::expect_no_growth(before);
    return 0;
}
