// The HTTP client against a real server on 127.0.0.1: methods, headers,
// statuses, limits, time-outs, transfers side by side, redirects, TLS,
// cancelling and shutting down.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "async.h"
#include "http.h"
#include "http_server.h"
#include "memory.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Response {
    int calls = 0;
    int32_t code = 0;
    std::string body;
    bool has_headers = false;
    std::string headers;
};

void record(int32_t code, const char* body, size_t body_size, const char* headers, size_t headers_size, void* user) {
    Response* r = static_cast<Response*>(user);
    r->calls++;
    r->code = code;
    r->body.assign(body, body_size);
    r->has_headers = headers != nullptr;
    if (headers)
        r->headers.assign(headers, headers_size);
}

// Runs the main thread's part (the schedule) until done() or 20 seconds.
bool pump_until(const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::seconds(20);
    while (!done() && Clock::now() < end) {
        async_process_schedule();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

void pump_for(std::chrono::milliseconds time) {
    auto end = Clock::now() + time;
    while (Clock::now() < end) {
        async_process_schedule();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool pump_until_answered(const Response& r) {
    return pump_until([&] { return r.calls > 0; });
}

// A port on 127.0.0.1 that nothing listens on.
int closed_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

class Http : public testing::Test {
protected:
    static inline LocalHttpServer* server;
    HttpSettings defaults{};

    static void SetUpTestSuite() { server = new LocalHttpServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(server->port(), 0) << "the local server did not start";
        _async_init();
        http_get_settings(&defaults);
    }
    void TearDown() override {
        _http_check_close();
        _async_close();
        http_set_settings(&defaults);
    }
    std::string url(const std::string& path) { return server->url("http", path); }
};

// The response buffer as libcurl fills it, chunk by chunk: each chunk is
// taken whole or, past the limit, refused (which ends the transfer).
TEST(HttpBuffer, ChunksAreTakenWholeUpToTheLimit) {
    struct Case {
        const char* name;
        size_t initial, limit;
        std::vector<std::string> chunks;
        size_t refused_at;  // index of the refused chunk, or chunks.size()
    };
    const std::string kib(1024, 'k');
    const std::vector<Case> cases = {
        {"an empty chunk before any block", 16, 64, {"", "abc", ""}, 3},
        {"growth past the initial block", 4, 1 << 20, {"abc", "defgh", kib, kib + kib}, 4},
        {"exactly the limit", 8, 10, {"01234", "56789"}, 2},
        {"one byte over the limit", 8, 10, {"01234", "567890"}, 1},
        {"initial block above the limit", 2048, 5, {"abc", "de", "f"}, 2},
        {"nothing allowed", 16, 0, {"", "a"}, 1},
    };
    for (const Case& c : cases) {
        MemStats before;
        mem_stats(&before);
        HttpBuffer b{nullptr, 0, 0, c.initial, c.limit};
        std::string taken;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            std::string chunk = c.chunks[i];
            const size_t n = _http_buffer_write(chunk.data(), 1, chunk.size(), &b);
            if (i == c.refused_at) {
                EXPECT_EQ(n, 0u) << c.name;
                break;
            }
            EXPECT_EQ(n, chunk.size()) << c.name << " chunk " << i;
            taken += chunk;
        }
        ASSERT_EQ(b.size, taken.size()) << c.name;
        EXPECT_EQ(std::string(b.data ? b.data : "", b.size), taken) << c.name;
        EXPECT_LE(b.size, c.limit) << c.name;
        mem_free(b.data);
        MemStats after;
        mem_stats(&after);
        EXPECT_EQ(after.bytes_allocated, before.bytes_allocated) << c.name;
    }
    // size * count overflowing is refused, not wrapped.
    HttpBuffer b{nullptr, 0, 0, 16, SIZE_MAX};
    char byte = 'x';
    EXPECT_EQ(_http_buffer_write(&byte, SIZE_MAX / 2 + 1, 2, &b), 0u);
    EXPECT_EQ(b.size, 0u);
}

TEST_F(Http, GetAnswersOnALaterPassOfTheScheduleNeverInsideTheCall) {
    Response r;
    TaskId id = http_get_ex(url("/hello").c_str(), false, record, &r);
    EXPECT_NE(id, 0u);
    while (!async_is_finished(id))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(r.calls, 0);  // finished on the worker, not yet delivered
    ASSERT_TRUE(pump_until_answered(r));
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.body, "hello world");
    EXPECT_FALSE(r.has_headers);
}

TEST_F(Http, HeadersComeWhenAskedForAndLeadTheBody) {
    Response r;
    http_get_ex(url("/hello").c_str(), true, record, &r);
    ASSERT_TRUE(pump_until_answered(r));
    EXPECT_EQ(r.code, 200);
    ASSERT_TRUE(r.has_headers);
    EXPECT_NE(r.headers.find("X-Test: yes"), std::string::npos) << r.headers;
    EXPECT_EQ(r.body, r.headers + "hello world");
}

TEST_F(Http, MethodsBodiesAndContentTypesReachTheServer) {
    std::string long_body(300000, 'p');
    long_body += "end";
    struct Case {
        const char* name;
        std::function<TaskId(Response*)> start;
        std::string expected;
    } cases[] = {
        {"post without content type",
         [&](Response* r) { return http_post_ex(url("/echo").c_str(), false, "a=1", 3, nullptr, record, r); },
         "method=POST ctype=- len=3\na=1"},
        {"post with content type",
         [&](Response* r) {
             return http_post_ex(url("/echo").c_str(), false, "{}", 2, "application/json", record, r);
         },
         "method=POST ctype=application/json len=2\n{}"},
        {"post without body",
         [&](Response* r) { return http_post_ex(url("/echo").c_str(), false, nullptr, 0, nullptr, record, r); },
         "method=POST ctype=- len=0\n"},
        {"long post",
         [&](Response* r) {
             return http_post_ex(url("/echo").c_str(), false, long_body.data(), long_body.size(), "text/plain", record, r);
         },
         "method=POST ctype=text/plain len=300003\n" + long_body},
        {"put with zeros",
         [&](Response* r) { return http_put_ex(url("/echo").c_str(), "a\0b\0c", 5, false, record, r); },
         std::string("method=PUT ctype=- len=5\na\0b\0c", 30)},
        {"delete", [&](Response* r) { return http_delete_ex(url("/echo").c_str(), false, record, r); },
         "method=DELETE ctype=- len=0\n"},
        {"get after delete", [&](Response* r) { return http_get_ex(url("/echo").c_str(), false, record, r); },
         "method=GET ctype=- len=0\n"},
    };
    for (const Case& c : cases) {
        Response r;
        c.start(&r);
        ASSERT_TRUE(pump_until_answered(r)) << c.name;
        EXPECT_EQ(r.code, 200) << c.name;
        EXPECT_EQ(r.body, c.expected) << c.name;
    }
}

TEST_F(Http, StatusesAndBodiesOfEverySize) {
    struct Case {
        std::string path;
        int32_t code;
        size_t size;
    } cases[] = {
        {"/missing", 404, 13}, {"/big?n=2049", 200, 2049}, {"/big?n=32769", 200, 32769},
        {"/empty", 200, 0},    {"/big?n=3000000", 200, 3000000},
    };
    for (const Case& c : cases) {
        Response r;
        http_get_ex(url(c.path).c_str(), false, record, &r);
        ASSERT_TRUE(pump_until_answered(r)) << c.path;
        EXPECT_EQ(r.code, c.code) << c.path;
        ASSERT_EQ(r.body.size(), c.size) << c.path;
        for (size_t i = 0; c.path.rfind("/big", 0) == 0 && i < r.body.size(); i += 997)
            ASSERT_EQ(uint8_t(r.body[i]), i % 251) << c.path << " at " << i;
    }
}

TEST_F(Http, TwoRequestsInOneFrameAnswerOnceEach) {
    Response a, b;
    http_get_ex(url("/big?n=5000").c_str(), false, record, &a);
    http_post_ex(url("/echo").c_str(), false, "second", 6, nullptr, record, &b);
    ASSERT_TRUE(pump_until([&] { return a.calls && b.calls; }));
    pump_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(a.body.size(), 5000u);
    EXPECT_EQ(b.body, "method=POST ctype=- len=6\nsecond");
}

TEST_F(Http, ResponsesOverTheLimitAreGivenUp) {
    HttpSettings s = defaults;
    s.max_response_bytes = 100000;
    http_set_settings(&s);
    for (const char* path : {"/big?n=100000", "/big?n=100001", "/stream?n=400000"}) {
        Response r;
        http_get_ex(url(path).c_str(), false, record, &r);
        ASSERT_TRUE(pump_until_answered(r)) << path;
        if (std::string(path) == "/big?n=100000") {
            EXPECT_EQ(r.code, 200);
            EXPECT_EQ(r.body.size(), 100000u);
        } else {
            EXPECT_EQ(r.code, -1) << path;
            EXPECT_LE(r.body.size(), 100000u) << path;
        }
    }
    // Headers count against the limit too.
    s.max_response_bytes = 20;
    http_set_settings(&s);
    Response r;
    http_get_ex(url("/empty").c_str(), true, record, &r);
    ASSERT_TRUE(pump_until_answered(r));
    EXPECT_EQ(r.code, -1);
}

TEST_F(Http, AStalledServerIsGivenUpAfterTheLowSpeedTime) {
    HttpSettings s = defaults;
    s.low_speed_time_s = 1;
    http_set_settings(&s);
    Response r;
    auto start = Clock::now();
    http_get_ex(url("/slow?s=30").c_str(), false, record, &r);
    ASSERT_TRUE(pump_until_answered(r));
    EXPECT_EQ(r.code, -1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// A server that keeps sending a byte now and then beats the low-speed
// guard; it holds up no other request, and the transfer time limit ends it.
TEST_F(Http, ADrippingServerHoldsUpNoOtherRequestAndEndsAtItsTimeLimit) {
    LocalHttpServer drip_server;
    ASSERT_NE(drip_server.port(), 0);
    HttpSettings s = defaults;
    s.transfer_timeout_ms = 6000;
    http_set_settings(&s);
    Response drip, normal;
    http_get_ex(drip_server.url("http", "/drip").c_str(), false, record, &drip);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the drip is under way
    http_get_ex(url("/hello").c_str(), false, record, &normal);
    ASSERT_TRUE(pump_until([&] { return normal.calls || drip.calls; }));
    EXPECT_EQ(normal.calls, 1);
    EXPECT_EQ(drip.calls, 0) << "the normal request waited for the drip";
    EXPECT_EQ(normal.code, 200);
    EXPECT_EQ(normal.body, "hello world");
    ASSERT_TRUE(pump_until_answered(drip));
    EXPECT_EQ(drip.code, -1);
    EXPECT_GT(drip.body.size(), 0u) << "the drip was given up for its time, not for silence";
    EXPECT_LT(drip.body.size(), 1000000u);
}

// At most HTTP_MAX_TRANSFERS run at once: a request started while every
// place is taken by a drip waits until one of them has ended.
TEST_F(Http, TransfersBeyondTheBoundWaitForAFreePlace) {
    LocalHttpServer drip_server;
    ASSERT_NE(drip_server.port(), 0);
    HttpSettings s = defaults;
    s.transfer_timeout_ms = 3000;
    http_set_settings(&s);
    std::vector<Response> drips(HTTP_MAX_TRANSFERS);
    for (Response& d : drips)
        http_get_ex(drip_server.url("http", "/drip").c_str(), false, record, &d);
    Response late;
    http_get_ex(url("/hello").c_str(), false, record, &late);
    auto drips_ended = [&] {
        int n = 0;
        for (const Response& d : drips)
            n += d.calls;
        return n;
    };
    ASSERT_TRUE(pump_until([&] { return late.calls > 0; }));
    EXPECT_GT(drips_ended(), 0) << "a request ran beyond the bound";
    EXPECT_EQ(late.code, 200);
    ASSERT_TRUE(pump_until([&] { return drips_ended() == HTTP_MAX_TRANSFERS; }));
    for (const Response& d : drips)
        EXPECT_EQ(d.code, -1);
}

// The plain forms: sizes of 32 bits, no user pointer.
struct PlainResponse {
    int calls = 0;
    int32_t code = 0;
    std::string body;
    bool has_headers = false;
} plain_response;

void record_plain(int32_t code, const char* body, uint32_t body_size, const char* headers, uint32_t) {
    plain_response.calls++;
    plain_response.code = code;
    plain_response.body.assign(body, body_size);
    plain_response.has_headers = headers != nullptr;
}

TEST_F(Http, ThePlainFormsSendAndAnswerAsTheOthers) {
    struct Case {
        const char* name;
        std::function<TaskId()> start;
        std::string expected;
        bool headers;
    } cases[] = {
        {"get", [&] { return http_get(url("/echo").c_str(), false, record_plain); }, "method=GET ctype=- len=0\n",
         false},
        {"get with headers", [&] { return http_get(url("/hello").c_str(), true, record_plain); }, "", true},
        {"post text", [&] { return http_post(url("/echo").c_str(), false, "a=1", "text/plain", record_plain); },
         "method=POST ctype=text/plain len=3\na=1", false},
        {"post without body", [&] { return http_post(url("/echo").c_str(), false, nullptr, nullptr, record_plain); },
         "method=POST ctype=- len=0\n", false},
        {"put", [&] { return http_put(url("/echo").c_str(), "a\0b", 3, false, record_plain); },
         std::string("method=PUT ctype=- len=3\na\0b", 28), false},
        {"delete", [&] { return http_delete(url("/echo").c_str(), false, record_plain); },
         "method=DELETE ctype=- len=0\n", false},
    };
    for (const Case& c : cases) {
        plain_response = PlainResponse{};
        TaskId id = c.start();
        EXPECT_NE(id, 0u) << c.name;
        ASSERT_TRUE(pump_until([] { return plain_response.calls > 0; })) << c.name;
        EXPECT_TRUE(pump_until([&] { return async_is_finished(id); })) << c.name;
        EXPECT_EQ(plain_response.calls, 1) << c.name;
        EXPECT_EQ(plain_response.code, 200) << c.name;
        EXPECT_EQ(plain_response.has_headers, c.headers) << c.name;
        if (!c.headers)
            EXPECT_EQ(plain_response.body, c.expected) << c.name;
        else
            EXPECT_NE(plain_response.body.find("hello world"), std::string::npos) << c.name;
    }
}

TEST_F(Http, RedirectsAreFollowedOverHttpOnly) {
    write_all("http_secret.txt", "file content");
    std::string file_url = "file://" + fs::absolute("http_secret.txt").string();
    Response to_file;
    http_get_ex(url("/redirect?to=" + file_url).c_str(), false, record, &to_file);
    Response to_hello;
    http_get_ex(url("/redirect?to=/hello").c_str(), false, record, &to_hello);
    Response direct_file;
    http_get_ex(file_url.c_str(), false, record, &direct_file);
    ASSERT_TRUE(pump_until([&] { return to_file.calls && to_hello.calls && direct_file.calls; }));
    EXPECT_EQ(to_file.code, -1);
    EXPECT_EQ(to_file.body.find("file content"), std::string::npos);
    EXPECT_EQ(direct_file.code, -1);
    EXPECT_EQ(direct_file.body, "");
    EXPECT_EQ(to_hello.code, 200);
    EXPECT_EQ(to_hello.body, "hello world");
    fs::remove("http_secret.txt");
}

TEST_F(Http, FailuresAreLoggedWithoutCredentialsOrQuery) {
    int port = closed_port();
    std::string target = "http://player:hunter2@127.0.0.1:" + std::to_string(port) + "/score?token=abc#top";
    Response r;
    testing::internal::CaptureStderr();
    http_post_ex(target.c_str(), false, "1", 1, nullptr, record, &r);
    ASSERT_TRUE(pump_until_answered(r));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, -1);
    EXPECT_NE(log.find("WARNING: http post request to http://127.0.0.1:" + std::to_string(port) +
                       "/score did not complete"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("token"), std::string::npos);
}

TEST_F(Http, AContentTypeCannotAddHeaderLines) {
    Response r;
    http_post_ex(url("/echo").c_str(), false, "x", 1, "text/plain\r\nX-Admin: yes", record, &r);
    ASSERT_TRUE(pump_until_answered(r));
    EXPECT_EQ(r.code, -1);
}

TEST_F(Http, CancelledRequestsNeverCallBack) {
    Response r, other;
    http_get_ex(url("/hello").c_str(), false, record, &r);
    http_get_ex(url("/slow?s=1").c_str(), false, record, &r);
    http_cancel(record);
    // A request with the same callback started after the cancel still answers.
    http_get_ex(url("/empty").c_str(), false, record, &other);
    ASSERT_TRUE(pump_until_answered(other));
    pump_for(std::chrono::milliseconds(1500));  // the slow one has ended by now
    EXPECT_EQ(r.calls, 0);
}

TEST_F(Http, ClosingWithATransferInFlightIsQuickAndAnswersIt) {
    Response slow;
    http_get_ex(url("/slow?s=60").c_str(), false, record, &slow);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    MemStats before;
    mem_stats(&before);
    auto start = Clock::now();
    testing::internal::CaptureStderr();
    _http_check_close();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(slow.calls, 1);
    EXPECT_EQ(slow.code, -1);
    EXPECT_NE(log.find("INFO: http closed"), std::string::npos) << log;
    MemStats after;
    mem_stats(&after);
    EXPECT_LT(after.bytes_allocated, before.bytes_allocated);  // the request was freed

    testing::internal::CaptureStderr();
    _http_check_close();  // not set up any more: nothing to do
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// HTTPS against the same server with a certificate made for 127.0.0.1.
TEST(HttpTls, ASelfSignedServerIsRefusedUntilItsCertificateIsTrusted) {
    fs::path dir = fs::absolute("http_tls");
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0);
    LocalHttpServer tls({"--cert", cert, "--key", key});
    ASSERT_NE(tls.port(), 0);

    _async_init();
    HttpSettings defaults;
    http_get_settings(&defaults);
    Response refused;
    http_get_ex(tls.url("https", "/hello").c_str(), false, record, &refused);
    ASSERT_TRUE(pump_until_answered(refused));
    EXPECT_EQ(refused.code, -1);

    HttpSettings trusting = defaults;
    trusting.ca_file = cert.c_str();
    http_set_settings(&trusting);
    Response accepted;
    http_get_ex(tls.url("https", "/hello").c_str(), false, record, &accepted);
    ASSERT_TRUE(pump_until_answered(accepted));
    EXPECT_EQ(accepted.code, 200);
    EXPECT_EQ(accepted.body, "hello world");

    _http_check_close();
    _async_close();
    http_set_settings(&defaults);
    fs::remove_all(dir);
}

}  // namespace
