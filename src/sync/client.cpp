/*
 * Builds the authenticated client from the sync state and funnels every request through
 * Client::send, which adds the stored headers and a default time limit. get and the send_* helpers
 * only fill in a request and pass it on. api_err turns a refused response into one line of text
 * for the user, preferring the server's own message.
 */
#include "sync/client.h"

#include "core/text.h"
#include "sync/state.h"

namespace sync {
namespace {

bool has_control(std::string_view s) {
  // Tab is allowed. The unsigned type matters: as signed chars, UTF-8 bytes from 128 up would be
  // negative and fail the < 32 test.
  for (unsigned char c : s)
    if ((c < 32 && c != 9) || c == 127) return true;
  return false;
}

constexpr core::Millis kTimeout{600000};

}  // namespace

core::Result<Client> client(const Inner& in) {
  std::string bearer = "Bearer " + in.token;
  if (has_control(bearer)) return core::err("token");
  std::vector<core::HttpHeader> h{{"Authorization", bearer, true}};
  // The device headers go out as a pair; with either value unset, the client carries only the
  // bearer token.
  if (in.cfg.deviceId && in.cfg.deviceKey) {
    std::string dev = std::to_string(*in.cfg.deviceId);
    if (has_control(dev)) return core::err("dev");
    if (has_control(*in.cfg.deviceKey)) return core::err("key");
    h.push_back({"X-Sync-Device", dev, true});
    h.push_back({"X-Sync-Key", *in.cfg.deviceKey, true});
  }
  return Client(std::move(h));
}

core::Result<core::HttpResponse> Client::send(core::HttpRequest req) const {
  // The client's headers go in front, and the caller's, such as Content-Type, keep their order
  // after them.
  req.headers.insert(req.headers.begin(), headers_.begin(), headers_.end());
  if (req.timeout.count() == 0 && req.low_speed_secs == 0) req.timeout = kTimeout;
  return core::http_send(std::move(req));
}

core::Result<core::HttpResponse> Client::get(const std::string& url) const {
  core::HttpRequest req;
  req.url = url;
  return send(std::move(req));
}

core::Result<core::HttpResponse> Client::send_json(const std::string& method,
                                                   const std::string& url,
                                                   const core::Json& body) const {
  return send_bytes(method, url, core::dump(body), "application/json");
}

core::Result<core::HttpResponse> Client::send_bytes(const std::string& method,
                                                    const std::string& url, std::string body,
                                                    const std::string& content_type) const {
  core::HttpRequest req;
  req.method = method;
  req.url = url;
  req.body = std::move(body);
  req.headers.push_back({"Content-Type", content_type});
  return send(std::move(req));
}

std::string api_err(const core::HttpResponse& resp) {
  const long code = resp.status;
  std::string text = core::lossy_utf8(resp.body);
  // A JSON "error" string wins over everything below, even for a 502, 503 or 504.
  if (auto v = core::parse_json(text); v && v->is_object()) {
    auto it = v->find("error");
    if (it != v->end() && it->is_string()) return it->get<std::string>();
  }
  std::string head = core::ascii_lower(core::trim_start(text));
  bool html = head.starts_with("<!doctype") || head.starts_with("<html") ||
              head.find("<body") != std::string::npos;
  // Tested before the body is used, so a gateway's plain-text page isn't shown.
  if (code == 502 || code == 503 || code == 504)
    return fmt::format("Sunucuya şu an ulaşılamıyor (HTTP {}), birazdan tekrar denenecek", code);
  if (!html && !core::trim(text).empty()) {
    // The first 160 Unicode scalar values: stop before the 161st lead byte.
    size_t end = 0, count = 0;
    // Each round takes one lead byte and its continuation bytes (10xxxxxx), so the cut never
    // splits a character: "é" is two bytes but counts once.
    while (end < text.size() && count < 160) {
      ++end;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      ++count;
    }
    return fmt::format("HTTP {}: {}", code, text.substr(0, end));
  }
  return fmt::format("Sunucu hatası (HTTP {})", code);
}

}  // namespace sync
