#pragma once
// The page bridge: the script injected into the app's top frame, and the IPC
// endpoint "omnidesk://localhost/__ipc/<command>" it posts invocations to.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "host/context.h"
#include "lib/router/router.h"

namespace host {

inline constexpr std::string_view kIpcPrefix = "/__ipc/";

// The source of window.__OMNIDESK__ for this context.
std::string bridge_script(const AppContext& ctx);

// The page's Content-Security-Policy for this context.
std::string content_security_policy(const AppContext& ctx);

// The header the bridge script sets on every invocation. A form cannot set a
// header, and a script of another origin cannot send one without CORS.
inline constexpr const char* kBridgeMarker = "X-Omnidesk-Bridge";

// What an IPC request says about its sender; null where a header is absent.
struct IpcRequestHead {
  const char* method;
  const char* content_type;
  const char* marker;
  const char* origin;
  const char* referer;
};

// Empty when the request may reach the router, else why it is refused: only a
// POST of the bridge's own content type (application/json, or
// application/octet-stream for raw bodies) with its marker, from a document of
// the app origin itself (a Referer inside it; no foreign or opaque Origin).
std::string ipc_refusal(const IpcRequestHead& head, const std::string& app_origin);

// The media type of a Content-Type value, lowercase, without parameters.
std::string media_type(const char* content_type);

// Answers one IPC request of the scheme handler; the answer may come later,
// always on the main thread.
void handle_ipc(WebKitURISchemeRequest* request, WebKitWebView* own_view);

// One IPC request as it arrived: the command name, the body, whether it was
// sent as raw bytes (application/octet-stream) and the request headers.
struct IpcRequest {
  std::string name;
  std::string body;
  bool raw = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Hands a request to the page services or the router and answers through
// `reply` exactly once. A JSON body that does not parse, or is nested deeper
// than core::kMaxJsonDepth, is refused with "invalid args for command ...".
void route_ipc(IpcRequest request, core::AppHandle& app, lib::Reply reply);

// Finishes a scheme request with a status, content type and body.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, bool with_csp = false);

}  // namespace host
