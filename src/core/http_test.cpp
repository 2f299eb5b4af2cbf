#include "core/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/hostile_http.h"

namespace {

// An unset variable and an empty one both give "", which NEED_STANDIN treats as no server.
std::string standin() {
  const char* v = std::getenv("OMNIDESK_STANDIN_URL");
  return v ? v : "";
}

// Expands to a skip and a declaration of `base`, so it belongs at the top of a test body:
// GTEST_SKIP returns from the enclosing function, and the lines below rely on `base`.
#define NEED_STANDIN()                                                     \
  if (standin().empty()) GTEST_SKIP() << "OMNIDESK_STANDIN_URL is not set"; \
  const std::string base = standin()

// Parses the echo server's description of the request it received. A body that is not JSON throws
// here and fails the test.
core::Json echo_of(const core::Result<core::HttpResponse>& r) {
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return core::Json::parse(r->body);
}

TEST(Http, SendsMethodHeadersAndBody) {
  NEED_STANDIN();
  core::HttpRequest req;
  req.method = "PUT";
  req.url = base + "/__test/echo";
  req.headers = {{"X-Sync-Device", "7"}, {"Content-Type", "application/json"}};
  req.body = R"({"a":1})";
  auto j = echo_of(core::http_send(req));
  EXPECT_EQ(j["method"], "PUT");
  // The echo lists header names in lower case, so lookups must use that form whatever case the
  // request used.
  EXPECT_EQ(j["headers"]["x-sync-device"], "7");
  EXPECT_EQ(j["body"], R"({"a":1})");
  // libcurl can add "Expect: 100-continue" to an upload by itself, which costs a wait on servers
  // that ignore it.
  EXPECT_FALSE(j["headers"].contains("expect"));
}

TEST(Http, StreamedBodyHasContentLengthAndNoChunking) {
  NEED_STANDIN();
  core::HttpRequest req;
  req.method = "POST";
  req.url = base + "/__test/echo";
  size_t left = 3 * 1024 * 1024;
  req.body_size = left;
  // `left` is shared by reference across calls and counts down from 3145728. Each call fills at
  // most `cap` bytes and returns how many it wrote, so the last piece may be short and a further
  // call would return 0.
  req.body_stream = [&](char* buf, size_t cap) {
    size_t n = std::min(cap, left);
    std::fill(buf, buf + n, 'z');
    left -= n;
    return n;
  };
  auto j = echo_of(core::http_send(req));
  EXPECT_EQ(j["size"], 3 * 1024 * 1024);
  EXPECT_EQ(j["headers"]["content-length"], std::to_string(3 * 1024 * 1024));
  EXPECT_FALSE(j["headers"].contains("transfer-encoding"));
  EXPECT_FALSE(j["headers"].contains("expect"));
}

TEST(Http, RedirectKeepsSecretsOnlyWithinTheOrigin) {
  NEED_STANDIN();
  std::string other = base;
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  struct Case {
    std::string target;
    bool keeps_secret;
  } cases[] = {{base + "/__test/echo", true}, {other + "/__test/echo", false}};
  for (const auto& c : cases) {
    core::HttpRequest req;
    req.url = base + "/__test/redirect?to=" + core::url_encode(c.target);
    // The third value marks X-Sync-Key as a secret. Authorization is withheld from another origin
    // without such a mark, while the unmarked X-Plain travels to both targets.
    req.headers = {{"Authorization", "Bearer t0ken"}, {"X-Sync-Key", "k3y", true}, {"X-Plain", "p"}};
    auto r = core::http_send(req);
    auto j = echo_of(r);
    // The response carries the URL that finally answered, not the one first requested.
    EXPECT_EQ(r->url, c.target);
    EXPECT_EQ(j["headers"].contains("authorization"), c.keeps_secret) << c.target;
    EXPECT_EQ(j["headers"].contains("x-sync-key"), c.keeps_secret) << c.target;
    EXPECT_EQ(j["headers"]["x-plain"], "p");
  }
}

TEST(Http, EachRedirectHopIsCheckedBeforeItIsFollowed) {
  NEED_STANDIN();
  core::HttpRequest req;
  // Two hops need two layers of encoding: the first redirect decodes to `inner`, and that one
  // decodes to the echo URL.
  const std::string inner = base + "/__test/redirect?to=" + core::url_encode(base + "/__test/echo");
  req.url = base + "/__test/redirect?to=" + core::url_encode(inner);
  std::vector<std::string> hops;
  // An empty Status lets the hop go ahead; an error ends the exchange and comes back from
  // http_send with its text unchanged.
  req.check_redirect = [&](const std::string& url) -> core::Status {
    hops.push_back(url);
    if (url == base + "/__test/echo") return core::err("refused: " + url);
    return {};
  };
  auto r = core::http_send(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "refused: " + base + "/__test/echo");
  // The starting URL is not among the hops, since only redirect targets pass through the check.
  // The refused target is listed because it was checked before being requested.
  EXPECT_EQ(hops, (std::vector<std::string>{inner, base + "/__test/echo"}));
}

// A caller's callback runs inside libcurl's: what it throws ends the exchange
// with its text instead of crossing libcurl.
TEST(Http, ACallbackThatThrowsEndsTheExchange) {
  NEED_STANDIN();
  core::HttpRequest head;
  head.url = base + "/__test/bytes?n=1000";
  // Both callbacks are covered with different exception types, and what() alone becomes the error
  // text.
  head.on_head = [](const core::HttpResponse&) -> bool { throw std::out_of_range("stoull"); };
  EXPECT_EQ(core::http_send(head).error(), "stoull");
  core::HttpRequest body;
  body.url = base + "/__test/bytes?n=5000000";
  body.on_body = [](std::string_view) -> bool { throw std::runtime_error("full"); };
  EXPECT_EQ(core::http_send(body).error(), "full");
}

// A 303 answer means the result is to be fetched with GET, so the follow-up must drop the method
// and also the body: the echo sees 0 bytes, not the 7 of "payload".
TEST(Http, SeeOtherTurnsPostIntoGet) {
  NEED_STANDIN();
  core::HttpRequest req;
  req.method = "POST";
  req.body = "payload";
  req.url = base + "/__test/redirect?status=303&to=" + core::url_encode(base + "/__test/echo");
  auto j = echo_of(core::http_send(req));
  EXPECT_EQ(j["method"], "GET");
  EXPECT_EQ(j["size"], 0);
}

TEST(Http, StatusesAreAnswersAndHeadCanStopTheBody) {
  NEED_STANDIN();
  core::HttpRequest req;
  req.url = base + "/no/such/path";
  auto r = core::http_send(req);
  // A 404 is a successful exchange; a failed Result is kept for requests that got no usable
  // response.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);

  core::HttpRequest big;
  // 100 MiB, far over the 4 MB buffering ceiling. Returning false from on_head ends the exchange
  // after the headers, and that still counts as success with an empty body.
  big.url = base + "/__test/bytes?n=104857600";
  long seen = 0;
  big.on_head = [&](const core::HttpResponse& head) {
    seen = head.status;
    return false;
  };
  auto h = core::http_send(big);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(seen, 200);
  EXPECT_EQ(h->header("content-length"), "104857600");
  EXPECT_TRUE(h->body.empty());
}

TEST(Http, StreamedResponseArrivesInPieces) {
  NEED_STANDIN();
  core::HttpRequest req;
  // 5000000 bytes is more than the default ceiling of 4 MiB (4194304), so this also shows that a
  // body handed to on_body is not held to the buffering limit. Nothing is kept in r->body then.
  req.url = base + "/__test/bytes?n=5000000";
  size_t total = 0, pieces = 0;
  req.on_body = [&](std::string_view p) {
    total += p.size();
    ++pieces;
    return true;
  };
  auto r = core::http_send(req);
  ASSERT_TRUE(r);
  EXPECT_EQ(total, 5000000u);
  EXPECT_GT(pieces, 1u);
  EXPECT_TRUE(r->body.empty());
}

TEST(Http, FailuresBeforeAResponse) {
  core::HttpRequest req;
  // Relies on nothing listening on port 1 of the local machine.
  req.url = "http://127.0.0.1:1/x";
  EXPECT_EQ(core::http_send(req).error(), "error sending request for url (http://127.0.0.1:1/x)");
  // Names under .invalid never resolve, so the refusal text shows that the scheme rule is applied
  // before any lookup.
  req.url = "http://example.invalid/x";
  EXPECT_EQ(core::http_send(req).error(),
            "plain http is refused for url (http://example.invalid/x)");
}

// A JSON answer that opens a list and then sends spaces until the client hangs up.
void endless_json(int fd, const std::string&) {
  using testing_support::HostileHttp;
  // The head gives neither a length nor chunking, so the body lasts until the connection closes
  // and the client cannot know its size beforehand.
  if (!HostileHttp::send_all(fd,
                             "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"
                             "{\"seq\":1,\"more\":false,\"changes\":["))
    return;
  const std::string spaces(65536, ' ');
  // Ends when send_all fails, which happens once the client has closed its side.
  while (HostileHttp::send_all(fd, spaces)) {
  }
}

TEST(Http, AnEndlessBufferedAnswerStopsAtItsCeilingAndTheClientGoesOn) {
  int calls = 0;
  testing_support::HostileHttp server([&](int fd, const std::string& request) {
    // The first request gets the endless body and later ones a short "[]", so one server shows
    // both the failure and the recovery.
    if (++calls == 1) return endless_json(fd, request);
    testing_support::HostileHttp::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]");
  });
  // The reset must come before the baseline is read; otherwise a peak left by an earlier test
  // could hide this request's growth.
  testing_support::reset_peak_rss();
  long before = testing_support::peak_rss_kib();
  core::HttpRequest req;
  req.url = server.url("/api/sync/changes");
  auto r = core::http_send(req);
  ASSERT_FALSE(r);
  // The Turkish text says that the server's response exceeds the read limit (4 MB). It applies
  // here with max_body left at its default.
  EXPECT_EQ(r.error(), "Sunucu yanıtı okuma sınırını (4 MB) aşıyor");
  // The body is bounded by 4 MiB; the rest is the string's growth and libcurl's buffers.
  if (testing_support::kResidentBoundsHold) {
    // Both figures are in KiB, so the allowance is 32 MiB.
    EXPECT_LT(testing_support::peak_rss_kib() - before, 32 * 1024);
  }

  // The same request object is sent again with a 1 MiB ceiling; the 2-byte answer fits.
  req.max_body = 1 << 20;
  auto small = core::http_send(req);
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(small->body, "[]");
}

TEST(Http, ACutBodyFailsUnlessTheCallerAcceptsIt) {
  // Promises 100 bytes and sends 6 before the handler returns.
  testing_support::HostileHttp server([](int fd, const std::string&) {
    testing_support::HostileHttp::send_all(
        fd, "HTTP/1.1 201 Created\r\nContent-Length: 100\r\n\r\n{\"id\":");
  });
  core::HttpRequest req;
  req.method = "POST";
  req.url = server.url("/up");
  req.body = "x";
  auto strict = core::http_send(req);
  ASSERT_FALSE(strict);
  EXPECT_TRUE(strict.error().starts_with("error decoding response body: ")) << strict.error();
  req.accept_cut_body = true;
  auto lenient = core::http_send(req);
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_EQ(lenient->status, 201);
  EXPECT_EQ(lenient->body, "{\"id\":");
  EXPECT_FALSE(lenient->body_complete);
  // One request per http_send: the cut answer to the POST was not retried, which could have
  // repeated its effect on the server.
  EXPECT_EQ(server.requests(), 2);
}

// Callers branch on the kind of a failure, never on its text.
TEST(Http, EachFailureHasItsKind) {
  // Reads the request and says nothing for a second, longer than any client here waits.
  testing_support::HostileHttp silent(
      [](int, const std::string&) { std::this_thread::sleep_for(std::chrono::seconds(1)); });
  testing_support::HostileHttp cut([](int fd, const std::string&) {
    testing_support::HostileHttp::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{");
  });
  core::AbortHandle stopped;
  // Aborted before anything is sent. The silent server would otherwise give a timeout, so the
  // cancelled kind shows that the abort takes precedence.
  stopped.abort();
  struct Case {
    const char* what;
    std::string url;
    const core::AbortToken* abort;
    core::ErrorKind kind;
  };
  // The cases keep a pointer to this token, so it must outlive the loop.
  const core::AbortToken token = stopped.token();
  const std::vector<Case> cases = {
      {"nothing listens", "http://127.0.0.1:1/x", nullptr, core::ErrorKind::unreachable},
      {"no answer in time", silent.url("/x"), nullptr, core::ErrorKind::timeout},
      {"plain http to another host", "http://example.invalid/x", nullptr, core::ErrorKind::refused},
      {"a body cut short", cut.url("/x"), nullptr, core::ErrorKind::decode},
      {"stopped by the caller", silent.url("/x"), &token, core::ErrorKind::cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    core::HttpRequest req;
    req.url = c.url;
    // 300 ms is shorter than the silent server's one-second sleep, which makes the timeout
    // certain.
    req.timeout = core::Millis(300);
    req.abort = c.abort;
    auto r = core::http_send(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure().kind, c.kind) << r.error();
    // no_answer groups unreachable and timeout. A refusal, a cut body and a cancellation are not
    // counted as a peer that failed to answer.
    EXPECT_EQ(r.failure().no_answer(),
              c.kind == core::ErrorKind::unreachable || c.kind == core::ErrorKind::timeout);
  }
}

TEST(Http, UrlHelpers) {
  EXPECT_TRUE(core::is_loopback_url("http://127.0.0.1:8080/a"));
  EXPECT_TRUE(core::is_loopback_url("http://[::1]/a"));
  EXPECT_TRUE(core::is_loopback_url("http://localhost/a"));
  // The whole host must match; a prefix test would take this name for the local machine.
  EXPECT_FALSE(core::is_loopback_url("http://127.0.0.1.evil.org/a"));
  // An origin has its scheme and host in lower case and its port written out, 443 for https, so
  // origins can be compared as plain text.
  EXPECT_EQ(core::url_origin("HTTPS://Api.Mirola.app/x"), "https://api.mirola.app:443");
  // A space becomes %20 and not "+", the slash is escaped too, and "ç" is encoded as its two UTF-8
  // bytes.
  EXPECT_EQ(core::url_encode("a b/ç"), "a%20b%2F%C3%A7");
}

}  // namespace
