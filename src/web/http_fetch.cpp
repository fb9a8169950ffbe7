#define MEM_FILE "src\\web\\http_fetch"

// The HTTP client of the browser build: each request is one fetch of the
// page (Emscripten's fetch API), so the browser's rules apply to it (CORS,
// its own certificates, redirects and connection limits). The browser answers
// between frames; the callback then runs during the next
// async_process_schedule, as in the desktop build.

#include <emscripten/fetch.h>

#include <cstring>

#include "datastruct.h"
#include "http.h"
#include "memory.h"
#include "utils.h"

namespace {


struct HttpRequest {
    ListNode link;
    emscripten_fetch_t* fetch;  // set while the browser works on it
    char method[8];
    char* url;
    char* body;
    size_t body_size;
    char* content_type;
    bool get_header;
    HttpCallbackEx cb;
    HttpCallback plain_cb;  // for requests made through the plain forms (cb is then null)
    void* user;
    bool cancelled;
    int32_t code;
    HttpBuffer data;
    HttpBuffer header;
};

bool http_initialized;
List live_requests;
HttpSettings http_settings = {10000, 1, 30, 120000, size_t(64) << 20, nullptr};

void _free_request(HttpRequest* r) {
    list_remove(&r->link);
    mem_free(r->url);
    mem_free(r->body);
    mem_free(r->content_type);
    mem_free(r->data.data);
    mem_free(r->header.data);
    mem_free(r);
}

void _invoke_callback(void* arg) {
    HttpRequest* r = static_cast<HttpRequest*>(arg);
    const HttpBuffer* headers = r->get_header ? &r->header : nullptr;
    if (!r->cancelled)
        _http_answer(r->code, &r->data, headers, r->cb, r->plain_cb, r->user);
    _free_request(r);
}

// A response the browser could not deliver (network error, CORS refusal,
// time-out) has status 0.
void _fetch_done(emscripten_fetch_t* fetch) {
    HttpRequest* r = static_cast<HttpRequest*>(fetch->userData);
    r->code = fetch->status ? int32_t(fetch->status) : -1;
    if (r->code >= 0 && fetch->numBytes &&
        _http_buffer_write(const_cast<char*>(fetch->data), 1, size_t(fetch->numBytes), &r->data) == 0)
        r->code = -1;
    if (r->code >= 0 && r->get_header) {
        size_t n = emscripten_fetch_get_response_headers_length(fetch);
        if (n) {
            char* text = static_cast<char*>(MEM_ALLOC(n + 1));
            emscripten_fetch_get_response_headers(fetch, text, n + 1);
            if (_http_buffer_write(text, 1, n, &r->header) == 0)
                r->code = -1;
            mem_free(text);
        }
    }
    if (r->code < 0)
        LOG_WARNING("http %s request did not complete", r->method);
    r->fetch = nullptr;
    emscripten_fetch_close(fetch);
    async_schedule(_invoke_callback, 0, r);
}

// The I/O task: hands the request to the browser.
void _start_fetch(void* arg) {
    HttpRequest* r = static_cast<HttpRequest*>(arg);
    // A content type is one header line: it may not start others.
    if (r->content_type && strpbrk(r->content_type, "\r\n")) {
        r->code = -1;
        async_schedule(_invoke_callback, 0, r);
        return;
    }
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    snprintf(attr.requestMethod, sizeof(attr.requestMethod), "%s", r->method);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.onsuccess = _fetch_done;
    attr.onerror = _fetch_done;
    attr.userData = r;
    // The browser has one time limit for the whole request.
    attr.timeoutMSecs = http_settings.transfer_timeout_ms
                            ? http_settings.transfer_timeout_ms
                            : http_settings.connect_timeout_ms + 1000u * http_settings.low_speed_time_s;
    const char* headers[] = {"Content-Type", r->content_type, nullptr};
    if (r->content_type)
        attr.requestHeaders = headers;
    if (r->body) {
        attr.requestData = r->body;
        attr.requestDataSize = r->body_size;
    }
    // The browser copies the body and the header lines before this returns.
    r->fetch = emscripten_fetch(&attr, r->url);
}

TaskId _http_start(const char* method, const char* url, bool get_header, const void* body, size_t body_size,
                   const char* content_type, HttpCallbackEx cb, void* user, HttpCallback plain_cb = nullptr) {
    _http_check_init();
    HttpRequest* r = static_cast<HttpRequest*>(MEM_CALLOC(1, sizeof(HttpRequest)));
    snprintf(r->method, sizeof(r->method), "%s", method);
    r->url = strclone(url);
    r->body = _http_copy_body(body, body_size);
    r->body_size = body ? body_size : 0;
    r->content_type = content_type ? strclone(content_type) : nullptr;
    r->get_header = get_header;
    r->cb = cb;
    r->plain_cb = plain_cb;
    r->user = user;
    _http_response_buffers(&r->data, &r->header, http_settings.max_response_bytes, plain_cb != nullptr);
    list_push_back(&live_requests, &r->link);
    return async_run_io(_start_fetch, r);
}

}  // namespace

extern "C" void http_get_settings(HttpSettings* out) { *out = http_settings; }

// The browser keeps its own certificates: ca_file is not used here.
extern "C" void http_set_settings(const HttpSettings* settings) {
    http_settings = *settings;
    http_settings.ca_file = nullptr;
}

extern "C" TaskId http_get_ex(const char* url, bool get_header, HttpCallbackEx cb, void* user) {
    return _http_start("GET", url, get_header, nullptr, 0, nullptr, cb, user);
}

extern "C" TaskId http_post_ex(const char* url, bool get_header, const char* body, size_t body_size,
                               const char* content_type, HttpCallbackEx cb, void* user) {
    return _http_start("POST", url, get_header, body ? body : "", body_size, content_type, cb, user);
}

extern "C" TaskId http_put_ex(const char* url, const void* body, size_t body_size, bool get_header,
                              HttpCallbackEx cb, void* user) {
    return _http_start("PUT", url, get_header, body ? body : "", body_size, nullptr, cb, user);
}

extern "C" TaskId http_delete_ex(const char* url, bool get_header, HttpCallbackEx cb, void* user) {
    return _http_start("DELETE", url, get_header, nullptr, 0, nullptr, cb, user);
}

extern "C" TaskId http_get(const char* url, bool get_header, HttpCallback cb) {
    return _http_start("GET", url, get_header, nullptr, 0, nullptr, nullptr, nullptr, cb);
}

extern "C" TaskId http_post(const char* url, bool get_header, const char* body, const char* content_type,
                            HttpCallback cb) {
    return _http_start("POST", url, get_header, body ? body : "", body ? strlen(body) : 0, content_type, nullptr,
                       nullptr, cb);
}

extern "C" TaskId http_put(const char* url, const void* body, uint32_t body_size, bool get_header,
                           HttpCallback cb) {
    return _http_start("PUT", url, get_header, body ? body : "", body_size, nullptr, nullptr, nullptr, cb);
}

extern "C" TaskId http_delete(const char* url, bool get_header, HttpCallback cb) {
    return _http_start("DELETE", url, get_header, nullptr, 0, nullptr, nullptr, nullptr, cb);
}

extern "C" void http_cancel(HttpCallbackEx cb) {
    if (!http_initialized)
        return;
    for (ListNode* n = live_requests.next; n != &live_requests; n = n->next) {
        HttpRequest* r = list_entry(n, HttpRequest, link);
        if (r->cb == cb)
            r->cancelled = true;
    }
}

extern "C" void _http_check_init(void) {
    if (http_initialized)
        return;
    list_init(&live_requests);
    http_initialized = true;
}

extern "C" void _http_check_close(void) {
    if (!http_initialized)
        return;
    async_process_schedule();
    // Requests the browser has not answered yet are given up.
    while (live_requests.next != &live_requests) {
        HttpRequest* r = list_entry(live_requests.next, HttpRequest, link);
        if (r->fetch)
            emscripten_fetch_close(r->fetch);
        _free_request(r);
    }
    http_initialized = false;
    LOG_INFO("http closed");
}
