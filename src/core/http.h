#pragma once
// The one HTTP client of the native side (libcurl, blocking: call it from the
// blocking pool). Redirects are followed by hand so that credentials never
// cross to another origin; plain http is refused for non-loopback hosts unless
// the caller probes arbitrary addresses on the user's behalf.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/runtime.h"

namespace core {

struct HttpHeader {
  std::string name;
  std::string value;
  // Dropped when a redirect leaves the request's origin. Authorization and
  // Cookie are always treated as secret.
  bool secret = false;
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // the status line's reason phrase as the server sent it
  std::vector<HttpHeader> headers;
  std::string body;
  std::string url;      // the final URL after redirects
  std::string peer_ip;  // the address the response came from; empty when unknown
  // False when the body was cut short and the request accepted that (`accept_cut_body`).
  bool body_complete = true;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

// The ceiling of a body kept in memory unless the caller chooses another.
inline constexpr size_t kDefaultMaxBody = size_t{4} << 20;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  // A streamed request body: fills up to `cap` bytes and answers how many; 0 ends it.
  // With a stream, `body_size` gives the Content-Length (chunked encoding is never used);
  // a stream that ends before `body_size` bytes fails the request.
  std::function<size_t(char* buf, size_t cap)> body_stream;
  std::optional<uint64_t> body_size;
  Millis timeout{0};              // the whole exchange; 0 means none
  Millis connect_timeout{30000};  // 0 or less takes the default
  // Ends the exchange when fewer than `low_speed_bytes` per second move for
  // `low_speed_secs` seconds; 0 seconds takes the default (1 byte in 300 s).
  long low_speed_bytes = 0;
  long low_speed_secs = 0;
  // The largest body kept in HttpResponse::body: a longer one fails the exchange with
  // "Sunucu yanıtı okuma sınırını ({} MB) aşıyor". Bodies given to `on_body` are the
  // caller's to bound.
  size_t max_body = kDefaultMaxBody;
  // A body cut short after the final head answers the response with what arrived
  // (`body_complete` false) instead of failing; for answers whose body is optional.
  bool accept_cut_body = false;
  bool follow_redirects = true;
  int max_redirects = 10;
  bool allow_plain_http = false;  // plain http to any host (network probes only)
  // Checks each redirect target before it is followed; an error ends the
  // exchange with that text.
  std::function<Status(const std::string& url)> check_redirect;
  // Called as soon as a final response head has arrived; false ends the exchange
  // without reading the body.
  std::function<bool(const HttpResponse& head)> on_head;
  // Receives the body in pieces instead of HttpResponse::body; false aborts.
  std::function<bool(std::string_view piece)> on_body;
  const AbortToken* abort = nullptr;
};

// Performs the exchange. Any status is a response; a transport failure before a
// response head is "error sending request for url ({url})" (unreachable, or timeout),
// a failure while reading the body, a time-out included, "error decoding response
// body: {cause}" (decode), an abort "aborted" (cancelled), a buffered body over
// `max_body` the ceiling's text (decode), a refused URL or scheme of kind refused.
Result<HttpResponse> http_send(HttpRequest req);

// The text of a request that got no response at all.
std::string send_error_text(std::string_view url);

// True when the URL's host is a loopback name or address.
bool is_loopback_url(std::string_view url);

// Scheme, host and port of a URL in lower case ("https://host:443"); empty when unparsable.
std::string url_origin(std::string_view url);

// The host of a URL, lower case, IPv6 without brackets; empty when unparsable.
std::string url_host(std::string_view url);

// Percent-encodes a text for a URL query or path segment (RFC 3986 unreserved kept).
std::string url_encode(std::string_view text);

}  // namespace core
