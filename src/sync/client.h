#pragma once
// The platform HTTP client: the user's bearer token and, once the device is
// registered, X-Sync-Device and X-Sync-Key on every request, all marked secret
// so that a redirect to another origin drops them. Plain http only to loopback.

#include <string>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"

namespace sync {

struct Inner;

class Client {
 public:
  explicit Client(std::vector<core::HttpHeader> headers) : headers_(std::move(headers)) {}

  // Sends `req` with the client's headers; a request without its own timeout or low-speed limit
  // gets 600 s.
  core::Result<core::HttpResponse> send(core::HttpRequest req) const;
  core::Result<core::HttpResponse> get(const std::string& url) const;
  // A JSON body with Content-Type application/json.
  core::Result<core::HttpResponse> send_json(const std::string& method, const std::string& url,
                                             const core::Json& body) const;
  // Raw bytes with the given Content-Type.
  core::Result<core::HttpResponse> send_bytes(const std::string& method, const std::string& url,
                                              std::string body,
                                              const std::string& content_type) const;

  const std::vector<core::HttpHeader>& headers() const { return headers_; }

 private:
  std::vector<core::HttpHeader> headers_;
};

// Builds the client from the locked state; "token", "dev" or "key" when a header
// value holds a control character.
core::Result<Client> client(const Inner& in);

// The text shown for a platform response outside 2xx.
std::string api_err(const core::HttpResponse& resp);

inline bool is_success(const core::HttpResponse& r) {
  return r.status >= 200 && r.status <= 299;
}

}  // namespace sync
