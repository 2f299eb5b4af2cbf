/*
 * Builds the application's web view and decides what may load in it. create_web_view sets up
 * storage folders, the omnidesk scheme, the injected scripts and the signal handlers, and starts
 * the first load last, so everything is in place when the page asks for its files. Requests on the
 * scheme then go through serve, to the IPC handler or the embedded assets, and navigations go
 * through on_decide_policy. That handler lets the app's own documents in and passes clicked
 * outside links through opens_externally to a question dialog. The handlers share one global view
 * pointer, which is null until create_web_view has run.
 */
#include "host/webview.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/paths.h"
#include "core/text.h"
#include "host/assets.h"
#include "host/bridge.h"
#include "host/file_choice.h"
#include "host/host.h"
#include "host/input_order.h"

namespace host {
namespace {

// Set once the view object exists and before its first load, so a scheme request started by the
// page finds it filled. It takes no reference of its own.
WebKitWebView* g_view = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The IPC prefix is tested before the asset lookup, so a path under it never reaches the
  // embedded files.
  if (path.starts_with(kIpcPrefix)) return handle_ipc(request, g_view);
  auto asset = serve_asset(embedded_assets(), path);
  if (!asset) return finish_request(request, 404, "text/plain;charset=utf-8", "not found", true);
  finish_request(request, 200, asset->content_type, std::move(asset->bytes), true);
}

// A page of the app; never the IPC endpoint, which a form could post to.
bool in_app(std::string_view uri) {
  const std::string& origin = app_context().app_origin;
  // The slash after the origin matters: without it, a longer host name that merely begins with the
  // origin's text would match too.
  return uri.starts_with(origin + "/") && !uri.substr(origin.size()).starts_with(kIpcPrefix);
}

// What the page's own preview frames load: a srcdoc document, or a blob the
// page made (its URL carries the page's origin).
bool own_frame_document(std::string_view uri) {
  return uri == "about:srcdoc" || uri.starts_with("blob:" + app_context().app_origin + "/");
}

// Opens `uri` with the desktop's opener once the user agrees to it.
void ask_to_open(const std::string& uri) {
  GtkWidget* dialog =
      gtk_message_dialog_new(Host::get().window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "Bu bağlantı tarayıcıda açılsın mı?");
  // The address goes in as an argument to "%s", because a percent sign in it, as in "%20", would
  // otherwise be read as a format directive.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", uri.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Vazgeç", GTK_RESPONSE_NO, "Aç", GTK_RESPONSE_YES,
                         nullptr);
  // Pressing Enter at once declines, so opening the link takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  // The dialog does not block, so the caller's string may be gone when the answer comes. The
  // handler therefore owns a copy, which the closure's destroy function deletes when the dialog
  // goes away.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
        if (response == GTK_RESPONSE_YES) (void)Host::get().open(*static_cast<std::string*>(data));
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      new std::string(uri),
      [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

// The part of a mailto link before its query, decoded, holds no query of its
// own, and the query names only subject and body.
bool plain_mailto(std::string_view rest) {
  size_t q = rest.find('?');
  // A malformed escape makes g_uri_unescape_string return null. The "?" put in its place fails
  // both checks below, so such a link is refused.
  auto decoded = [](std::string_view text) {
    char* out = g_uri_unescape_string(std::string(text).c_str(), nullptr);
    std::string value = out ? core::ascii_lower(out) : "?";
    g_free(out);
    return value;
  };
  // Catches an escaped separator: "x%3Fcc=y" has no plain question mark, but decodes to "x?cc=y"
  // and is refused.
  if (decoded(rest.substr(0, q)).find_first_of("?#") != std::string::npos) return false;
  if (q == std::string_view::npos) return true;
  std::string_view query = rest.substr(q + 1);
  while (true) {
    size_t amp = query.find('&');
    // The name ends at the first "=" or "&", or at the end if neither is left. For
    // "subject=Hi&cc=x" the first pass reads "subject" and removes 11 characters, the second reads
    // "cc" and returns false. An empty name, as after a trailing "&", is refused too.
    std::string name = decoded(query.substr(0, std::min(query.find('='), amp)));
    if (name != "subject" && name != "body") return false;
    if (amp == std::string_view::npos) return true;
    query.remove_prefix(amp + 1);
  }
}

// The app's own pages and frames load in the view; a link the user clicked
// goes to the desktop's opener; anything else (a frame's automatic refresh or
// script navigation to the outside, another scheme) is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves other decisions, such as those on responses, to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
  std::string_view uri = raw ? raw : "";
  // A new-window request never takes this branch, even for an address of the app, so it cannot
  // load here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (in_app(uri) || uri == "about:blank" || own_frame_document(uri))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // opens_externally returns false for null, so ask_to_open gets a real string. The navigation is
  // ignored below whatever the user answers.
  if (webkit_navigation_action_is_user_gesture(nav) && opens_externally(raw)) ask_to_open(raw);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null tells WebKit that no new view is made, so the page cannot open a second window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Hands the driver the view that already exists instead of making another one.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) {
  return g_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  const AppContext& ctx = app_context();
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, ctx.product_name.c_str());
  webkit_application_info_set_version(info, guint64(ctx.major), guint64(ctx.minor),
                                      guint64(ctx.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

// Runs when the page closes itself, for example with window.close(), and ends the program with
// code 0.
void on_view_close(WebKitWebView*, gpointer) {
  Host::get().exit(0);
}

}  // namespace

bool automation_requested() {
  const char* v = std::getenv("OMNIDESK_AUTOMATION");
  return v && std::string_view(v) == "1";
}

bool opens_externally(const char* uri) {
  if (!uri) return false;
  char* scheme = g_uri_parse_scheme(uri);
  if (!scheme) return false;
  // Schemes are case-insensitive, so "HTTPS:" must compare equal to "https".
  std::string s = core::ascii_lower(scheme);
  g_free(scheme);
  // Skips the scheme and its colon: "mailto" has 6 characters, so the rest starts at index 7. This
  // relies on lowering to keep the length.
  std::string_view rest = std::string_view(uri).substr(s.size() + 1);
  if (s == "http" || s == "https") return true;
  return s == "mailto" && rest.find('#') == std::string_view::npos && plain_mailto(rest);
}

WebKitWebView* create_web_view(const AppContext& ctx, bool automation) {
  core::fs::path data = core::app_data_dir() / "webview";
  core::fs::path cache = core::app_cache_dir() / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "omnidesk");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "omnidesk");
  // The scheme must be registered on the context before the view loads its first address, which
  // uses it.
  webkit_web_context_register_uri_scheme(context, "omnidesk", serve, nullptr, nullptr);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string pattern = ctx.app_origin + "/*";
  // The null-ended list limits both scripts to pages of the app's origin. They run in the top
  // frame only, at document start, ahead of the page's own scripts.
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(ctx).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  WebKitUserScript* keys =
      webkit_user_script_new(kKeyCountScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, keys);
  webkit_user_script_unref(keys);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  // The context, the content manager and the automation flag can be set only at construction,
  // hence g_object_new. The view holds its own references, so the local ones are dropped right
  // after.
  g_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  // Connected before the load below, so the first navigation is already judged by the policy
  // handler.
  g_signal_connect(g_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(g_view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(g_view, "close", G_CALLBACK(on_view_close), nullptr);
  watch_file_choice(g_view);
  keep_input_order(g_view);
  webkit_web_view_load_uri(g_view, (ctx.app_origin + "/").c_str());
  return g_view;
}

}  // namespace host
