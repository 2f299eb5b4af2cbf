/*
 * Decides which command-line link the page may be handed, keeps the current link and registers the
 * program as the scheme's handler. link_from_args only judges a link; storing it is a separate
 * call to set_current_link, and it stays current until replaced or forgotten. The desktop entry's
 * %u passes a link as a single argument, the form link_from_args expects.
 */
#include "host/deep_link.h"

#include <glib.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/paths.h"

namespace host {
namespace {

// Guards g_current; readers get a copy, so no reference outlives the lock.
std::mutex g_mu;
std::optional<std::string> g_current;

// Only the text is lowercased, so `scheme` has to be given in lowercase. Spaces and control
// characters are refused anywhere in the link; the unsigned cast keeps UTF-8 bytes, which may be
// negative as char, from being caught too.
bool valid_scheme_prefix(const std::string& text, const std::string& scheme) {
  if (text.size() <= scheme.size() || text[scheme.size()] != ':') return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20) return false;
  return true;
}

// What a share code may hold.
bool share_code(std::string_view code) {
  if (code.empty() || code.size() > 128) return false;
  for (char c : code)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

// Whether the page may be handed the link (its scheme already checked): no
// user part before a host, no "." or ".." segment and no backslash in its
// decoded path, and a share link ("s" as host, or a path under "/s/") names
// one share code and nothing else.
bool acceptable(const std::string& link, size_t scheme_len) {
  // In range because valid_scheme_prefix ran first: the text holds at least the scheme and its
  // colon, and substr at the very end gives an empty view.
  std::string_view rest = std::string_view(link).substr(scheme_len + 1);
  std::string_view host;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("/?#");
    host = rest.substr(0, end);
    // substr(npos) would throw, so a link that ends with its host gets an empty path.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (host.find('@') != std::string_view::npos) return false;
  }
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  // The checks run on the decoded path, so "%2e%2e%2fx" is split and refused just like "../x". A
  // malformed escape gives null, which refuses the link.
  char* raw = g_uri_unescape_string(std::string(path).c_str(), nullptr);
  if (!raw) return false;
  std::string decoded = raw;
  g_free(raw);
  if (decoded.find('\\') != std::string::npos) return false;
  // `<=` also visits an empty last segment. For "a/..", the first pass sees "a" and moves to 2,
  // the second sees ".." and refuses.
  for (size_t at = 0; at <= decoded.size();) {
    size_t end = decoded.find('/', at);
    if (end == std::string::npos) end = decoded.size();
    std::string_view seg = std::string_view(decoded).substr(at, end - at);
    if (seg == "." || seg == "..") return false;
    at = end + 1;
  }
  std::string lower_host(host);
  for (char& c : lower_host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view d = decoded;
  // Here the whole path is the code: host "S" with path "/abc" gives "abc". An empty path fails,
  // since share_code needs at least one character.
  if (lower_host == "s") {
    if (d.starts_with("/")) d.remove_prefix(1);
    return share_code(d);
  }
  if (d.starts_with("/")) d.remove_prefix(1);
  // With the leading slash gone, "/s/abc" and "s/abc" are treated alike. A further slash fails in
  // share_code, so nothing can follow the code.
  if (d.starts_with("s/")) return share_code(d.substr(2));
  return d.find('@') == std::string_view::npos;
}

std::string desktop_quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    // Two backslashes, because the value is unescaped twice, first as a desktop-entry string and
    // then as a quoted argument: `$` is written as \\$, read as \$ and ends up as a plain `$`.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::optional<std::string> link_from_args(const std::vector<std::string>& argv,
                                          const std::string& scheme) {
  if (argv.size() != 2 || !valid_scheme_prefix(argv[1], scheme)) return std::nullopt;
  if (!acceptable(argv[1], scheme.size())) return std::nullopt;
  return argv[1];
}

std::vector<std::string> current_links() {
  std::lock_guard lock(g_mu);
  if (!g_current) return {};
  return {*g_current};
}

void set_current_link(const std::string& link) {
  std::lock_guard lock(g_mu);
  g_current = link;
}

void forget_current_link() {
  std::lock_guard lock(g_mu);
  g_current.reset();
}

core::Status register_scheme(const std::string& scheme, const std::string& exe) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty XDG_DATA_HOME counts as unset.
  core::fs::path base = xdg && *xdg ? core::fs::path(xdg) : core::home_dir() / ".local/share";
  if (base.empty()) return core::err("no data folder for the desktop file");
  std::string name = "com.mirola.omnidesk.desktop";
  std::string text =
      "[Desktop Entry]\nType=Application\nName=Mirola Omnidesk\nExec=" + desktop_quote(exe) +
      " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" + scheme + ";\n";
  // The file is written first because xdg-mime is given only its name.
  OD_TRY(core::write_atomic(base / "applications" / name, text, 0644));
  std::string mime = "x-scheme-handler/" + scheme;
  const char* argv[] = {"xdg-mime", "default", name.c_str(), mime.c_str(), nullptr};
  GError* error = nullptr;
  // Does not wait for xdg-mime: success means that it was started, not that the default handler
  // was changed.
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                 G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, &error)) {
    // Copied before g_error_free releases the message.
    std::string text = error->message;
    g_error_free(error);
    return core::err(text);
  }
  return {};
}

}  // namespace host
