#pragma once
// Talking to the test services' stand-ins (the platform, the voice server):
// their addresses from the environment scripts/test-services writes, and
// requests with JSON bodies that may read all a stand-in holds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/http.h"
#include "core/json.h"
#include "support/standin_limits.h"

namespace testing_support {

// The value of environment variable `name` (an address of the test services), or empty.
inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The stand-in platform's address, or empty outside the test services.
inline std::string standin_url() {
  return env("OMNIDESK_STANDIN_URL");
}

#define REQUIRE_STANDIN() \
  if (::testing_support::standin_url().empty()) GTEST_SKIP() << "OMNIDESK_STANDIN_URL not set"

// A request to `url` with `body` (when not null) as JSON.
inline core::HttpRequest json_request(const std::string& method, const std::string& url,
                                      const core::Json& body = nullptr) {
  core::HttpRequest req;
  req.method = method;
  req.url = url;
  req.max_body = kStandinAnswerLimit;
  if (!body.is_null()) {
    req.body = core::dump(body);
    req.headers.push_back({"Content-Type", "application/json"});
  }
  return req;
}

// A request to the stand-in platform's `path`.
inline core::HttpRequest standin_request(const std::string& method, const std::string& path,
                                         const core::Json& body = nullptr) {
  return json_request(method, standin_url() + path, body);
}

// The stand-in platform's answer: its JSON, its text when it is no JSON, or
// {"transport": error} when none came.
inline core::Json standin(const std::string& method, const std::string& path,
                          const core::Json& body = nullptr) {
  auto r = core::http_send(standin_request(method, path, body));
  if (!r) return core::Json{{"transport", r.error()}};
  auto j = core::parse_json(r->body);
  return j ? *j : core::Json(r->body);
}

}  // namespace testing_support
