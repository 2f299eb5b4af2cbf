/*
 * Implements the network tools on top of the shared HTTP client, libcurl's URL parser and plain
 * sockets. Each tool first tidies the user's text, then sends its requests or connects, and shapes
 * the outcome as JSON. DNS and ping turn failures into missing entries, whereas the HTTP probe and
 * the IP query hand errors to the caller. HTTP requests start from one helper that sets the common
 * limit and User-Agent, and base addresses are read from the environment on each use.
 */
#include <curl/curl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/runtime.h"
#include "core/text.h"
#include "net/net.h"

namespace net {
namespace {

using core::Json;

constexpr core::Millis kRequestLimit{15000};
// Covers one whole attempt, with name resolution and all addresses tried, not each connect. Ten
// attempts in a row can thus take about 50 s.
constexpr auto kPingLimit = std::chrono::seconds(5);

std::string setting(const char* env, const char* dflt) {
  const char* v = std::getenv(env);
  // A variable that is set but empty counts as unset.
  return v && *v ? v : dflt;
}

std::string strip_repeated(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return std::string(text);
}

bool tchar(unsigned char c) {
  // The range check comes first because isalnum's answer for bytes above 127 depends on the
  // locale.
  return c < 128 &&
         (std::isalnum(c) ||
          std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos);
}

// A header value of tab and visible ASCII only; anything else is given as "".
std::string visible_value(const std::string& v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 32 || c > 126)) return "";
  return v;
}

// A text as one URL path segment: percent-encoded, and a segment of dots only with its
// dots encoded too, which the HTTP client would otherwise resolve as "." or "..".
std::string path_segment(std::string_view text) {
  std::string out = core::url_encode(text);
  // Only these two segments have a special meaning in a path; "..." stays as it is.
  if (out == "." || out == "..") {
    std::string dots;
    for (size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

Json hundredths(double ms) {
  // For example 12.3456 becomes 1234.56, rounds to 1235 and gives 12.35. A value that is not
  // finite becomes null, as JSON has no number for it.
  double r = std::round(ms * 100) / 100;
  return std::isfinite(r) ? Json(r) : Json();
}

// One connect attempt under the ping limit, resolution included; the elapsed ms on success.
std::optional<double> connect_once(const std::string& host, uint16_t port) {
  auto start = core::Clock::now();
  auto deadline = start + kPingLimit;
  std::string service = std::to_string(port);
  // getaddrinfo takes no time limit, so it runs elsewhere and only the wait for it is bounded. The
  // lambda holds copies of its inputs because it may still be running when the wait is given up.
  auto resolved = core::Runtime::get().blocking([host, service] {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    // The deleter frees the list even if nobody collects the result. shared_ptr calls a custom
    // deleter for a null pointer too, hence the check inside.
    return std::shared_ptr<addrinfo>(rc == 0 ? list : nullptr, [](addrinfo* p) {
      if (p) freeaddrinfo(p);
    });
  });
  if (resolved.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  auto list = resolved.get();
  for (addrinfo* a = list.get(); a; a = a->ai_next) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait can be limited
    // by poll.
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    bool ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      auto left = std::chrono::duration_cast<core::Millis>(deadline - core::Clock::now()).count();
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      // Writable only means that the connect has ended; SO_ERROR tells whether it worked, and is
      // non-zero after a refusal. `left` must be above 0 because poll takes a negative timeout as
      // no limit.
      ok = left > 0 && poll(&p, 1, static_cast<int>(left)) == 1 &&
           getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    close(fd);
    // Counted from `start`, so the time includes resolution and any addresses that failed before
    // this one.
    if (ok) return std::chrono::duration<double, std::milli>(core::Clock::now() - start).count();
    if (core::Clock::now() >= deadline) break;
  }
  return std::nullopt;
}

}  // namespace

std::string doh_base() {
  return setting("OMNIDESK_DOH_URL", "https://cloudflare-dns.com");
}
std::string geoip_base() {
  return setting("OMNIDESK_GEOIP_URL", "https://ipapi.co");
}

core::HttpRequest client(std::string method, std::string url) {
  core::HttpRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.timeout = kRequestLimit;
  req.headers.push_back({"User-Agent", "MirolaOmniDesk/1.0"});
  return req;
}

std::string clean_host(std::string_view text, bool drop_port) {
  std::string s = strip_repeated(strip_repeated(core::trim(text), "http://"), "https://");
  // Without a "/" find returns npos, and substr then keeps the whole text.
  s = s.substr(0, s.find('/'));
  if (drop_port) s = s.substr(0, s.find(':'));
  return s;
}

std::string whatwg_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::string s(url);
  // With no flags set, curl refuses text without a scheme, so such input comes back as it was.
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return s;
  // Gives nullopt for a part the URL lacks. curl hands over ownership of the string, so it is
  // copied before being freed.
  auto get = [&](CURLUPart p) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u.get(), p, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string out = v;
    curl_free(v);
    return out;
  };
  std::string scheme = core::ascii_lower(get(CURLUPART_SCHEME).value_or(""));
  std::string out = scheme + "://";
  auto user = get(CURLUPART_USER);
  auto pass = get(CURLUPART_PASSWORD);
  if (user) out += *user + (pass ? ":" + *pass : "") + "@";
  out += core::ascii_lower(get(CURLUPART_HOST).value_or(""));
  auto port = get(CURLUPART_PORT);
  if (port && !((scheme == "http" && *port == "80") || (scheme == "https" && *port == "443")))
    out += ":" + *port;
  std::string path = get(CURLUPART_PATH).value_or("/");
  out += path.empty() ? "/" : path;
  if (auto q = get(CURLUPART_QUERY)) out += "?" + *q;
  if (auto f = get(CURLUPART_FRAGMENT)) out += "#" + *f;
  return out;
}

Json dns(const std::string& name) {
  std::string host = clean_host(name, false);
  Json out = Json::array();
  // This order is the order of the result. The requests run one after another, so with 15 s for
  // each a lookup can take up to about 90 s.
  for (const char* type : {"A", "AAAA", "MX", "TXT", "NS", "CNAME"}) {
    auto req =
        client("GET", doh_base() + "/dns-query?name=" + core::url_encode(host) + "&type=" + type);
    req.headers.push_back({"Accept", "application/dns-json"});
    auto resp = core::http_send(std::move(req));
    if (!resp) continue;
    auto body = core::parse_json(resp->body);
    if (!body || !body->is_object() || !body->contains("Answer") || !(*body)["Answer"].is_array())
      continue;
    for (const auto& a : (*body)["Answer"]) {
      if (!a.is_object() || !a.contains("data") || !a["data"].is_string()) continue;
      Json rec = Json::object();
      // Labelled with the type asked for, so an alias name listed in the reply to an A query is
      // shown as A too.
      rec["type"] = type;
      rec["value"] = a["data"];
      out.push_back(std::move(rec));
    }
  }
  return out;
}

core::Result<Json> http_probe(const std::string& url, const std::string& method) {
  std::string target =
      url.starts_with("http://") || url.starts_with("https://") ? url : "https://" + url;
  std::string upper = method;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper.empty() ||
      !std::all_of(upper.begin(), upper.end(), [](unsigned char c) { return tchar(c); }))
    return core::err("invalid HTTP method");
  auto req = client(upper, target);
  req.allow_plain_http = true;
  auto start = core::Clock::now();
  // Shared with the callback, which is moved away inside the request. It starts at the clock's
  // zero point, which below means that no head was seen.
  auto head_at = std::make_shared<core::Clock::time_point>();
  req.on_head = [head_at](const core::HttpResponse&) {
    *head_at = core::Clock::now();
    // Returning false stops the transfer at the head, so a long or endless body is not waited for.
    return false;
  };
  OD_ASSIGN(core::HttpResponse resp, core::http_send(std::move(req)));
  // If the callback never ran, the moment the send returned is used instead.
  if (*head_at == core::Clock::time_point{}) *head_at = core::Clock::now();
  Json headers = Json::array();
  for (const auto& h : resp.headers)
    headers.push_back(Json::array({core::ascii_lower(h.name), visible_value(h.value)}));
  Json out = Json::object();
  out["ok"] = resp.status >= 200 && resp.status <= 299;
  out["status"] = static_cast<uint16_t>(resp.status);
  out["statusText"] = reason_phrase(resp.status);
  out["headers"] = std::move(headers);
  out["elapsedMs"] = std::chrono::duration_cast<core::Millis>(*head_at - start).count();
  out["finalUrl"] = whatwg_url(resp.url);
  out["serverIp"] = resp.peer_ip.empty() ? Json() : Json(resp.peer_ip);
  return out;
}

Json tcp_ping(const std::string& host, uint16_t port, uint32_t count) {
  std::string clean = clean_host(host, true);
  uint32_t n = count == 0 ? 1 : std::min<uint32_t>(count, 10);
  std::vector<double> times;
  // A failed attempt adds no time, so `received` counts successes only and can be lower than
  // `sent`.
  for (uint32_t i = 0; i < n; ++i)
    if (auto t = connect_once(clean, port)) times.push_back(*t);
  Json out = Json::object();
  out["host"] = clean;
  out["port"] = port;
  out["sent"] = n;
  out["received"] = static_cast<uint32_t>(times.size());
  out["timesMs"] = Json::array();
  for (double t : times) out["timesMs"].push_back(hundredths(t));
  // Without this branch the average would divide by zero and the minimum and maximum would be read
  // from an empty list.
  if (times.empty()) {
    out["avgMs"] = out["minMs"] = out["maxMs"] = Json();
  } else {
    double sum = 0;
    for (double t : times) sum += t;
    // Taken over the unrounded times, so rounding happens only once.
    out["avgMs"] = hundredths(sum / static_cast<double>(times.size()));
    out["minMs"] = hundredths(*std::min_element(times.begin(), times.end()));
    out["maxMs"] = hundredths(*std::max_element(times.begin(), times.end()));
  }
  return out;
}

core::Result<Json> ip_info(const std::string& query) {
  std::string q(core::trim(query));
  std::string url = geoip_base() + (q.empty() ? "/json/" : "/" + path_segment(q) + "/json/");
  // The HTTP status plays no part here: an error reply with a JSON body is returned as the answer,
  // and one without becomes the decoding error below.
  OD_ASSIGN(core::HttpResponse resp, core::http_send(client("GET", url)));
  auto body = core::parse_json(resp.body);
  if (!body) return core::errf("error decoding response body: {}", body.error());
  return std::move(body).value();
}

}  // namespace net
