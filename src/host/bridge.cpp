/*
 * Carries the page's IPC calls from a WebKit scheme request to a command or page service and
 * brings the answer back. handle_ipc checks the sending view and its headers, reads the body and
 * passes a plain IpcRequest to route_ipc, which touches no WebKit object and decides how the body
 * becomes arguments. The result comes back through a reply callback that moves to the main thread,
 * where it is turned into an HTTP-like response. The scheme request stays referenced from dispatch
 * until that reply has been sent.
 */
#include "host/bridge.h"

#include <libsoup/soup.h>

#include "core/json.h"
#include "core/json_read.h"
#include "host/host.h"
#include "host/services/services.h"
#include "lib/commands.h"
#include "lib/router/json_text.h"

namespace host {
namespace {

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  // A request without a body has no stream and reads as an empty string; a stream that does exist
  // is owned here and released after the loop.
  if (!in) return body;
  char buf[65536];
  gssize n;
  while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
    body.append(buf, size_t(n));
  g_object_unref(in);
  return body;
}

std::vector<std::pair<std::string, std::string>> request_headers(WebKitURISchemeRequest* request) {
  std::vector<std::pair<std::string, std::string>> out;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  if (!h) return out;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, h);
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value)) out.emplace_back(name, value);
  return out;
}

const char* header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  return h ? soup_message_headers_get_one(h, name) : nullptr;
}

// An error becomes status 400 with its text as the body. A success is tried as ready JSON text
// first, then as raw bytes, and otherwise dumped as JSON.
void answer(WebKitURISchemeRequest* request, const core::Result<core::Json>& r) {
  if (!r) return finish_request(request, 400, "text/plain;charset=utf-8", r.error());
  const core::Json& v = r.value();
  if (const auto* text = lib::json_text_of(v))
    return finish_request(request, 200, "application/json", std::string(text->begin(), text->end()));
  if (v.is_binary()) {
    const auto& bytes = v.get_binary();
    return finish_request(request, 200, "application/octet-stream",
                          std::string(bytes.begin(), bytes.end()));
  }
  finish_request(request, 200, "application/json", core::dump(v));
}

}  // namespace

// "Application/JSON ; charset=utf-8" is cut at the semicolon, trimmed and lowercased to
// "application/json". A missing header gives an empty string, which equals none of the types
// callers compare with.
std::string media_type(const char* content_type) {
  if (!content_type) return {};
  std::string_view v = content_type;
  v = v.substr(0, v.find(';'));
  while (!v.empty() && g_ascii_isspace(v.front())) v.remove_prefix(1);
  while (!v.empty() && g_ascii_isspace(v.back())) v.remove_suffix(1);
  std::string out(v);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

// WebKitGTK tells a scheme handler the view of a request but not its frame,
// and the signal of a script message handler carries no frame either:
// neither names the sender. What a sender cannot forge is checked instead. A form sends no custom
// header and only its three content types; a fetch of another origin (an opaque sandboxed frame
// included) carries its Origin, and scheme requests are never preflighted; a blob or srcdoc frame
// sends its own address as the Referer ("blob:…", "about:srcdoc"), never a page of the app.
// Navigations into the endpoint are refused before they load (webview.cpp), so a form post never
// even arrives. The body is read only after these checks pass.
std::string ipc_refusal(const IpcRequestHead& head, const std::string& app_origin) {
  if (!head.method || std::string_view(head.method) != "POST") return "IPC needs POST";
  std::string type = media_type(head.content_type);
  if (type != "application/json" && type != "application/octet-stream")
    return "IPC refused: not the bridge's content type";
  if (!head.marker || std::string_view(head.marker) != "1") return "IPC refused: not the bridge";
  // A missing Origin passes, but one that is present must equal the app's exactly. The Referer, in
  // contrast, is required.
  if (head.origin && app_origin != head.origin) return "IPC refused: not the app's own page";
  // The added slash ends the origin; without it a longer host name or port that merely begins like
  // the app's origin would match.
  if (!head.referer || !std::string_view(head.referer).starts_with(app_origin + "/"))
    return "IPC refused: not the app's own page";
  return {};
}

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, bool with_csp) {
  gsize size = body.size();
  // The bytes object takes over and later frees the memory it is given, so it gets a copy instead
  // of the string's own buffer, which dies on return.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
  webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (with_csp)
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy(app_context()).c_str());
  else
    soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of `headers`, which is why only the other three objects are
  // released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void handle_ipc(WebKitURISchemeRequest* request, WebKitWebView* own_view) {
  const std::string& app_origin = app_context().app_origin;
  const char* view_uri = webkit_web_view_get_uri(own_view);
  // The request must come from this very view while it shows a page of the app; a null address, as
  // before the first load, counts as foreign.
  bool own_page = webkit_uri_scheme_request_get_web_view(request) == own_view && view_uri &&
                  std::string_view(view_uri).starts_with(app_origin + "/");
  const char* content_type = header(request, "Content-Type");
  std::string refusal = own_page
                            ? ipc_refusal({webkit_uri_scheme_request_get_http_method(request),
                                           content_type, header(request, kBridgeMarker),
                                           header(request, "Origin"), header(request, "Referer")},
                                          app_origin)
                            : "IPC refused: not the app's own page";
  if (!refusal.empty()) return finish_request(request, 403, "text/plain;charset=utf-8", refusal);

  std::string path = webkit_uri_scheme_request_get_path(request);
  // The name is whatever follows the prefix, so callers must pass only requests whose path starts
  // with it. Unescaping turns "plugin:http%7Cfetch" into "plugin:http|fetch"; a malformed escape
  // gives null and thus an empty name.
  char* name = g_uri_unescape_string(path.c_str() + kIpcPrefix.size(), nullptr);
  IpcRequest ipc;
  ipc.name = name ? name : "";
  g_free(name);
  ipc.body = read_body(request);
  ipc.raw = media_type(content_type) == "application/octet-stream";
  ipc.headers = request_headers(request);

  // The answer may come after this function has returned, so the request needs its own reference.
  // The reply has to run exactly once: a second run would release the reference twice, and none
  // would leave the page waiting.
  g_object_ref(request);
  lib::Reply reply = [request](core::Result<core::Json> r) {
    on_main_thread([request, r = std::move(r)] {
      answer(request, r);
      g_object_unref(request);
    });
  };
  route_ipc(std::move(ipc), Host::get(), std::move(reply));
}

void route_ipc(IpcRequest request, core::AppHandle& app, lib::Reply reply) {
  lib::Invocation inv;
  inv.name = std::move(request.name);
  const lib::Command* command = lib::command_router().find(inv.name);
  // A raw service call gets its bytes as a binary `body` argument. Header names are lowercased so
  // that lookups need not care about the sender's casing; if a name repeats, the last value wins.
  if (is_service_call(inv.name) && request.raw) {
    core::Json headers = core::Json::object();
    for (auto& [k, v] : request.headers) {
      std::string name = k;
      for (char& c : name) c = g_ascii_tolower(c);
      headers[name] = v;
    }
    inv.args = {{"body", core::Json::binary(std::vector<uint8_t>(request.body.begin(),
                                                                 request.body.end()))},
                {"headers", headers}};
  } else if (command && command->raw_body) {
    // The command's own flag decides here, not the content type: a raw request to a command
    // without the flag is still parsed as JSON below.
    inv.body = std::move(request.body);
    inv.headers = std::move(request.headers);
  } else if (!request.body.empty()) {
    // A parse failure is answered at once, before a handler runs. An empty body skips parsing and
    // leaves the arguments at their default.
    auto args = core::parse_json_strict(request.body);
    if (!args)
      return reply(core::errf("invalid args for command `{}`: {}", inv.name, args.error()));
    inv.args = std::move(args.value());
  }

  if (is_service_call(inv.name)) return invoke_service(std::move(inv), app, std::move(reply));
  // `inv` is moved into the call, so the name is copied first for the not-found text. `reply` is
  // passed without a move because it is still needed when invoke returns false.
  std::string cmd_name = inv.name;
  if (!lib::command_router().invoke(std::move(inv), app, reply))
    reply(core::err(lib::not_found_text(cmd_name)));
}

}  // namespace host
