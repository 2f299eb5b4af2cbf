/*
 * Sends a request through libcurl and follows redirects itself, one hop at a time. http_send()
 * checks each hop's scheme, send_hop() sets up a new curl handle and runs it, and hop_outcome()
 * turns the result into an error, a response or the next redirect. While a hop runs, libcurl calls
 * the on_* callbacks, which share one Exchange: it gathers the head and body and notes why a
 * callback stopped the transfer, since curl's result code alone would not tell. The host, origin
 * and loopback helpers all rest on parse_url().
 */
#include "core/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/text.h"

namespace core {
namespace {

void curl_global() {
  static std::once_flag once;
  // parse_url() and http_send() both come through here, possibly on several threads; call_once
  // lets one initialise and makes the others wait until that is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme, host, port;
};

std::optional<UrlParts> parse_url(std::string_view url) {
  curl_global();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  std::string s(url);
  // The flag lets schemes that libcurl does not support parse too; narrowing them to http and
  // https is left to check_scheme().
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto part = [&](CURLUPart p, unsigned flags = 0) {
    char* v = nullptr;
    std::string out;
    if (curl_url_get(u.get(), p, &v, flags) == CURLUE_OK && v) out = v;
    curl_free(v);
    return out;
  };
  UrlParts parts{ascii_lower(part(CURLUPART_SCHEME)), ascii_lower(part(CURLUPART_HOST)),
                 part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  // "[::1]" becomes "::1", the form is_loopback_url() compares with.
  if (parts.host.size() > 1 && parts.host.front() == '[')
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  return parts;
}

bool is_secret(const HttpHeader& h) {
  std::string n = ascii_lower(h.name);
  return h.secret || n == "authorization" || n == "cookie" || n == "proxy-authorization";
}

constexpr long kDefaultConnectMs = 30000;
constexpr long kDefaultLowSpeedSecs = 300;

std::string body_limit_text(size_t max_body) {
  // Rounds up to whole MB: a limit of 4194304 bytes gives 4, one byte more gives 5, and 0 is shown
  // as 1.
  return fmt::format("Sunucu yanıtı okuma sınırını ({} MB) aşıyor",
                     std::max<size_t>(1, (max_body + (1 << 20) - 1) >> 20));
}

bool redirect_status(long s) {
  return s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
}

// The state of a single hop. Each hop gets its own, so headers and body of a redirect answer
// cannot mix with those of the next response.
struct Exchange {
  const HttpRequest* req;
  CURL* curl;
  HttpResponse resp;
  bool head_done = false;
  bool head_reported = false;
  bool stopped_at_head = false;
  bool redirecting = false;
  bool body_cut = false;   // on_body asked to stop
  bool too_large = false;  // the buffered body passed max_body
  size_t stream_sent = 0;
  std::optional<std::string> failure;  // what a caller's callback threw
};

// Runs a caller's callback inside a libcurl callback. No exception may cross
// libcurl's C frames: one stops the exchange and becomes its error.
template <class T, class F>
T guarded(Exchange* ex, T on_throw, F&& fn) {
  try {
    return fn();
  } catch (const std::exception& e) {
    ex->failure = e.what();
  } catch (...) {
    ex->failure = "unknown error";
  }
  return on_throw;
}

bool report_head(Exchange* ex);

size_t on_header(char* data, size_t size, size_t n, void* ud) {
  auto* ex = static_cast<Exchange*>(ud);
  std::string_view line(data, size * n);
  // A transfer can bring several heads, such as a 100 before the final one. Each status line drops
  // what the previous head left, so only the last head's fields remain.
  if (line.starts_with("HTTP/")) {
    ex->resp.headers.clear();
    ex->resp.reason.clear();
    ex->head_done = false;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto sp2 = line.find(' ', sp + 1);
      // In "HTTP/1.1 404 Not Found" the reason starts after the second space; a status line
      // without one leaves it empty.
      if (sp2 != std::string_view::npos) ex->resp.reason = std::string(trim(line.substr(sp2 + 1)));
    }
    return size * n;
  }
  if (line == "\r\n" || line == "\n") {
    ex->head_done = true;
    long status = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
    // A status below 200 is interim and not reported. Returning fewer bytes than given makes
    // libcurl end the transfer, which is how a refusal by `on_head` takes effect.
    if (status >= 200 && !report_head(ex)) return 0;
    return size * n;
  }
  auto colon = line.find(':');
  // Split at the first colon, so a value that contains colons itself, such as a URL, stays whole.
  if (colon != std::string_view::npos)
    ex->resp.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  return size * n;
}

// Reports the final response head once; false when the caller wants no body.
bool report_head(Exchange* ex) {
  // Reached from the header, the body and the end of the hop; calls after the first only repeat
  // its answer, so `on_head` runs at most once per hop.
  if (ex->head_reported) return !ex->stopped_at_head;
  ex->head_reported = true;
  curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &ex->resp.status);
  // A redirect that is to be followed is kept from `on_head`, and on_write() then drops its body.
  if (ex->req->follow_redirects && redirect_status(ex->resp.status)) {
    ex->redirecting = true;
    return true;
  }
  if (ex->req->on_head && !guarded(ex, false, [&] { return ex->req->on_head(ex->resp); }))
    ex->stopped_at_head = true;
  return !ex->stopped_at_head;
}

size_t on_write(char* data, size_t size, size_t n, void* ud) {
  auto* ex = static_cast<Exchange*>(ud);
  if (!report_head(ex)) return 0;
  // The bytes count as taken although they are dropped: a short count would fail the transfer, and
  // hop_outcome() follows a redirect only after CURLE_OK.
  if (ex->redirecting) return size * n;
  if (ex->req->on_body) {
    if (!guarded(ex, false, [&] { return ex->req->on_body(std::string_view(data, size * n)); })) {
      ex->body_cut = true;
      return 0;
    }
  } else {
    // The body never grows past `max_body`, so the subtraction cannot wrap, whereas a sum could.
    // With a limit of 10 and 8 bytes held, a piece of 2 fits and a piece of 3 stops the transfer.
    if (size * n > ex->req->max_body - ex->resp.body.size()) {
      ex->too_large = true;
      return 0;
    }
    ex->resp.body.append(data, size * n);
  }
  return size * n;
}

size_t on_read(char* buf, size_t size, size_t n, void* ud) {
  auto* ex = static_cast<Exchange*>(ud);
  size_t got = guarded(ex, size_t(0), [&] { return ex->req->body_stream(buf, size * n); });
  // After a throw `got` is 0, which libcurl would take for the normal end of the body, so the
  // failure has to be asked for separately.
  if (ex->failure) return CURL_READFUNC_ABORT;
  // A stream that ends short of its declared length fails the request instead of
  // leaving the server waiting for the rest.
  if (got == 0 && ex->req->body_size && ex->stream_sent < *ex->req->body_size)
    return CURL_READFUNC_ABORT;
  ex->stream_sent += got;
  return got;
}

int on_progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(ud);
  // libcurl calls this even while no data moves, so an abort also ends a stalled transfer; any
  // value but 0 stops it.
  return ex->req->abort && ex->req->abort->aborted() ? 1 : 0;
}

// One request of an exchange: the first, or one that follows a redirect.
struct Hop {
  std::string url;
  std::string method;
  bool with_body;
};

// What a hop ended with: the response, or the redirect the exchange follows next.
struct HopOutcome {
  HttpResponse response;
  std::optional<std::string> redirect;
};

// A redirect status after which the request is repeated as a GET without a body.
bool becomes_get(long status, const std::string& method) {
  // 303 applies to every method, 301 and 302 only to POST; 307 and 308 repeat the request as it
  // was.
  return status == 303 || ((status == 301 || status == 302) && method == "POST");
}

Status check_scheme(const HttpRequest& req, const std::string& url) {
  auto parts = parse_url(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
    return err(ErrorKind::refused, fmt::format("builder error for url ({})", url));
  // Runs for every hop, so a redirect from https to plain http on another machine is refused
  // before any connection is made, unless the request allows plain http.
  if (parts->scheme == "http" && !req.allow_plain_http && !is_loopback_url(url))
    return err(ErrorKind::refused, fmt::format("plain http is refused for url ({})", url));
  return {};
}

void set_callbacks(CURL* c, Exchange* ex) {
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, ex);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, ex);
  // libcurl leaves on_progress() uncalled while NOPROGRESS is set, which is its default; aborts
  // depend on this line.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
}

void set_time_limits(CURL* c, const HttpRequest& req) {
  long connect_ms = req.connect_timeout.count() > 0 ? static_cast<long>(req.connect_timeout.count())
                                                    : kDefaultConnectMs;
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
  if (req.timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  // `low_speed_bytes` counts only together with `low_speed_secs`. Without them a transfer below 1
  // byte per second for 300 seconds ends, even when the request sets no timeout.
  bool own_speed = req.low_speed_secs > 0;
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, own_speed ? req.low_speed_bytes : 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                   own_speed ? req.low_speed_secs : kDefaultLowSpeedSecs);
}

void set_method_and_body(CURL* c, const Hop& hop, Exchange* ex) {
  const HttpRequest& req = *ex->req;
  if (hop.method == "HEAD") {
    // NOBODY also tells libcurl to expect no body; with HEAD as a mere custom method it would wait
    // for one.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "GET" || hop.with_body) {
    // Replaces only the method's name, which the upload or post options below would otherwise
    // choose as PUT or POST.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  if (hop.with_body && req.body_stream) {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(c, CURLOPT_READDATA, ex);
    if (req.body_size)
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*req.body_size));
  } else if (hop.with_body) {
    // libcurl keeps this pointer without copying the bytes, so the request must outlive the
    // transfer. The size is given apart, so zero bytes in the body do not end it.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The request's headers for one hop; secret ones only while it stays on its origin.
HeaderList header_list(const HttpRequest& req, const Hop& hop, bool same_origin) {
  // A name with nothing after the colon removes a header libcurl would add itself: here the one
  // that makes it wait for a 100 answer before sending a body, and below the chunked encoding.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  if (hop.with_body && req.body_stream) list = curl_slist_append(list, "Transfer-Encoding:");
  for (const auto& h : req.headers) {
    if (!same_origin && is_secret(h)) continue;
    // "Name:" would remove the header, so an empty value needs the form "Name;", which sends it
    // empty.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    list = curl_slist_append(list, line.c_str());
  }
  return HeaderList(list, curl_slist_free_all);
}

// Reads what a performed hop ended with: an error, a redirect to follow, or the response.
Result<HopOutcome> hop_outcome(Exchange& ex, const Hop& hop, CURLcode rc) {
  const HttpRequest& req = *ex.req;
  long status = 0;
  curl_easy_getinfo(ex.curl, CURLINFO_RESPONSE_CODE, &status);
  ex.resp.status = status;
  ex.resp.url = hop.url;
  char* ip = nullptr;
  if (curl_easy_getinfo(ex.curl, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) ex.resp.peer_ip = ip;
  bool hop_response =
      ex.redirecting || (!ex.head_reported && req.follow_redirects && redirect_status(status));

  // The recorded reasons come before `rc`: a callback that stops the transfer also makes `rc` an
  // error, and the checks below would report it as a network or decoding failure.
  if (ex.failure) return err(*ex.failure);
  if (req.abort && req.abort->aborted()) return err(ErrorKind::cancelled, "aborted");
  if (ex.too_large) return err(ErrorKind::decode, body_limit_text(req.max_body));
  // Status 0 means that no response head arrived; with a head, a failure is treated further down
  // as one of the body.
  if (rc != CURLE_OK && status == 0)
    return err(rc == CURLE_OPERATION_TIMEDOUT ? ErrorKind::timeout : ErrorKind::unreachable,
               send_error_text(hop.url));

  char* location = nullptr;
  curl_easy_getinfo(ex.curl, CURLINFO_REDIRECT_URL, &location);
  // A stream that was sent cannot be read again. A 307 after a streamed body is therefore returned
  // as the response, while a 303 can be followed because it needs no body.
  bool replayable = !req.body_stream || !hop.with_body;
  if (hop_response && location && rc == CURLE_OK && (replayable || becomes_get(status, hop.method)))
    return HopOutcome{std::move(ex.resp), std::string(location)};

  if (rc != CURLE_OK) {
    // The caller ended the transfer on purpose, so curl's error is ignored and the response counts
    // as good.
    if (ex.body_cut || ex.stopped_at_head) return HopOutcome{std::move(ex.resp)};
    if (req.accept_cut_body && ex.head_reported) {
      ex.resp.body_complete = false;
      return HopOutcome{std::move(ex.resp)};
    }
    return err(ErrorKind::decode,
               fmt::format("error decoding response body: {}", curl_easy_strerror(rc)));
  }
  ex.redirecting = false;
  report_head(&ex);
  return HopOutcome{std::move(ex.resp)};
}

Result<HopOutcome> send_hop(const HttpRequest& req, const Hop& hop, bool same_origin) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  CURL* c = curl.get();
  Exchange ex{&req, c};
  // Set before the transfer so that `on_head` already sees the URL.
  ex.resp.url = hop.url;
  curl_easy_setopt(c, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  set_callbacks(c, &ex);
  set_time_limits(c, req);
  set_method_and_body(c, hop, &ex);
  // libcurl does not copy the list, so it has to stay alive until the transfer is over.
  HeaderList headers = header_list(req, hop, same_origin);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  return hop_outcome(ex, hop, curl_easy_perform(c));
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::string n = ascii_lower(name);
  for (const auto& h : headers)
    if (ascii_lower(h.name) == n) return h.value;
  return std::nullopt;
}

std::string send_error_text(std::string_view url) {
  return fmt::format("error sending request for url ({})", url);
}

std::string url_host(std::string_view url) {
  auto p = parse_url(url);
  return p ? p->host : std::string();
}

std::string url_origin(std::string_view url) {
  auto p = parse_url(url);
  return p ? p->scheme + "://" + p->host + ":" + p->port : std::string();
}

bool is_loopback_url(std::string_view url) {
  std::string h = url_host(url);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return h == "localhost" || h == "::1" || h.ends_with(".localhost");
}

std::string url_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Taken as unsigned because isalnum() and the table index need values from 0 to 255. Each byte
  // is encoded alone: a space (0x20) gives "%20", and the two UTF-8 bytes of "ü" give "%C3%BC".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Result<HttpResponse> http_send(HttpRequest req) {
  curl_global();
  const std::string origin = url_origin(req.url);
  Hop hop{req.url, req.method, !req.body.empty() || req.body_stream};
  for (int n = 0;; ++n) {
    OD_TRY(check_scheme(req, hop.url));
    // Compared with the first URL's origin, not the previous hop's, so secret headers are left out
    // elsewhere and sent again if a redirect leads back.
    OD_ASSIGN(HopOutcome out, send_hop(req, hop, url_origin(hop.url) == origin));
    if (!out.redirect) return std::move(out.response);
    // `n` counts the redirects already followed: with a limit of 10, up to 11 requests go out, and
    // a redirect from the last one is an error.
    if (n >= req.max_redirects) return err(ErrorKind::unreachable, send_error_text(hop.url));
    if (req.check_redirect) OD_TRY(req.check_redirect(*out.redirect));
    // HEAD stays HEAD, as a GET would bring a body nobody asked for. Once dropped, the request
    // body stays dropped for all later hops.
    if (becomes_get(out.response.status, hop.method)) {
      if (hop.method != "HEAD") hop.method = "GET";
      hop.with_body = false;
    }
    hop.url = std::move(*out.redirect);
  }
}

}  // namespace core
