#include "host/deep_link.h"

#include <glib.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "core/paths.h"

namespace host {
namespace {

std::mutex g_mu;
std::optional<std::string> g_current;

bool valid_scheme_prefix(const std::string& text, const std::string& scheme) {
  if (text.size() <= scheme.size() || text[scheme.size()] != ':') return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20) return false;
  return true;
}

std::string desktop_quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::optional<std::string> link_from_args(const std::vector<std::string>& argv,
                                          const std::string& scheme) {
  if (argv.size() != 2 || !valid_scheme_prefix(argv[1], scheme)) return std::nullopt;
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

core::Status register_scheme(const std::string& scheme, const std::string& exe) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  core::fs::path base = xdg && *xdg ? core::fs::path(xdg) : core::home_dir() / ".local/share";
  if (base.empty()) return core::err("no data folder for the desktop file");
  std::string name = "com.mirola.omnidesk.desktop";
  std::string text =
      "[Desktop Entry]\nType=Application\nName=Mirola Omnidesk\nExec=" + desktop_quote(exe) +
      " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" + scheme + ";\n";
  OD_TRY(core::write_atomic(base / "applications" / name, text, 0644));
  std::string mime = "x-scheme-handler/" + scheme;
  const char* argv[] = {"xdg-mime", "default", name.c_str(), mime.c_str(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                 G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return core::err(text);
  }
  return {};
}

}  // namespace host
