// Base64: arbitrary text decoded (a text the decoder accepts decodes to the
// same bytes again once encoded), and arbitrary bytes encoded, which must
// give well-formed text that decodes to them.
#include <cstring>

#include "fuzz_support.h"
#include "lz.h"

namespace {

bool is_text_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Encodes n bytes and checks the text's form; the text, released by the caller.
char* encode(const uint8_t* data, uint32_t n, uint32_t* len) {
    char* text = base64_encode(data, n, len);
    uint32_t pad = n % 3 ? 3 - n % 3 : 0;
    if (*len != (n + 2) / 3 * 4 || text[*len] != '\0')
        abort();
    for (uint32_t i = 0; i < *len; ++i)
        if (!(i >= *len - pad ? text[i] == '=' : is_text_char(text[i])))
            abort();
    return text;
}

void expect_decodes_to(const char* text, uint32_t len, const uint8_t* data, uint32_t n) {
    uint32_t out_len = 0;
    uint8_t* out = base64_decode(text, len, &out_len);
    if (!out || out_len != n || memcmp(out, data, n) != 0)
        abort();
    mem_free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const uint32_t n = static_cast<uint32_t>(size);
    uint32_t before = fuzz::bytes_in_use();

    // The input as text: re-encoded, it comes back but for the character
    // before the pad, whose bits beyond the last byte are not checked.
    uint32_t decoded_len = 0;
    uint8_t* decoded = base64_decode(reinterpret_cast<const char*>(data), n, &decoded_len);
    if (decoded) {
        if (n % 4 || decoded_len > n / 4 * 3 || decoded_len + 2 < n / 4 * 3)
            abort();
        uint32_t len = 0;
        char* text = encode(decoded, decoded_len, &len);
        uint32_t pad = 0;
        while (pad < 2 && pad < n && data[n - 1 - pad] == '=')
            ++pad;
        if (len != n)
            abort();
        for (uint32_t i = 0; i < n; ++i)
            if (text[i] != static_cast<char>(data[i]) && !(pad && i == n - pad - 1))
                abort();
        expect_decodes_to(text, len, decoded, decoded_len);
        mem_free(text);
        mem_free(decoded);
    }

    // The input as bytes.
    uint32_t len = 0;
    char* text = encode(data, n, &len);
    expect_decodes_to(text, len, data, n);
    mem_free(text);

    fuzz::expect_no_growth(before);
    return 0;
}
