// HTTP responses as the engine receives them: the chunks libcurl hands the
// write and header functions (_http_buffer_write), under a size limit, then
// what the request's callback is given (_http_answer). No transfer is made.
//
// The input: two bytes of limit, one of initial capacity and one of flags
// (bit 0: headers asked for; bit 1: the transfer completes), then chunks, each
// a byte of length (bit 7: a header chunk) and its bytes. Header chunks also
// reach the body when headers are asked for, as libcurl delivers them. The
// first chunk refused ends the transfer, which then gives the callback -1.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "http.h"
#include "memory.h"

namespace {

struct Expected {
    int32_t code;
    std::string body;
    bool has_headers;
    std::string headers;
    int calls;
};

void check_answer(int32_t code, const char* body, size_t body_size, const char* headers, size_t headers_size,
                  void* user) {
    Expected* e = static_cast<Expected*>(user);
    ++e->calls;
    if (code != e->code || !body || std::string(body, body_size) != e->body)
        abort();
    if ((headers != nullptr) != e->has_headers || (headers && std::string(headers, headers_size) != e->headers))
        abort();
}

// Appends a chunk as libcurl does (size 1, count n); false when refused.
bool deliver(HttpBuffer* b, std::string* model, const uint8_t* bytes, size_t n) {
    char* chunk = static_cast<char*>(malloc(n ? n : 1));
    memcpy(chunk, bytes, n);
    const size_t accepted = _http_buffer_write(chunk, 1, n, b);
    free(chunk);
    const bool fits = model->size() + n <= b->limit;
    if (fits ? accepted != n : accepted != 0)
        abort();
    if (fits)
        model->append(reinterpret_cast<const char*>(bytes), n);
    if (b->size != model->size() || b->size > b->limit || b->capacity < b->size ||
        (b->size && memcmp(b->data, model->data(), b->size) != 0))
        abort();
    return fits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    if (size < 4)
        return 0;
    const size_t limit = size_t(data[0]) | size_t(data[1]) << 8;
    const size_t initial = size_t(data[2]) + 1;
    const bool get_header = data[3] & 1;
    const bool completes = data[3] & 2;
    uint32_t before = fuzz::bytes_in_use();

    HttpBuffer body{nullptr, 0, 0, initial, limit};
    HttpBuffer header{nullptr, 0, 0, initial, limit};
    std::string body_model, header_model;
    bool refused = false;
    for (size_t at = 4; at < size && !refused;) {
        const bool is_header = data[at] & 0x80;
        const size_t n = std::min<size_t>(data[at] & 0x7F, size - at - 1);
        const uint8_t* bytes = data + at + 1;
        at += 1 + n;
        if (is_header && get_header)
            refused = !deliver(&header, &header_model, bytes, n) || !deliver(&body, &body_model, bytes, n);
        else if (!is_header)
            refused = !deliver(&body, &body_model, bytes, n);
    }

    Expected expected{completes && !refused ? 200 : -1, body_model, get_header && !header_model.empty(),
                      header_model, 0};
    _http_answer(expected.code, &body, get_header ? &header : nullptr, check_answer, nullptr, &expected);
    if (expected.calls != 1)
        abort();
    mem_free(body.data);
    mem_free(header.data);
    fuzz::expect_no_growth(before);
    return 0;
}
