/*
 * Builds the program's AppContext from compiled-in settings and environment overrides, and holds
 * the one instance the rest of the program reads. build_context only returns a context or an
 * error; it becomes visible through app_context once set_app_context has stored it. Until then
 * readers get the defaults, with empty API and web origins.
 */
#include "host/context.h"

#include <cstdlib>
#include <regex>

#include "core/http.h"

namespace host {
namespace {

// No lock guards this, and app_context hands out a reference to it, so it has to be set before
// other threads read it.
AppContext g_context;

core::Result<std::string> origin_setting(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  // A variable that is set but empty counts as unset and gives the fallback.
  std::string value = v && *v ? v : fallback;
  while (value.ends_with("/")) value.pop_back();
  std::string origin = core::url_origin(value);
  if (origin.empty()) return core::errf("{}: not an origin: {}", env, value);
  if (!origin.starts_with("https://") &&
      !(origin.starts_with("http://") && core::is_loopback_url(origin)))
    return core::errf("{}: plain http only for loopback hosts: {}", env, value);
  return value;
}

}  // namespace

std::string AppContext::maker_domain() const {
  return core::url_host(web_origin);
}

// The first differing part decides: 1.9.5 is older than 1.10.0 because 9 < 10, and the patch is
// never looked at. Equal versions give false.
bool AppContext::older_than(int ma, int mi, int pa) const {
  if (major != ma) return major < ma;
  if (minor != mi) return minor < mi;
  return patch < pa;
}

bool parse_semver(const std::string& text, int& major, int& minor, int& patch) {
  // At most nine digits per part keep std::stoi in range, as 999999999 fits an int. Leading zeros
  // are refused, and a suffix is accepted but not stored, so "1.2.3-beta" compares like 1.2.3.
  static const std::regex re(
      R"(^(0|[1-9]\d{0,8})\.(0|[1-9]\d{0,8})\.(0|[1-9]\d{0,8})([-+][0-9A-Za-z.+-]+)?$)");
  std::smatch m;
  if (!std::regex_match(text, m, re)) return false;
  major = std::stoi(m[1]);
  minor = std::stoi(m[2]);
  patch = std::stoi(m[3]);
  return true;
}

core::Result<AppContext> build_context() {
  AppContext c;
  c.version = OMNIDESK_VERSION_TEXT;
#ifdef OMNIDESK_TEST_HOOKS
  // Replaced before parsing, so that the three numbers always match the text.
  if (const char* v = std::getenv("OMNIDESK_TEST_VERSION_TEXT")) c.version = v;
#endif
  if (!parse_semver(c.version, c.major, c.minor, c.patch))
    return core::errf("version text is no semantic version: {}", c.version);
  OD_ASSIGN(c.api_origin, origin_setting("OMNIDESK_API_ORIGIN", OMNIDESK_DEFAULT_API_ORIGIN));
  OD_ASSIGN(c.web_origin, origin_setting("OMNIDESK_WEB_ORIGIN", OMNIDESK_DEFAULT_WEB_ORIGIN));
  c.update_pubkey = OMNIDESK_UPDATE_PUBKEY;
#ifdef OMNIDESK_TEST_HOOKS
  if (const char* key = std::getenv("OMNIDESK_TEST_UPDATE_PUBKEY")) c.update_pubkey = key;
#endif
  return c;
}

const AppContext& app_context() {
  return g_context;
}
void set_app_context(AppContext ctx) {
  g_context = std::move(ctx);
}

}  // namespace host
