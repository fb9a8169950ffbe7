/* HTTP client: GET, POST, PUT and DELETE through libcurl, without blocking
   the game. Each request is a record of its own; transfers run side by side
   on the I/O worker (libcurl's multi interface), at most
   HTTP_MAX_TRANSFERS at once, the others waiting their turn in the order
   they were started. A callback runs on the main thread during a later
   async_process_schedule (once a frame), never inside the request call.

   Only http and https are spoken, redirects included (at most 5 are
   followed); certificates and host names are verified. A transfer that does
   not complete (no connection, refused certificate, time-out, a response
   over the size limit) gives the callback -1 as its code. URLs are logged
   without user name, password and query. */
#ifndef TREVAN_HTTP_H
#define TREVAN_HTTP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "async.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { HTTP_MAX_TRANSFERS = 8 };

/* The response: the HTTP status or -1, the body and, when they were asked
   for, the headers (else null and 0). Neither is zero-terminated; both are
   valid only during the call. */
typedef void (*HttpCallback)(int32_t code, const char* body, uint32_t body_size, const char* headers,
                             uint32_t headers_size);
/* The same with sizes of any width and the pointer given with the request. */
typedef void (*HttpCallbackEx)(int32_t code, const char* body, size_t body_size, const char* headers,
                               size_t headers_size, void* user);

typedef struct {
    uint32_t connect_timeout_ms; /* giving up on connecting; default 10000 */
    /* A transfer slower than low_speed_bytes per second for low_speed_time_s
       seconds is given up; defaults 1 and 30. */
    uint32_t low_speed_bytes;
    uint32_t low_speed_time_s;
    /* A transfer still running this long after it started is given up,
       however fast it goes; default 120000 (0: no limit). */
    uint32_t transfer_timeout_ms;
    size_t max_response_bytes;   /* for the body and for the headers; default 64 MiB */
    const char* ca_file;         /* certificates to trust; null: the system's */
} HttpSettings;

/* The settings that requests started from now on use (the text of ca_file
   is copied). */
void http_get_settings(HttpSettings* out);
void http_set_settings(const HttpSettings* settings);

/* Each returns the id of the transfer task, finished once the transfer has
   ended. The body is copied. */
TaskId http_get(const char* url, bool get_header, HttpCallback cb);
/* body: zero-terminated text or null; without a content type the request
   carries no Content-Type line. */
TaskId http_post(const char* url, bool get_header, const char* body, const char* content_type, HttpCallback cb);
TaskId http_put(const char* url, const void* body, uint32_t body_size, bool get_header, HttpCallback cb);
TaskId http_delete(const char* url, bool get_header, HttpCallback cb);

/* The forms the engine uses: body sizes of any width (a POST body may hold
   zero bytes) and a user pointer handed to the callback. */
TaskId http_get_ex(const char* url, bool get_header, HttpCallbackEx cb, void* user);
TaskId http_post_ex(const char* url, bool get_header, const char* body, size_t body_size, const char* content_type,
                    HttpCallbackEx cb, void* user);
TaskId http_put_ex(const char* url, const void* body, size_t body_size, bool get_header, HttpCallbackEx cb,
                   void* user);
TaskId http_delete_ex(const char* url, bool get_header, HttpCallbackEx cb, void* user);

/* Every request with this callback that has not been answered yet is
   dropped: its callback never runs. For owners that go away (the script
   state) while requests are in flight. */
void http_cancel(HttpCallbackEx cb);

/* The body or the headers of a response as the transfer delivers them:
   grown from `initial` bytes, by doubling, up to `limit` bytes. */
typedef struct {
    char* data;
    size_t size;
    size_t capacity;
    size_t initial;
    size_t limit;
} HttpBuffer;
/* libcurl's write and header function: appends size * count bytes to the
   HttpBuffer and returns their number, or returns 0 (the transfer is given
   up) when they would pass its limit. */
size_t _http_buffer_write(char* ptr, size_t size, size_t count, void* buffer);
/* A request's body as the transport sends it: a copy with a zero byte after
   its size bytes (libcurl's POST text), or null when body is null. */
char* _http_copy_body(const void* body, size_t size);
/* The empty body and header buffers of a new request, held to limit bytes
   each (below 4 GiB for a plain-form request, whose sizes are 32-bit). */
void _http_response_buffers(HttpBuffer* body, HttpBuffer* headers, size_t limit, bool plain);
/* Calls plain_cb, when set, else cb with a completed response: the body
   (empty: "", never null) and the headers when they were asked for (headers
   not null) and came. */
void _http_answer(int32_t code, const HttpBuffer* body, const HttpBuffer* headers, HttpCallbackEx cb,
                  HttpCallback plain_cb, void* user);

/* Sets the client up (done by each request). */
void _http_check_init(void);
/* At exit: transfers still running are given up, the callbacks of finished
   ones are delivered, and the client is shut down (when it was set up). */
void _http_check_close(void);

#ifdef __cplusplus
}
#endif

#endif
