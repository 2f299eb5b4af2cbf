/*
 * Decides from the parsed scheme and host whether a page's request may go out; allowed_redirect
 * asks the same for a redirect target and turns a refusal into an error.
 */
#include "host/services/fetch_policy.h"

#include <glib.h>

#include "core/http.h"

namespace host {

bool fetch_allowed(const std::string& url, const AppContext& ctx) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri);
  bool has_user = g_uri_get_userinfo(uri) != nullptr;
  g_uri_unref(uri);
  std::string host = core::url_host(url);
  if (host.empty() || has_user) return false;
  if (scheme == "http" ? !core::is_loopback_url(url) : scheme != "https") return false;
  std::string maker = ctx.maker_domain();
  // The added dot refuses "notexample.org" for the maker "example.org"; an empty maker is skipped,
  // since the suffix would then be a bare dot.
  return host == core::url_host(ctx.api_origin) ||
         (!maker.empty() && (host == maker || host.ends_with("." + maker)));
}

core::Status allowed_redirect(const std::string& url) {
  if (fetch_allowed(url, app_context())) return {};
  return core::errf("url not allowed on the configured scope: {}", url);
}

}  // namespace host
