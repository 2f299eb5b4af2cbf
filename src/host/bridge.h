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

// True when a request with these (possibly absent) headers comes from the app's
// own origin: no foreign Origin, and a Referer inside the app origin.
bool ipc_origin_allowed(const char* origin, const char* referer, const std::string& app_origin);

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
