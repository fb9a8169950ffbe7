#define MEM_FILE "src\\http_response"

// What both HTTP transports share: a request's body, collecting a response's body and headers
// under their size limit, and handing a finished one to its callback.

#include <cstring>

#include "http.h"
#include "memory.h"

extern "C" size_t _http_buffer_write(char* ptr, size_t size, size_t count, void* buffer) {
    HttpBuffer* b = static_cast<HttpBuffer*>(buffer);
    size_t n;
    if (__builtin_mul_overflow(size, count, &n) || n > b->limit - b->size)
        return 0;  // anything but n aborts the transfer
    if (n == 0)
        return 0;  // libcurl may hand over an empty chunk, before any block is made
    if (n > b->capacity - b->size) {
        size_t capacity = b->capacity ? b->capacity : b->initial;
        while (n > capacity - b->size)
            capacity = capacity > b->limit / 2 ? b->limit : capacity * 2;
        b->data = static_cast<char*>(b->data ? MEM_REALLOC(b->data, capacity) : MEM_ALLOC(capacity));
        b->capacity = capacity;
    }
    memcpy(b->data + b->size, ptr, n);
    b->size += n;
    return n;
}

extern "C" char* _http_copy_body(const void* body, size_t size) {
    if (!body)
        return nullptr;
    char* copy = static_cast<char*>(MEM_ALLOC(size + 1));
    memcpy(copy, body, size);
    copy[size] = '\0';
    return copy;
}

extern "C" void _http_response_buffers(HttpBuffer* body, HttpBuffer* headers, size_t limit, bool plain) {
    if (plain && limit > UINT32_MAX)
        limit = UINT32_MAX;
    *body = HttpBuffer{nullptr, 0, 0, 2048, limit};
    *headers = HttpBuffer{nullptr, 0, 0, 1024, limit};
}

extern "C" void _http_answer(int32_t code, const HttpBuffer* body, const HttpBuffer* headers, HttpCallbackEx cb,
                             HttpCallback plain_cb, void* user) {
    const char* header_data = headers && headers->size ? headers->data : nullptr;
    const char* body_data = body->size ? body->data : "";
    size_t headers_size = header_data ? headers->size : 0;
    if (plain_cb)  // held below 4 GiB by its buffers' limit
        plain_cb(code, body_data, uint32_t(body->size), header_data, uint32_t(headers_size));
    else
        cb(code, body_data, body->size, header_data, headers_size, user);
}
