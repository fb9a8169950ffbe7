// Performs HTTP requests on the I/O worker and answers them on the main thread. _http_start copies
// everything the caller passed into an HttpRequest and queues it; _io_http_transfer runs it
// through the shared curl handle and schedules _http_invoke_callback, which calls back and frees
// it. Settings, cancel flags and the list of live requests are shared under http_cs, while the
// curl handle is used only by the worker's tasks. The first request starts the client, and
// _http_check_close waits for the worker before it takes curl down.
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

constexpr size_t INITIAL_BODY_BYTES = 2048;
constexpr size_t INITIAL_HEADER_BYTES = 1024;
constexpr long MAX_REDIRECTS = 5;

/* One request: filled by the caller, performed on the I/O worker, answered
   and freed on the main thread. The scheduler's queues hand it from thread
   to thread; `cancelled` and the link in live_requests are guarded by
   http_cs. */
struct HttpRequest {
    ListNode link;
    Method method;
    char* url;
    char* body;
    size_t body_size;
    char* content_type;
    bool get_header;
    HttpSettings settings;  // ca_file owned
    HttpCallback cb;
    void* user;
    bool cancelled;
    int32_t code;
    HttpBuffer data;
    HttpBuffer header;
};

bool http_initialized;
// Negative until made, by http_set_settings or _http_check_init, whichever comes first. Closing
// the client keeps it for the next start.
CriticalSection http_cs = -1;
List live_requests;
// Set while the client shuts down: transfers still queued or running end at once.
std::atomic<bool> http_closing;
CURL* io_curl;  // the I/O worker's, reused by every transfer

// The response limit is 64 << 20 = 67,108,864 bytes. ca_file starts null and later points to a
// copy owned here.
HttpSettings http_settings = {10000, 1, 30, size_t(64) << 20, nullptr};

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

int _io_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return http_closing.load() ? 1 : 0;
}

// Runs as an I/O task so that the handle is made where it is used. If this fails io_curl stays
// null, and each request is then answered with code -1.
void _io_http_init(void*) {
    io_curl = curl_easy_init();
    if (!io_curl)
        LOG_WARNING("http could not be initialized, requests will fail");
    else
        LOG_INFO("http initialized - %s", curl_version());
}

void _io_http_close(void*) {
    curl_easy_cleanup(io_curl);
    io_curl = nullptr;
}

// Runs the transfer; true when it completed (whatever the status).
bool _io_perform(HttpRequest* r) {
    if (!io_curl || http_closing.load())
        return false;
    // A content type is one header line: it may not start others.
    if (r->content_type && strpbrk(r->content_type, "\r\n"))
        return false;
    CURL* c = io_curl;
    // Clears the options of the previous transfer, whose pointers led into a request that may be
    // freed by now. Open connections survive a reset and can be reused.
    curl_easy_reset(c);
    curl_slist* lines = nullptr;
    switch (r->method) {
    case Method::GET:
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        break;
    case Method::DELETE:
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        // Replaces only the verb; the transfer is still handled as a GET, without a request body.
        // PUT below does the same on top of POST.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case Method::POST:
    case Method::PUT:
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        if (r->method == Method::PUT)
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        // libcurl does not copy this data, so r->body has to outlive the transfer. A null pointer
        // here would make it ask a read callback for the body, hence the empty string. The
        // explicit size lets a body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r->body ? r->body : "");
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->body_size));
        // No default form content type, and no waiting for "100 Continue".
        lines = curl_slist_append(lines, "Expect:");
        if (r->content_type) {
            // sizeof counts the terminator too: 15 for the prefix, so "text/plain" needs 10 + 15 =
            // 25 bytes. The list copies the line, which can be freed right after.
            size_t len = strlen(r->content_type) + sizeof("Content-Type: ");
            char* line = static_cast<char*>(MEM_ALLOC(len));
            snprintf(line, len, "Content-Type: %s", r->content_type);
            lines = curl_slist_append(lines, line);
            mem_free(line);
        } else {
            lines = curl_slist_append(lines, "Content-Type:");
        }
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, lines);
        break;
    }
    curl_easy_setopt(c, CURLOPT_URL, r->url);
    // With get_header the header lines also enter the data stream, so r->data receives them ahead
    // of the body, in addition to the separate copy in r->header.
    curl_easy_setopt(c, CURLOPT_HEADER, r->get_header ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, _http_buffer_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r->data);
    if (r->get_header) {
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, _http_buffer_write);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &r->header);
    }
    // Keeps libcurl from using signals for timeouts, which do not suit a transfer outside the main
    // thread.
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
    // Ends a transfer that stays below this many bytes a second for low_speed_time_s seconds. No
    // total time is set, so a long download may go on while it keeps moving.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, long(r->settings.low_speed_bytes));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(r->settings.low_speed_time_s));
    // Works on a size announced by the server; for a response without one, the limit in
    // _http_buffer_write applies.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r->settings.max_response_bytes));
    // Progress calls are off by default; without this line _io_progress would not be called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, _io_progress);

    CURLcode result = curl_easy_perform(c);
    // An error status such as 404 is still a completed transfer, so it arrives here as CURLE_OK
    // and its number is reported.
    if (result == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        r->code = int32_t(code);
    }
    // The handle outlives the list, so it lets go of the list before that is freed.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(lines);
    return result == CURLE_OK;
}

void _http_invoke_callback(void* arg);

void _io_http_transfer(void* arg) {
    HttpRequest* r = static_cast<HttpRequest*>(arg);
    r->code = -1;
    if (!_io_perform(r)) {
        char url[512];
        _url_for_log(r->url, url, sizeof(url));
        LOG_WARNING("http %s request to %s did not complete", METHOD_NAMES[int(r->method)], url);
        r->code = -1;
    }
    // Hands the request over: the main thread may free it at any moment from here on, so r must
    // not be touched again.
    async_schedule(_http_invoke_callback, 0, r);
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
    // Unlinking and reading the flag under one lock settles whether the answer is delivered; a
    // later http_cancel no longer finds the request. The lock is released before the callback,
    // which may itself start or cancel requests.
    list_remove(&r->link);
    bool cancelled = r->cancelled;
    async_leave_cs(http_cs);
    if (!cancelled)
        _http_answer(r->code, &r->data, r->get_header ? &r->header : nullptr, r->cb, r->user);
    // Body and header memory goes with the request, so the pointers given to the callback are
    // valid only during the call. Bytes received before a failure are passed on too, with code -1.
    _free_request(r);
}

char* _clone_or_null(const char* s) { return s ? strclone(s) : nullptr; }

TaskId _http_start(Method method, const char* url, bool get_header, const void* body, size_t body_size,
                   const char* content_type, HttpCallback cb, void* user) {
    _http_check_init();
    // Zeroed memory leaves body null, body_size 0 and cancelled false for what is not set below.
    HttpRequest* r = static_cast<HttpRequest*>(MEM_CALLOC(1, sizeof(HttpRequest)));
    r->method = method;
    r->url = strclone(url);
    if (body) {
        r->body = static_cast<char*>(MEM_ALLOC(body_size + 1));
        memcpy(r->body, body, body_size);
        r->body[body_size] = '\0';
        r->body_size = body_size;
    }
    r->content_type = _clone_or_null(content_type);
    r->get_header = get_header;
    r->cb = cb;
    r->user = user;
    async_enter_cs(http_cs);
    r->settings = http_settings;
    // Needs its own copy, made under the lock, because http_set_settings frees the shared string
    // while requests may still be running.
    r->settings.ca_file = _clone_or_null(http_settings.ca_file);
    list_push_back(&live_requests, &r->link);
    async_leave_cs(http_cs);
    r->data = HttpBuffer{nullptr, 0, 0, INITIAL_BODY_BYTES, r->settings.max_response_bytes};
    r->header = HttpBuffer{nullptr, 0, 0, INITIAL_HEADER_BYTES, r->settings.max_response_bytes};
    // Queued last: the worker may pick the request up at once, so its buffers must be set and its
    // link in the list by then.
    return async_run_io(_io_http_transfer, r);
}

}  // namespace

extern "C" size_t _http_buffer_write(char* ptr, size_t size, size_t count, void* buffer) {
    HttpBuffer* b = static_cast<HttpBuffer*>(buffer);
    size_t n;
    // size never exceeds limit, so the subtraction cannot wrap, and comparing this way avoids the
    // overflow that size + n could have.
    if (__builtin_mul_overflow(size, count, &n) || n > b->limit - b->size)
        return 0;  // anything but n aborts the transfer
    if (n == 0)
        return 0;  // libcurl may hand over an empty chunk, before any block is made
    if (n > b->capacity - b->size) {
        size_t capacity = b->capacity ? b->capacity : b->initial;
        // Doubles until the chunk fits, or jumps to the limit when doubling would pass it; the
        // check above guarantees that the limit is enough. With capacity 2048, size 2000 and n =
        // 3000, it goes to 4096, where 2096 are free, then to 8192.
        while (n > capacity - b->size)
            capacity = capacity > b->limit / 2 ? b->limit : capacity * 2;
        b->data = static_cast<char*>(b->data ? MEM_REALLOC(b->data, capacity) : MEM_ALLOC(capacity));
        b->capacity = capacity;
    }
    memcpy(b->data + b->size, ptr, n);
    b->size += n;
    return n;
}

extern "C" void _http_answer(int32_t code, const HttpBuffer* body, const HttpBuffer* headers, HttpCallback cb,
                             void* user) {
    const char* header_data = headers && headers->size ? headers->data : nullptr;
    // An empty body is passed as "" and never as null, whereas missing or empty headers are null
    // with size 0. Received data has no terminator, so the callback must go by the size.
    cb(code, body->size ? body->data : "", body->size, header_data, header_data ? headers->size : 0, user);
}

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

extern "C" TaskId http_get(const char* url, bool get_header, HttpCallback cb, void* user) {
    return _http_start(Method::GET, url, get_header, nullptr, 0, nullptr, cb, user);
}

extern "C" TaskId http_post(const char* url, bool get_header, const char* body, size_t body_size,
                            const char* content_type, HttpCallback cb, void* user) {
    return _http_start(Method::POST, url, get_header, body, body_size, content_type, cb, user);
}

extern "C" TaskId http_put(const char* url, const void* body, size_t body_size, bool get_header, HttpCallback cb,
                           void* user) {
    return _http_start(Method::PUT, url, get_header, body, body_size, nullptr, cb, user);
}

extern "C" TaskId http_delete(const char* url, bool get_header, HttpCallback cb, void* user) {
    return _http_start(Method::DELETE, url, get_header, nullptr, 0, nullptr, cb, user);
}

// Marks each live request that has this callback, whatever its user pointer. The transfer itself
// runs on; only its answer is dropped when it reaches the main thread.
extern "C" void http_cancel(HttpCallback cb) {
    // Before the first start the list has not been set up and must not be walked.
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
    // List and flags are ready before the first task is queued, and curl's global set-up precedes
    // the creation of its handle.
    list_init(&live_requests);
    http_closing = false;
    http_initialized = true;
    async_run_io(_io_http_init, nullptr);
}

extern "C" void _http_check_close(void) {
    if (!http_initialized)
        return;
    // Set before the close task is queued, so transfers ahead of it end early instead of holding
    // up the wait below.
    http_closing = true;
    TaskId closed = async_run_io(_io_http_close, nullptr);
    while (!async_is_finished(closed))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Runs the answers the worker has scheduled, so that callbacks hear of the aborted transfers
    // and their requests are freed before curl goes down.
    async_process_schedule();
    curl_global_cleanup();
    // Lets a later request start the client again.
    http_initialized = false;
    http_closing = false;
    LOG_INFO("http closed");
}
