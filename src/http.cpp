#define MEM_FILE "src\\http"

#include "http.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "datastruct.h"
#include "memory.h"
#include "utils.h"

namespace {

enum class Method { GET, POST, PUT, DELETE };

// Indexed by the value of Method, so both lists must keep the same order.
const char* const METHOD_NAMES[] = {"get", "post", "put", "delete"};

constexpr long MAX_REDIRECTS = 5;
// The longest a driving task waits for network activity before it looks
// for new requests again (a new request also wakes it at once).
constexpr int POLL_MS = 200;

/* One request: filled by the caller, performed on the I/O worker, answered
   and freed on the main thread. `link` (in live_requests), `cancelled` and
   `incoming_link` are guarded by http_cs; the rest of the transfer's state
   belongs to the I/O worker from the moment it takes the request in until
   it hands the request over to the main thread. */
struct HttpRequest {
    ListNode link;
    ListNode incoming_link;  // in `incoming`, until the I/O worker takes it
    ListNode io_link;        // in io_waiting or io_running
    uint64_t serial;
    Method method;
    char* url;
    char* body;
    size_t body_size;
    char* content_type;
    bool get_header;
    HttpSettings settings;  // ca_file owned
    HttpCallbackEx cb;
    void* user;
    HttpCallback plain_cb;  // for requests made through the plain forms (cb is then null)
    bool cancelled;
    int32_t code;
    HttpBuffer data;
    HttpBuffer header;
    CURL* easy;
    curl_slist* lines;
};

bool http_initialized;
CriticalSection http_cs = -1;
List live_requests;
List incoming;          // started, not yet taken by the I/O worker (http_cs)
CURLM* shared_multi;    // the I/O worker's multi handle, for waking it (http_cs)
uint64_t next_serial;   // main thread
// Set while the client shuts down: transfers still queued or running end at once.
std::atomic<bool> http_closing;

// The I/O worker's own.
CURLM* io_multi;
List io_waiting;  // taken in, waiting for one of the HTTP_MAX_TRANSFERS places
List io_running;
uint32_t io_running_count;

HttpSettings http_settings = {10000, 1, 30, 120000, size_t(64) << 20, nullptr};

/* ---- Logging ---- */

// The URL without user name, password, query and fragment.
void _url_for_log(const char* url, char* out, size_t size) {
    const char* scheme_end = strstr(url, "://");
    const char* host = scheme_end ? scheme_end + 3 : url;
    size_t authority = strcspn(host, "/?#");
    const char* at = nullptr;
    for (const char* p = host; p < host + authority; ++p)
        if (*p == '@')
            at = p;
    size_t head = size_t(host - url);
    const char* rest = at ? at + 1 : host;
    size_t rest_len = strcspn(rest, "?#");
    snprintf(out, size, "%.*s%.*s", int(head), url, int(rest_len), rest);
}

/* ---- I/O worker ---- */

void _io_http_init(void*) {
    list_init(&io_waiting);
    list_init(&io_running);
    io_running_count = 0;
    io_multi = curl_multi_init();
    if (!io_multi) {
        LOG_WARNING("http could not be initialized, requests will fail");
        return;
    }
    async_enter_cs(http_cs);
    shared_multi = io_multi;
    async_leave_cs(http_cs);
    LOG_INFO("http initialized - %s", curl_version());
}

void _io_http_close(void*) {
    async_enter_cs(http_cs);
    shared_multi = nullptr;
    async_leave_cs(http_cs);
    curl_multi_cleanup(io_multi);
    io_multi = nullptr;
}

// A new easy handle set up for the request; null when it cannot be made or
// the request is refused.
CURL* _io_make_easy(HttpRequest* r) {
    // A content type is one header line: it may not start others.
    if (r->content_type && strpbrk(r->content_type, "\r\n"))
        return nullptr;
    CURL* c = curl_easy_init();
    if (!c)
        return nullptr;
    switch (r->method) {
    case Method::GET:
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        break;
    case Method::DELETE:
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case Method::POST:
    case Method::PUT:
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        if (r->method == Method::PUT)
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r->body ? r->body : "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->body_size));
        // No default form content type, and no waiting for "100 Continue".
        r->lines = curl_slist_append(r->lines, "Expect:");
        if (r->content_type) {
            size_t len = strlen(r->content_type) + sizeof("Content-Type: ");
            char* line = static_cast<char*>(MEM_ALLOC(len));
            snprintf(line, len, "Content-Type: %s", r->content_type);
            r->lines = curl_slist_append(r->lines, line);
            mem_free(line);
        } else {
            r->lines = curl_slist_append(r->lines, "Content-Type:");
        }
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, r->lines);
        break;
    }
    curl_easy_setopt(c, CURLOPT_PRIVATE, r);
    curl_easy_setopt(c, CURLOPT_URL, r->url);
    curl_easy_setopt(c, CURLOPT_HEADER, r->get_header ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, _http_buffer_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r->data);
    if (r->get_header) {
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, _http_buffer_write);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &r->header);
    }
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (r->settings.ca_file)
        curl_easy_setopt(c, CURLOPT_CAINFO, r->settings.ca_file);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(r->settings.connect_timeout_ms));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, long(r->settings.low_speed_bytes));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(r->settings.low_speed_time_s));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(r->settings.transfer_timeout_ms));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r->data.limit));
    return c;
}

void _http_invoke_callback(void* arg);

// The transfer has ended (completed when `ok`): its handle is released and
// the request goes to the main thread, which the worker no longer touches.
void _io_finish(HttpRequest* r, bool ok) {
    list_remove(&r->io_link);
    r->code = -1;
    if (r->easy) {
        if (ok) {
            long code = 0;
            curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
            r->code = int32_t(code);
        }
        curl_multi_remove_handle(io_multi, r->easy);
        curl_easy_cleanup(r->easy);
        --io_running_count;
        r->easy = nullptr;
    }
    curl_slist_free_all(r->lines);
    r->lines = nullptr;
    if (!ok) {
        char url[512];
        _url_for_log(r->url, url, sizeof(url));
        LOG_WARNING("http %s request to %s did not complete", METHOD_NAMES[int(r->method)], url);
    }
    async_schedule(_http_invoke_callback, 0, r);
}

// One round of the shared transfers: takes in the requests started since
// the last round, starts waiting ones while places are free, moves every
// running transfer on and hands over those that have ended.
void _io_drive() {
    async_enter_cs(http_cs);
    while (!list_empty(&incoming)) {
        HttpRequest* r = list_entry(incoming.next, HttpRequest, incoming_link);
        list_remove(&r->incoming_link);
        list_push_back(&io_waiting, &r->io_link);
    }
    async_leave_cs(http_cs);

    if (!io_multi || http_closing.load()) {
        while (!list_empty(&io_running))
            _io_finish(list_entry(io_running.next, HttpRequest, io_link), false);
        while (!list_empty(&io_waiting))
            _io_finish(list_entry(io_waiting.next, HttpRequest, io_link), false);
        return;
    }
    while (io_running_count < HTTP_MAX_TRANSFERS && !list_empty(&io_waiting)) {
        HttpRequest* r = list_entry(io_waiting.next, HttpRequest, io_link);
        list_remove(&r->io_link);
        list_push_back(&io_running, &r->io_link);
        CURL* c = _io_make_easy(r);
        if (!c || curl_multi_add_handle(io_multi, c) != CURLM_OK) {
            curl_easy_cleanup(c);
            _io_finish(r, false);
            continue;
        }
        r->easy = c;
        ++io_running_count;
    }

    int still_running = 0;
    curl_multi_perform(io_multi, &still_running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(io_multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        char* r = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &r);
        _io_finish(reinterpret_cast<HttpRequest*>(r), m->data.result == CURLE_OK);
    }
}

bool _io_in_flight(uint64_t serial) {
    for (List* l : {&io_running, &io_waiting})
        for (ListNode* n = l->next; n != l; n = n->next)
            if (list_entry(n, HttpRequest, io_link)->serial == serial)
                return true;
    return false;
}

/* The task of one transfer: it drives every running transfer (its own and
   those started before or after it) until its own has ended, so a slow one
   holds up no other. Its argument is the request's serial, not the request,
   which may already be on the main thread by the time the task looks. */
void _io_http_transfer(void* arg) {
    const uint64_t serial = uint64_t(reinterpret_cast<uintptr_t>(arg));
    _io_drive();
    while (_io_in_flight(serial)) {
        curl_multi_poll(io_multi, nullptr, 0, POLL_MS, nullptr);
        _io_drive();
    }
}

/* ---- Main thread ---- */

void _free_request(HttpRequest* r) {
    mem_free(r->url);
    mem_free(r->body);
    mem_free(r->content_type);
    mem_free(const_cast<char*>(r->settings.ca_file));
    mem_free(r->data.data);
    mem_free(r->header.data);
    mem_free(r);
}

void _http_invoke_callback(void* arg) {
    HttpRequest* r = static_cast<HttpRequest*>(arg);
    async_enter_cs(http_cs);
    list_remove(&r->link);
    bool cancelled = r->cancelled;
    async_leave_cs(http_cs);
    const HttpBuffer* headers = r->get_header ? &r->header : nullptr;
    if (!cancelled)
        _http_answer(r->code, &r->data, headers, r->cb, r->plain_cb, r->user);
    _free_request(r);
}

char* _clone_or_null(const char* s) { return s ? strclone(s) : nullptr; }

TaskId _http_start(Method method, const char* url, bool get_header, const void* body, size_t body_size,
                   const char* content_type, HttpCallbackEx cb, void* user, HttpCallback plain_cb) {
    _http_check_init();
    HttpRequest* r = static_cast<HttpRequest*>(MEM_CALLOC(1, sizeof(HttpRequest)));
    r->serial = ++next_serial;
    r->method = method;
    r->url = strclone(url);
    r->body = _http_copy_body(body, body_size);
    r->body_size = body ? body_size : 0;
    r->content_type = _clone_or_null(content_type);
    r->get_header = get_header;
    r->cb = cb;
    r->user = user;
    r->plain_cb = plain_cb;
    async_enter_cs(http_cs);
    r->settings = http_settings;
    r->settings.ca_file = _clone_or_null(http_settings.ca_file);
    async_leave_cs(http_cs);
    _http_response_buffers(&r->data, &r->header, r->settings.max_response_bytes, plain_cb != nullptr);
    async_enter_cs(http_cs);
    list_push_back(&live_requests, &r->link);
    list_push_back(&incoming, &r->incoming_link);
    if (shared_multi)
        curl_multi_wakeup(shared_multi);
    async_leave_cs(http_cs);
    return async_run_io(_io_http_transfer, reinterpret_cast<void*>(uintptr_t(r->serial)));
}

}  // namespace

// The ca_file handed out is the module's own string, not a copy; it lasts until the next
// http_set_settings.
extern "C" void http_get_settings(HttpSettings* out) {
    *out = http_settings;
}

extern "C" void http_set_settings(const HttpSettings* settings) {
    if (http_cs < 0)
        http_cs = async_make_cs();
    // Copied before the old string is freed, so settings obtained from http_get_settings can be
    // changed and passed straight back even though they share its ca_file.
    char* ca_file = _clone_or_null(settings->ca_file);
    async_enter_cs(http_cs);
    mem_free(const_cast<char*>(http_settings.ca_file));
    http_settings = *settings;
    http_settings.ca_file = ca_file;
    async_leave_cs(http_cs);
}

extern "C" TaskId http_get_ex(const char* url, bool get_header, HttpCallbackEx cb, void* user) {
    return _http_start(Method::GET, url, get_header, nullptr, 0, nullptr, cb, user, nullptr);
}

extern "C" TaskId http_post_ex(const char* url, bool get_header, const char* body, size_t body_size,
                               const char* content_type, HttpCallbackEx cb, void* user) {
    return _http_start(Method::POST, url, get_header, body, body_size, content_type, cb, user, nullptr);
}

extern "C" TaskId http_put_ex(const char* url, const void* body, size_t body_size, bool get_header,
                              HttpCallbackEx cb, void* user) {
    return _http_start(Method::PUT, url, get_header, body, body_size, nullptr, cb, user, nullptr);
}

extern "C" TaskId http_delete_ex(const char* url, bool get_header, HttpCallbackEx cb, void* user) {
    return _http_start(Method::DELETE, url, get_header, nullptr, 0, nullptr, cb, user, nullptr);
}

extern "C" TaskId http_get(const char* url, bool get_header, HttpCallback cb) {
    return _http_start(Method::GET, url, get_header, nullptr, 0, nullptr, nullptr, nullptr, cb);
}

extern "C" TaskId http_post(const char* url, bool get_header, const char* body, const char* content_type,
                            HttpCallback cb) {
    return _http_start(Method::POST, url, get_header, body, body ? strlen(body) : 0, content_type, nullptr,
                       nullptr, cb);
}

extern "C" TaskId http_put(const char* url, const void* body, uint32_t body_size, bool get_header,
                           HttpCallback cb) {
    return _http_start(Method::PUT, url, get_header, body, body_size, nullptr, nullptr, nullptr, cb);
}

extern "C" TaskId http_delete(const char* url, bool get_header, HttpCallback cb) {
    return _http_start(Method::DELETE, url, get_header, nullptr, 0, nullptr, nullptr, nullptr, cb);
}

extern "C" void http_cancel(HttpCallbackEx cb) {
    if (!http_initialized)
        return;
    async_enter_cs(http_cs);
    for (ListNode* n = live_requests.next; n != &live_requests; n = n->next) {
        HttpRequest* r = list_entry(n, HttpRequest, link);
        if (r->cb == cb)
            r->cancelled = true;
    }
    async_leave_cs(http_cs);
}

extern "C" void _http_check_init(void) {
    if (http_initialized)
        return;
    curl_global_init(CURL_GLOBAL_ALL);
    if (http_cs < 0)
        http_cs = async_make_cs();
    list_init(&live_requests);
    list_init(&incoming);
    http_closing = false;
    http_initialized = true;
    async_run_io(_io_http_init, nullptr);
}

extern "C" void _http_check_close(void) {
    if (!http_initialized)
        return;
    http_closing = true;
    async_enter_cs(http_cs);
    if (shared_multi)
        curl_multi_wakeup(shared_multi);
    async_leave_cs(http_cs);
    TaskId closed = async_run_io(_io_http_close, nullptr);
    while (!async_is_finished(closed))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    async_process_schedule();
    curl_global_cleanup();
    http_initialized = false;
    http_closing = false;
    LOG_INFO("http closed");
}
