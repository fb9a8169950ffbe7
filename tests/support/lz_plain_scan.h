// The LZ compressor as the stream format describes its search: a plain scan
// of every window position for each item. The engine's indexed compressor
// must produce exactly these bytes; tests and the benchmark compare them.
#ifndef TREVAN_TESTS_LZ_PLAIN_SCAN_H
#define TREVAN_TESTS_LZ_PLAIN_SCAN_H

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> lz_compress_plain_scan(const uint8_t* data, uint32_t n) {
    std::vector<uint8_t> out = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    if (n == 0)
        return out;
    size_t flags_at = out.size();
    out.push_back(0);
    uint32_t item = 0, p = 0;
    while (p < n) {
        if (item == 8) {
            flags_at = out.size();
            out.push_back(0);
            item = 0;
        }
        uint32_t w = p <= 2048 ? 0 : p - 2048;
        uint32_t best_len = 0, best_k = 0;
        for (uint32_t k = 0; w + k < p && k <= 2047; ++k) {
            if (data[w + k] != data[p])
                continue;
            uint32_t len = 1;
            while (len < 34 && p + len < n && data[w + k + len] == data[p + len])
                ++len;
            if (len > best_len) {
                best_len = len;
                best_k = k;
            }
        }
        if (best_len < 3) {
            out.push_back(data[p]);
            p += 1;
        } else {
            uint32_t m = (best_len - 3) << 11 | best_k;
            out.push_back(uint8_t(m));
            out.push_back(uint8_t(m >> 8));
            out[flags_at] = uint8_t(out[flags_at] | 1u << item);
            p += best_len;
        }
        ++item;
    }
    return out;
}

#endif
