#pragma once
// Network tools: DNS over HTTPS, an HTTP probe, a TCP connect-time ping and an
// IP-geolocation query. Each call is independent and keeps no state.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"

namespace lib {
class Router;
}

namespace net {

// The DNS-over-HTTPS resolver ($OMNIDESK_DOH_URL, else https://cloudflare-dns.com).
std::string doh_base();
// The IP-geolocation service ($OMNIDESK_GEOIP_URL, else https://ipapi.co).
std::string geoip_base();

// A request with the tools' client settings: 15 s for the whole exchange, our User-Agent.
core::HttpRequest client(std::string method, std::string url);

// Trims, drops leading "http://" then "https://" prefixes, keeps the text before
// the first "/" and, with `drop_port`, before the first ":".
std::string clean_host(std::string_view text, bool drop_port);

// The URL as the WHATWG URL Standard serialises it (lower-case scheme and host,
// no default port, "/" for an empty path); unchanged when it does not parse.
std::string whatwg_url(std::string_view url);

// The registered reason phrase of a status code; "" for an unregistered one.
std::string_view reason_phrase(long status);

core::Json dns(const std::string& name);
core::Result<core::Json> http_probe(const std::string& url, const std::string& method);
core::Json tcp_ping(const std::string& host, uint16_t port, uint32_t count);
core::Result<core::Json> ip_info(const std::string& query);

void register_commands(lib::Router& r);

}  // namespace net
