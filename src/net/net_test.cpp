/*
 * Tests the network tools on three levels: text helpers called directly, commands sent through a
 * router to the HTTP server named by OMNIDESK_STANDIN_URL, and commands run against loopback
 * sockets the tests open themselves. The fixture skips its tests when that variable is unset; the
 * others need no outside server. Tests steer the tools through base-address variables in the
 * process environment, which the tools read again on each call, so an address has to be set before
 * the call that should use it.
 */
#include "net/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "lib/router/router.h"
#include "support/recording_app.h"

namespace {

using core::Json;

TEST(NetHelpers, CleanHost) {
  struct Case {
    std::string in, dns, ping;
  } cases[] = {
      {"  https://Example.COM/path?q \t", "Example.COM", "Example.COM"},
      {"http://http://https://https://h:8443/x", "h:8443", "h"},
      {"https://http://h", "http:", "http"},
      {"HTTP://h", "HTTP:", "HTTP"},
      {"::1", "::1", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::clean_host(c.in, false), c.dns) << c.in;
    EXPECT_EQ(net::clean_host(c.in, true), c.ping) << c.in;
  }
}

TEST(NetHelpers, WhatwgSerialisationAndReasonPhrases) {
  EXPECT_EQ(net::whatwg_url("HTTPS://Example.COM"), "https://example.com/");
  EXPECT_EQ(net::whatwg_url("http://h:80/a?b=1#c"), "http://h/a?b=1#c");
  EXPECT_EQ(net::whatwg_url("http://127.0.0.1:8080"), "http://127.0.0.1:8080/");
  EXPECT_EQ(net::reason_phrase(203), "Non Authoritative Information");
  EXPECT_EQ(net::reason_phrase(413), "Payload Too Large");
  EXPECT_EQ(net::reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(net::reason_phrase(299), "");
}

struct NetTest : ::testing::Test {
  std::string base;
  lib::Router router;
  testing_support::RecordingApp app;

  void SetUp() override {
    const char* url = std::getenv("OMNIDESK_STANDIN_URL");
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so no test runs with
    // an empty `base` or a router without commands.
    if (!url) GTEST_SKIP() << "OMNIDESK_STANDIN_URL not set (run through scripts/test)";
    base = url;
    // Set again for each test, because other tests in this process point the same variables
    // elsewhere.
    setenv("OMNIDESK_DOH_URL", url, 1);
    setenv("OMNIDESK_GEOIP_URL", url, 1);
    net::register_commands(router);
  }
  core::Result<Json> call(std::string name, Json args) {
    return router.call({std::move(name), std::move(args)}, app);
  }
  // The error text of a probe, or "" when it succeeded, so comparing with an expected message also
  // fails on an unexpected success.
  std::string probe_error(const std::string& url, const std::string& method) {
    auto r = call("net_http", {{"url", url}, {"method", method}});
    return r ? "" : r.error();
  }
};

TEST_F(NetTest, HttpProbeStatusesAndMethods) {
  struct Case {
    std::string path, method;
    int status;
    bool ok;
    std::string text, sent;
  } cases[] = {
      {"/net/status/200", "get", 200, true, "OK", "GET"},
      {"/net/status/404", "GET", 404, false, "Not Found", "GET"},
      {"/net/status/299", "GET", 299, true, "", "GET"},
      {"/net/status/500", "post", 500, false, "Internal Server Error", "POST"},
      {"/net/status/200", "purge", 200, true, "OK", "PURGE"},
  };
  for (const auto& c : cases) {
    auto r = call("net_http", {{"url", base + c.path}, {"method", c.method}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["status"], c.status);
    EXPECT_EQ((*r)["ok"], c.ok);
    EXPECT_EQ((*r)["statusText"], c.text);
    EXPECT_EQ((*r)["serverIp"], "127.0.0.1");
    // The server is expected to echo the method it received in an x-method header, which checks
    // what was really sent: "purge" has to arrive as "PURGE".
    bool saw_method = false;
    for (const auto& h : (*r)["headers"])
      saw_method = saw_method || (h[0] == "x-method" && h[1] == c.sent);
    EXPECT_TRUE(saw_method) << c.method;
  }
  // An empty method and one with a space are both refused before a request is built.
  EXPECT_EQ(probe_error(base + "/net/status/200", ""), "invalid HTTP method");
  EXPECT_EQ(probe_error(base + "/net/status/200", "GE T"), "invalid HTTP method");
}

TEST_F(NetTest, HttpProbeFollowsRedirectsAndReportsHeaders) {
  auto r = call("net_http", {{"url", base + "/net/redirect"}, {"method", "GET"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  EXPECT_EQ((*r)["finalUrl"], base + "/net/status/200");

  auto h = call("net_http", {{"url", base + "/net/raw-header"}, {"method", "GET"}});
  ASSERT_TRUE(h);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& p : (*h)["headers"]) got.emplace_back(p[0], p[1]);
  // Counts exact name and value pairs, so the two set-cookie headers must survive as separate
  // entries, and x-raw must be listed even though its value is blanked.
  auto has = [&](std::string n, std::string v) {
    return std::count(got.begin(), got.end(), std::pair{n, v});
  };
  EXPECT_EQ(has("x-raw", ""), 1);
  EXPECT_EQ(has("x-plain", "a\tb"), 1);
  EXPECT_EQ(has("set-cookie", "a=1"), 1);
  EXPECT_EQ(has("set-cookie", "b=2"), 1);
}

TEST_F(NetTest, HttpProbeAnswersAnEndlessBodyAtItsHead) {
  auto start = core::Clock::now();
  auto r = call("net_http", {{"url", base + "/net/endless"}, {"method", "GET"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["status"], 200);
  // Finishing within 5 s, well below the client's 15 s limit, shows that the probe stops at the
  // response head and does not wait for the body.
  EXPECT_LT(core::Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(NetTest, HttpProbeWithoutSchemeUsesHttps) {
  std::string hostport = base.substr(std::string("http://").size());
  std::string e = probe_error(hostport + "/net/status/200", "GET");
  EXPECT_EQ(e, core::send_error_text("https://" + hostport + "/net/status/200"));
  EXPECT_EQ(probe_error("HTTP://" + hostport, "GET"),
            core::send_error_text("https://HTTP://" + hostport));
}

TEST_F(NetTest, DnsListsAnswersInTypeOrder) {
  auto r = call("net_dns", {{"name", "  https://example.test/path "}});
  ASSERT_TRUE(r);
  // Types come in the order the tool asks for them, and answers within a type in the server's
  // order.
  EXPECT_EQ(
      core::dump(*r),
      R"([{"type":"A","value":"edge.example.test."},{"type":"A","value":"192.0.2.10"},)"
      R"({"type":"AAAA","value":"2001:db8::10"},{"type":"MX","value":"10 mail.example.test."},)"
      R"({"type":"TXT","value":"\"v=spf1 -all\""}])");
  EXPECT_EQ(core::dump(*call("net_dns", {{"name", "nowhere.test"}})), "[]");
  EXPECT_EQ(core::dump(*call("net_dns", {{"name", "garbage.test"}})), "[]");
  // With nothing expected to listen on port 1, each lookup fails and is skipped, which leaves an
  // empty list and not an error.
  setenv("OMNIDESK_DOH_URL", "http://127.0.0.1:1", 1);
  EXPECT_EQ(core::dump(*call("net_dns", {{"name", "example.test"}})), "[]");
}

TEST_F(NetTest, IpInfo) {
  // A blank query trims to nothing and asks the service about the caller's own address.
  auto own = call("net_ip_info", {{"query", "  "}});
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(core::dump(*own), R"({"ip":"127.0.0.1","ua":"MirolaOmniDesk/1.0"})");
  auto other = call("net_ip_info", {{"query", " 192.0.2.1 "}});
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)["ip"], "192.0.2.1");
  auto broken = call("net_ip_info", {{"query", "broken"}});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("error decoding response body: ")) << broken.error();
}

TEST_F(NetTest, UserInputStaysOneQueryValueOrPathSegment) {
  // Passed through raw, the "&" would end the name at example.test, which has answers; encoded,
  // the whole text is one unknown name.
  EXPECT_EQ(core::dump(*call("net_dns", {{"name", "example.test&type=TXT"}})), "[]");
  auto ip = call("net_ip_info", {{"query", "1.2.3.4/../x"}});
  ASSERT_TRUE(ip) << ip.error();
  EXPECT_EQ((*ip)["ip"], "1.2.3.4/../x");
}

// A listening loopback socket, or (closed) the port of one that was just closed.
uint16_t loopback_port(int* keep) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 16);
  // The address was bound with port 0, so the kernel picked a free port, and getsockname reads
  // back which one.
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (keep)
    *keep = fd;
  else
    close(fd);
  return ntohs(a.sin_port);
}

// Answers `count` HTTP requests on loopback with "{}" and keeps each request line.
struct RequestLines {
  // Must stay declared before `port`: members initialise in declaration order, and loopback_port
  // writes the descriptor here. The other way round, -1 would overwrite it.
  int fd = -1;
  uint16_t port = loopback_port(&fd);
  // Filled by the server thread without a lock, so read it only after joining `server`.
  std::vector<std::string> lines;
  std::thread server;

  explicit RequestLines(int count) {
    // The socket is already listening, so a client that connects before the thread reaches accept
    // simply waits in the queue.
    server = std::thread([this, count] {
      for (int i = 0; i < count; ++i) {
        pollfd p{fd, POLLIN, 0};
        // The 10 s bound ends the thread when a request never comes, so join returns and the test
        // fails on the missing line instead of hanging.
        if (poll(&p, 1, 10000) != 1) return;
        int c = accept(fd, nullptr, nullptr);
        std::string head;
        char buf[4096];
        // A request may arrive in pieces; the blank line marks the end of its headers.
        while (head.find("\r\n\r\n") == std::string::npos) {
          pollfd q{c, POLLIN, 0};
          ssize_t n = poll(&q, 1, 10000) == 1 ? read(c, buf, sizeof buf) : -1;
          if (n <= 0) break;
          head.append(buf, static_cast<size_t>(n));
        }
        lines.push_back(head.substr(0, head.find("\r\n")));
        // "Connection: close" makes the client open a new connection for each request, which the
        // loop relies on, as it accepts once per request. The write leaves out the array's
        // terminating zero byte.
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)!write(c, answer, sizeof answer - 1);
        close(c);
      }
    });
  }
  // Joins before closing, since the thread still uses `fd`; the check covers tests that have
  // already joined.
  ~RequestLines() {
    if (server.joinable()) server.join();
    close(fd);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST(NetUrls, NamesAndAddressesAreEncodedIntoTheRequest) {
  lib::Router router;
  net::register_commands(router);
  testing_support::RecordingApp app;
  struct Case {
    const char* query;
    const char* line;
  } cases[] = {{"1.2.3.4/../x", "GET /1.2.3.4%2F..%2Fx/json/ HTTP/1.1"},
               {"..", "GET /%2E%2E/json/ HTTP/1.1"},
               {"a b?c#d", "GET /a%20b%3Fc%23d/json/ HTTP/1.1"}};
  for (const auto& c : cases) {
    RequestLines seen(1);
    setenv("OMNIDESK_GEOIP_URL", seen.url().c_str(), 1);
    ASSERT_TRUE(router.call({"net_ip_info", {{"query", c.query}}}, app));
    seen.server.join();
    EXPECT_EQ(seen.lines, std::vector<std::string>{c.line}) << c.query;
  }
  // One dns call sends six requests, one per record type, so the first line asks for A and the
  // last for CNAME. The "{}" replies hold no answers, but the remaining types are still asked.
  RequestLines seen(6);
  setenv("OMNIDESK_DOH_URL", seen.url().c_str(), 1);
  ASSERT_TRUE(router.call({"net_dns", {{"name", "example.com&type=TXT"}}}, app));
  seen.server.join();
  ASSERT_EQ(seen.lines.size(), 6u);
  EXPECT_EQ(seen.lines[0], "GET /dns-query?name=example.com%26type%3DTXT&type=A HTTP/1.1");
  EXPECT_EQ(seen.lines[5], "GET /dns-query?name=example.com%26type%3DTXT&type=CNAME HTTP/1.1");
}

TEST(NetPing, OpenAndClosedPorts) {
  lib::Router router;
  net::register_commands(router);
  testing_support::RecordingApp app;
  int listener = -1;
  uint16_t open_port = loopback_port(&listener);
  // The host's own ":9" and path are dropped, and only the port argument counts. Nobody calls
  // accept on the listener: the kernel completes the handshake for a listening socket, which is
  // enough for connect to succeed.
  auto r = router.call(
      {"net_tcp_ping", {{"host", "https://127.0.0.1:9/x"}, {"port", open_port}, {"count", 3}}},
      app);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["host"], "127.0.0.1");
  EXPECT_EQ((*r)["sent"], 3);
  EXPECT_EQ((*r)["received"], 3);
  EXPECT_EQ((*r)["timesMs"].size(), 3u);
  EXPECT_TRUE((*r)["avgMs"].is_number());
  close(listener);

  uint16_t closed = loopback_port(nullptr);
  struct Case {
    std::string host;
    // `sent` shows the clamping: a count of 0 is raised to 1, and 50 is cut to 10.
    uint32_t count, sent;
  } cases[] = {{"127.0.0.1", 0, 1}, {"127.0.0.1", 50, 10}, {"::1", 1, 1}};
  for (const auto& c : cases) {
    auto p = router.call({"net_tcp_ping", {{"host", c.host}, {"port", closed}, {"count", c.count}}},
                         app);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)["sent"], c.sent);
    EXPECT_EQ((*p)["received"], 0);
    EXPECT_EQ(core::dump((*p)["timesMs"]), "[]");
    EXPECT_TRUE((*p)["avgMs"].is_null() && (*p)["minMs"].is_null() && (*p)["maxMs"].is_null());
  }
}

}  // namespace
